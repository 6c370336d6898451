// links: core
// Bytes as a response header block (the parser and the content classes), the first line as a
// redirect location resolved against a URL, and the bytes as a chunked body in pieces of 1-16 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto headers = orv::http::ParseResponseHeaders(text, 130'000'000'000'000'000);
  orv::http::ContentClassBits(headers.contentType, headers.contentLength > 0, text);
  orv::http::ResolveRedirect("host:8000/dir/file.mp3", headers.location);
  orv::http::ResolveRedirect("host", text.substr(0, text.find('\n')));
  plat::time::FileTime t = 0;
  orv::http::ParseHttpDate(text, &t);
  orv::http::RequestSpec spec;
  spec.url = std::string(text.substr(0, text.find('\n')));
  orv::http::BuildRequest(spec, nullptr);
  // A usable response never declares a negative length or interval.
  if (headers.malformed.empty() && (headers.contentLength < 0 || headers.icyMetaInterval < 0)) __builtin_trap();
  std::string body(text);
  orv::http::ChunkDecoder chunks;
  const std::size_t piece = size > 0 ? data[0] % 16 + 1 : 1;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::size_t n = std::min(piece, body.size() - at);
    std::size_t out = 0;
    const auto result = chunks.Filter(reinterpret_cast<unsigned char*>(body.data() + at), n, &out);
    if (out > n) __builtin_trap();
    if (result != orv::http::ChunkDecoder::Result::More) break;
  }
  return 0;
}
