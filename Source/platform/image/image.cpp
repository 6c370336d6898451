/*
 * Picks a decoder from the leading bytes of the data and holds two checks for decoders to share.
 * DecodeImage sniffs the format and passes the limits and error string on unchanged. A decoder
 * calls WithinLimits before allocating pixels and NoteTransparency once they are all written, as
 * the GIF decoder does.
 */
#include "platform/image/image.h"

#include <cstring>

namespace plat::image {

Format SniffFormat(std::span<const uint8_t> data) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Each length test comes first, so short or empty data is never read past its end.
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::Jpeg;
  if (data.size() >= sizeof kPng && std::memcmp(data.data(), kPng, sizeof kPng) == 0) return Format::Png;
  if (data.size() >= 6 && (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0))
    return Format::Gif;
  return Format::Unknown;
}

std::optional<Image> DecodeImage(std::span<const uint8_t> data, const Limits& limits, std::string* error) {
  switch (SniffFormat(data)) {
    case Format::Jpeg: return DecodeJpeg(data, limits, error);
    case Format::Png: return DecodePng(data, limits, error);
    case Format::Gif: return DecodeGif(data, limits, error);
    case Format::Unknown: break;
  }
  if (error) *error = "not a picture format the platform decodes";
  return std::nullopt;
}

namespace detail {

bool WithinLimits(uint64_t width, uint64_t height, const Limits& limits, std::string* error) {
  if (width == 0 || height == 0) {
    if (error) *error = "the picture has no pixels";
    return false;
  }
  // The pixel cap is separate from the sides: by default 16384 x 16384 is 2^28 pixels, over the
  // 2^25 allowed.
  if (width > limits.maxWidth || height > limits.maxHeight || width * height > limits.maxPixels) {
    if (error)
      *error = "the picture is larger than " + std::to_string(limits.maxWidth) + "x" +
               std::to_string(limits.maxHeight) + " or " + std::to_string(limits.maxPixels) + " pixels";
    return false;
  }
  return true;
}

void NoteTransparency(Image& image) {
  for (size_t i = 3; i < image.bgra.size(); i += 4)
    if (image.bgra[i] != 0xFF) {
      image.transparent = true;
      return;
    }
}

}  // namespace detail

}  // namespace plat::image
