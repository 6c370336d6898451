#pragma once
// The platform's image decoders (JPEG of every kind through libjpeg-turbo, PNG through libpng, GIF through
// giflib), each bounded: a picture larger than the limits, a damaged one or one cut short is refused
// with a reason, and nothing of it is kept.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat::image {

enum class Format { Unknown, Jpeg, Png, Gif };

// From the first bytes.
Format SniffFormat(std::span<const uint8_t> data);

struct Limits {
  uint32_t maxWidth = 16384;
  uint32_t maxHeight = 16384;
  uint64_t maxPixels = uint64_t{1} << 25;
};

// A decoded picture: blue, green, red, alpha bytes per pixel (straight alpha), top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
  // Some pixel is not fully opaque (an alpha channel, a transparent index or colour).
  bool transparent = false;
  // The picture's own depth: bits per pixel of the stored samples (8 for palette and grey, 24, 32 ...).
  int bitsPerPixel = 0;
  // Pixels per inch when the file says (0 otherwise).
  int dpiX = 0;
  int dpiY = 0;
};

// Any picture of the formats above; nullopt with a one-line reason.
std::optional<Image> DecodeImage(std::span<const uint8_t> data, const Limits& limits, std::string* error);

std::optional<Image> DecodeJpeg(std::span<const uint8_t> data, const Limits& limits, std::string* error);
std::optional<Image> DecodePng(std::span<const uint8_t> data, const Limits& limits, std::string* error);
// The first frame, on the logical screen (pixels it does not cover are transparent).
std::optional<Image> DecodeGif(std::span<const uint8_t> data, const Limits& limits, std::string* error);

namespace detail {
// Reading position in the encoded bytes, for the libraries' read callbacks.
struct ByteCursor {
  const uint8_t* data;
  size_t size;
  size_t position;
};
// True when w x h is inside the limits (and neither is 0); else the reason.
bool WithinLimits(uint64_t width, uint64_t height, const Limits& limits, std::string* error);
// Sets image.transparent when some pixel is not fully opaque.
void NoteTransparency(Image& image);
}  // namespace detail

}  // namespace plat::image
