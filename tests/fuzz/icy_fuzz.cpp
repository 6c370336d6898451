// links: core
// Bytes as an ICY stream: the first two bytes pick the metadata interval and the piece size, the rest is
// fed through the filter in pieces; every block's title is read out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/http_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  orv::IcyFilter filter;
  filter.Reset(data[0] + 1);
  const std::size_t piece = data[1] + 1;
  std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::size_t n = std::min(piece, stream.size() - at);
    const std::size_t audio =
        filter.Filter(reinterpret_cast<unsigned char*>(stream.data() + at), n, [](std::string_view block) {
          std::u16string title;
          orv::StreamTitleFromMetadata(block, &title);
        });
    if (audio > n) __builtin_trap();
  }
  return 0;
}
