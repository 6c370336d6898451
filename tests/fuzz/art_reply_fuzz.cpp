// links: vis_suite_code
// The album-art service's reply as the download holds it: any bytes, scanned for the image URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vis_suite/art_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto url = vis_suite::ScanArtReply(std::string_view(reinterpret_cast<const char*>(data), size));
  if (url && (!url->starts_with("http://") || url->size() >= vis_suite::kArtUrlChars || url->find('<') != std::string::npos))
    __builtin_trap();
  return 0;
}
