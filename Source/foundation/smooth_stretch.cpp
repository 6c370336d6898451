/*
 * Shrinks pictures by averaging the source pixels under each destination pixel, working directly
 * on the memory of DIB sections. SmoothStretchBlt takes the bitmaps out of their DCs and offers
 * them to SmoothShrinkBlt, which either does the whole job or returns 0 before writing a pixel, so
 * that StretchBlt can take over. The shrink computes the column and row footprints once, then
 * combines them for each destination pixel.
 */
#include "foundation/smooth_stretch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/colour_adjust.h"
#include "platform/gdi/gdi.h"

namespace orv {

namespace gdi = plat::gdi;
using gdi::HBITMAP;
using gdi::HDC;

namespace {

// The source pixels that one destination column (or row) covers, with their weights in 1/256 pixel.
struct Span {
  int first = 0;
  std::vector<uint32_t> weights;
};

// Positions are 16.16 fixed point. Shrinking 3 pixels to 2 has step 98304 (1.5): the first span
// starts at pixel 0 with weights 256 and 128, the second at pixel 1 with 128 and 256, so the
// middle pixel is shared equally.
std::vector<Span> Footprints(int destCount, int srcCount, uint32_t step) {
  std::vector<Span> spans(static_cast<size_t>(destCount));
  for (int d = 0; d < destCount; ++d) {
    const uint64_t from = uint64_t{step} * d,
                   to = std::min<uint64_t>(uint64_t{step} * (d + 1), uint64_t(srcCount) << 16);
    Span& s = spans[static_cast<size_t>(d)];
    s.first = static_cast<int>(from >> 16);
    for (uint64_t c = from >> 16; c < static_cast<uint64_t>(srcCount) && (c << 16) < to; ++c) {
      // The overlap of the footprint with pixel c; the shift by 8 turns 1/65536 pixel into 1/256,
      // so a fully covered pixel weighs 256.
      const uint64_t covered = std::min(to, (c + 1) << 16) - std::max(from, c << 16);
      s.weights.push_back(static_cast<uint32_t>(covered >> 8));
    }
  }
  return spans;
}

// Clips a rectangle to a bitmap of w x h; false when nothing is left.
bool Clip(int& x, int& y, int& width, int& height, int w, int h) {
  // The width must shrink before x is reset: x = -3 with width 10 becomes x = 0 with width 7.
  if (x < 0) width += x, x = 0;
  if (y < 0) height += y, y = 0;
  width = std::min(width, w - x);
  height = std::min(height, h - y);
  return width > 0 && height > 0;
}

// Row y counted from the top of the picture, whatever the memory order.
uint8_t* VisualRow(const gdi::DIBSECTION& s, int y) {
  const int h = std::abs(s.dsBm.bmHeight);
  // A positive biHeight means the bottom row comes first in memory: with 10 rows, visual row 0 is
  // memory row 9.
  const int memoryRow = s.dsBmih.biHeight > 0 ? h - 1 - y : y;
  return static_cast<uint8_t*>(s.dsBm.bmBits) + static_cast<size_t>(memoryRow) * s.dsBm.bmWidthBytes;
}

}  // namespace

int SmoothShrinkBlt(HBITMAP dest, int x, int y, int width, int height, HBITMAP src, int srcX, int srcY, int srcWidth,
                    int srcHeight) {
  gdi::DIBSECTION d, s;
  if (!DescribeSection(dest, &d) || !DescribeSection(src, &s)) return 0;
  if (!Clip(x, y, width, height, d.dsBm.bmWidth, std::abs(d.dsBm.bmHeight)) ||
      !Clip(srcX, srcY, srcWidth, srcHeight, s.dsBm.bmWidth, std::abs(s.dsBm.bmHeight)))
    return 0;
  // Equal sizes need no averaging; the 0 leaves the plain copy to the caller.
  if (width == srcWidth && height == srcHeight) return 0;
  // Judged on the clipped sizes. One direction may keep its size while the other shrinks, but
  // neither may grow.
  if (srcWidth > 8 * width || srcHeight > 8 * height || width > srcWidth || height > srcHeight) return 0;
  const int srcBpp = s.dsBm.bmBitsPixel, destBpp = d.dsBm.bmBitsPixel;
  if ((srcBpp != 16 && srcBpp != 24) || (srcBpp != destBpp && !(srcBpp == 24 && destBpp == 16))) return 0;

  // The cast rounds down, so width steps never run past the source's right edge.
  const auto xStep = static_cast<uint32_t>(static_cast<double>(srcWidth) * 65536.0 / width);
  const auto yStep = static_cast<uint32_t>(static_cast<double>(srcHeight) * 65536.0 / height);
  const std::vector<Span> columns = Footprints(width, srcWidth, xStep);
  const std::vector<Span> rows = Footprints(height, srcHeight, yStep);
  auto read = [&](const uint8_t* row, int sx, uint32_t* rgb) {
    if (srcBpp == 24) {
      const uint8_t* p = row + 3 * sx;
      // 24-bit pixels lie in memory as blue, green, red; rgb holds red first.
      rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    } else {
      uint16_t v;
      std::memcpy(&v, row + 2 * sx, 2);
      // Unpacks 5-6-5 bits into the high bits of each channel. The low bits stay zero, so full
      // white reads as 248, 252, 248.
      rgb[0] = (v >> 8) & 0xF8, rgb[1] = (v >> 3) & 0xFC, rgb[2] = (v & 0x1F) << 3;
    }
  };
  for (int dy = 0; dy < height; ++dy) {
    const Span& rs = rows[static_cast<size_t>(dy)];
    uint8_t* out = VisualRow(d, y + dy);
    for (int dx = 0; dx < width; ++dx) {
      const Span& cs = columns[static_cast<size_t>(dx)];
      uint64_t sum[3] = {0, 0, 0}, total = 0;
      for (size_t j = 0; j < rs.weights.size(); ++j) {
        const uint8_t* in = VisualRow(s, srcY + rs.first + static_cast<int>(j));
        for (size_t i = 0; i < cs.weights.size(); ++i) {
          // The covered area is the product of both coverages: a pixel covered fully down and half
          // across weighs 256 * 128 = 32768.
          const uint64_t w = uint64_t{rs.weights[j]} * cs.weights[i];
          uint32_t rgb[3];
          read(in, srcX + cs.first + static_cast<int>(i), rgb);
          for (int c = 0; c < 3; ++c) sum[c] += w * rgb[c];
          total += w;
        }
      }
      uint32_t px[3] = {0, 0, 0};
      if (total)
        for (int c = 0; c < 3; ++c) px[c] = static_cast<uint32_t>((sum[c] + total / 2) / total);
      const int ox = x + dx;
      if (destBpp == 24) {
        out[3 * ox] = static_cast<uint8_t>(px[2]), out[3 * ox + 1] = static_cast<uint8_t>(px[1]);
        out[3 * ox + 2] = static_cast<uint8_t>(px[0]);
      } else {
        const auto v = static_cast<uint16_t>((px[0] & 0xF8) << 8 | (px[1] & 0xFC) << 3 | px[2] >> 3);
        std::memcpy(out + 2 * ox, &v, 2);
      }
    }
  }
  return 1;
}

bool SmoothStretchBlt(bool smooth, HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                      int srcWidth, int srcHeight, uint32_t rop) {
  if (smooth && rop == gdi::SRCCOPY) {
    // SelectObject returns the bitmap it displaces, so selecting a 1x1 placeholder is how each
    // DC's own bitmap is obtained.
    HBITMAP destHolder = gdi::CreateBitmap(1, 1, 1, 1, nullptr), srcHolder = gdi::CreateBitmap(1, 1, 1, 1, nullptr);
    auto destBitmap = static_cast<HBITMAP>(gdi::SelectObject(dest, destHolder));
    auto srcBitmap = static_cast<HBITMAP>(gdi::SelectObject(src, srcHolder));
    const int shrunk = destBitmap && srcBitmap ? SmoothShrinkBlt(destBitmap, x, y, width, height, srcBitmap, srcX, srcY,
                                                                 srcWidth, srcHeight)
                                               : 0;
    // The bitmaps go back first: a placeholder still selected could not be deleted, and the
    // StretchBlt below draws through these same DCs.
    if (destBitmap) gdi::SelectObject(dest, destBitmap);
    if (srcBitmap) gdi::SelectObject(src, srcBitmap);
    gdi::DeleteObject(destHolder);
    gdi::DeleteObject(srcHolder);
    if (shrunk) return true;
  }
  return gdi::StretchBlt(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

}  // namespace orv
