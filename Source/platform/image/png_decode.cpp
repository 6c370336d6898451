// PNG through libpng, with its own limits set: image size, chunk sizes and the count of cached chunks.
// libpng reports errors with longjmp to the setjmp below; no C++ frame lies in between.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "platform/image/image.h"

namespace plat::image {

namespace {

struct Cursor {
  detail::ByteCursor bytes;
  char message[128];
};

// libpng calls this for each piece of input. Comparing count with what is left, rather than adding
// it to position, cannot overflow, and png_error does not return, so the copy never runs past the
// data.
void ReadData(png_structp png, png_bytep out, png_size_t count) {
  auto& c = static_cast<Cursor*>(png_get_io_ptr(png))->bytes;
  if (count > c.size - c.position) png_error(png, "the data ends early");
  std::memcpy(out, c.data + c.position, count);
  c.position += count;
}

// The text is cut to 127 characters plus the terminator, then control jumps to the setjmp in Run,
// which returns false.
void OnError(png_structp png, png_const_charp message) {
  auto* c = static_cast<Cursor*>(png_get_error_ptr(png));
  std::snprintf(c->message, sizeof c->message, "%s", message);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

bool Run(png_structp png, png_infop info, Cursor& cursor, const Limits& limits, Image& out, std::string* error,
         std::vector<png_bytep>& rows) {
  // A libpng error lands here. The vectors behind rows and out belong to DecodePng, so a jump
  // skips none of their destructors.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, limits.maxWidth, limits.maxHeight);
  png_set_chunk_cache_max(png, 128);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_read_fn(png, &cursor, ReadData);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!detail::WithinLimits(width, height, limits, error)) {
    // With the message empty, DecodePng reports the reason string passed to WithinLimits instead.
    cursor.message[0] = 0;
    return false;
  }
  const int colorType = png_get_color_type(png, info);
  // Read before the transformations are set, so it describes the file: 16-bit RGBA gives 64,
  // though the pixels end up at 32.
  out.bitsPerPixel = png_get_bit_depth(png, info) * png_get_channels(png, info);
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    // Pixels per metre to dots per inch, rounded: 3780 * 254 + 5000 = 965120, which gives 96.
    out.dpiX = static_cast<int>((resX * 254 + 5000) / 10000);
    out.dpiY = static_cast<int>((resY * 254 + 5000) / 10000);
  }
  // These requests must precede png_read_update_info. Together they turn palette, grey, 16-bit and
  // tRNS images into 8-bit B, G, R, A; 0xFF fills alpha only where the file has none.
  png_set_expand(png);
  png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below step by width * 4, so a longer row would overrun the buffer.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
    std::snprintf(cursor.message, sizeof cursor.message, "unexpected row layout");
    return false;
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.bgra.resize(static_cast<size_t>(width) * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.bgra.data() + static_cast<size_t>(y) * width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<Image> DecodePng(std::span<const uint8_t> data, const Limits& limits, std::string* error) {
  // The size from IHDR first, for a clear reason; libpng's own limits stand behind it.
  if (data.size() >= 24) {
    // Big-endian: 00 00 02 80 gives 640. Signature, chunk length and chunk type take 16 bytes, so
    // the width is at 16 and the height at 20.
    auto be32 = [&](size_t at) {
      return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
             static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
    };
    if (!detail::WithinLimits(be32(16), be32(20), limits, error)) return std::nullopt;
  }
  Cursor cursor{{data.data(), data.size(), 0}, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &cursor, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    if (png) png_destroy_read_struct(&png, nullptr, nullptr);
    if (error) *error = "PNG: out of memory";
    return std::nullopt;
  }
  Image image;
  std::string reason;
  std::vector<png_bytep> rows;
  const bool ok = Run(png, info, cursor, limits, image, &reason, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    if (error) *error = cursor.message[0] ? std::string("PNG: ") + cursor.message : reason;
    return std::nullopt;
  }
  detail::NoteTransparency(image);
  return image;
}

}  // namespace plat::image
