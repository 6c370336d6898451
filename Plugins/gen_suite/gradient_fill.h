#pragma once
// The software gradient fill of the thumbnail maker: rectangles painted straight into the pixels of a
// top-down 5-6-5 or 24-bit DIB, with per-vertex transparency (alpha 0 paints, 0xFFFF keeps the pixel).
#include <cstdint>

#include "platform/gdi/types.h"

namespace gen_suite {

// Pixel memory of a top-down DIB: rows of `stride` bytes, pixel (0, 0) first.
struct DibPixels {
  std::uint8_t* bits = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::int32_t bitsPerPixel = 0;  // 16 (5-6-5) or 24 (blue, green, red)
};

// Fills the rectangles in order. False for a null argument, a mode other than 0 or 1 (the premultiplied
// flag aside), another depth, a vertex index past the count, or a rectangle reaching outside the
// pixels; the rectangles before a failing one stay painted.
bool GradientFillPixels(const DibPixels& dib, const plat::gdi::TRIVERTEX* vertices, std::uint32_t vertexCount,
                        const plat::gdi::GRADIENT_RECT* rects, std::uint32_t rectCount, std::uint32_t mode);

}  // namespace gen_suite
