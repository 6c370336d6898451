#pragma once
// PNG frames of surfaces, for tests and the harness: people look at them and tests compare them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::gdi {

class Surface;

// 8-bit RGB, rows top to bottom.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

// Takes the surface's lock while reading it.
RgbImage ToRgbImage(Surface& surface);

std::vector<uint8_t> EncodePng(const RgbImage& image);
// Replaces the file at path atomically (a temporary file beside it, renamed at the end). False with a
// one-line reason.
bool WritePng(std::u16string_view path, const RgbImage& image, std::string* error);
// Any PNG that libpng reads, converted to 8-bit RGB; nullopt with a reason.
std::optional<RgbImage> ReadPng(std::u16string_view path, std::string* error);

// The number of pixels whose channels differ by more than `tolerance`; sizes that differ count every
// pixel of the larger image.
size_t CountDifferentPixels(const RgbImage& a, const RgbImage& b, int tolerance);

}  // namespace plat::gdi
