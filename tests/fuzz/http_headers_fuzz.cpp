// links: core
// Bytes as a response header block (the parser and the content classes), and the first line as a
// redirect location resolved against a URL.
#include <cstddef>
#include <cstdint>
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
  return 0;
}
