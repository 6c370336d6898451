// links: skin
// Our baseline JPEG decoder over fuzzed bytes: headers, Huffman tables, entropy data and restarts, at
// full size and reduced. Small inputs are decoded reduced only: a full-size target of a made-up 4096 x
// 4096 header costs more time than the input's few bytes are worth.
#include <cstddef>
#include <cstdint>
#include <span>

#include "skin/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  orv::JpegPicture picture;
  if (size >= 2048) orv::DecodeJpegBytes(bytes, 0, 0, &picture);
  orv::DecodeJpegBytes(bytes, 40, 30, &picture);
  return 0;
}
