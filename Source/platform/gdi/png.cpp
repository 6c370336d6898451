/*
 * Moves pixels between surfaces, packed 8-bit RGB buffers and PNG data through libpng's simplified
 * API. RgbImage is the common currency: a surface is copied into one, encoding and decoding work
 * on one, and two of them can be compared. Its rows follow each other without padding, so libpng
 * is given a row stride of 0, its tightest layout.
 */
#include "platform/gdi/png.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/files/files.h"
#include "platform/gdi/surface.h"
#include "platform/text/utf.h"

namespace plat::gdi {

RgbImage ToRgbImage(Surface& surface) {
  std::lock_guard lock(surface.mutex);
  RgbImage image;
  image.width = surface.width();
  image.height = surface.height();
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  uint8_t* out = image.rgb.data();
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const COLORREF c = ReadColor(surface, x, y);
      *out++ = GetRValue(c);
      *out++ = GetGValue(c);
      *out++ = GetBValue(c);
    }
  return image;
}

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  std::vector<uint8_t> out;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // A null buffer makes libpng report the encoded size without storing anything, so the vector can
  // be sized before the real write.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), 0, nullptr)) return out;
  out.resize(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgb.data(), 0, nullptr)) out.clear();
  out.resize(size);
  return out;
}

bool WritePng(std::u16string_view path, const RgbImage& image, std::string* error) {
  const std::vector<uint8_t> data = EncodePng(image);
  if (data.empty()) {
    if (error) *error = "cannot encode the PNG image";
    return false;
  }
  if (!files::WriteFileAtomically(path, data.data(), data.size())) {
    if (error) *error = "cannot write " + ::plat::text::Utf16ToUtf8(path);
    return false;
  }
  return true;
}

std::optional<RgbImage> ReadPng(std::u16string_view path, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  const std::string name = ::plat::text::Utf16ToUtf8(path);
  if (!png_image_begin_read_from_file(&png, name.c_str())) {
    if (error) *error = "cannot read " + name + ": " + png.message;
    return std::nullopt;
  }
  png.format = PNG_FORMAT_RGB;
  RgbImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  // PNG_IMAGE_SIZE depends on the format, so that must be set first. The resize also zeroes the
  // buffer: libpng composes transparent pixels onto what it holds, and they come out over black.
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    if (error) *error = "cannot decode " + name + ": " + png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

size_t CountDifferentPixels(const RgbImage& a, const RgbImage& b, int tolerance) {
  if (a.width != b.width || a.height != b.height)
    return static_cast<size_t>(std::max(a.width * a.height, b.width * b.height));
  size_t count = 0;
  // A difference equal to the tolerance still passes. The break counts a pixel once even if
  // several of its channels differ.
  for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
    for (int c = 0; c < 3; ++c)
      if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > tolerance) {
        ++count;
        break;
      }
  return count;
}

}  // namespace plat::gdi
