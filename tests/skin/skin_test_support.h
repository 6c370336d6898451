/*
 * Renders a GDI bitmap into plain top-first RGB bytes that a test can index, and builds bitmaps to
 * feed in, from BMP bytes in memory or from a colour function. Reading goes through a device
 * context, so the stored row order and depth don't matter to the caller. Section instead exposes
 * the stored DIB layout itself.
 */
#pragma once
// Reading decoded bitmaps back in the tests of the imaging code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "skin/dib.h"
#include "skin/image_sources.h"

namespace skin_test {

using namespace plat::gdi;

// Every pixel of a bitmap, top row first, as the drawing layer reads it.
inline RgbImage Pixels(HBITMAP bitmap) {
  RgbImage image;
  BITMAP b;
  // A null or unreadable handle gives an image of size 0 by 0 with no bytes, which PixelAt must
  // not be asked about.
  if (!bitmap || GetObject(bitmap, sizeof b, &b) != sizeof b) return image;
  image.width = b.bmWidth;
  image.height = std::abs(b.bmHeight);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      image.rgb.push_back(GetRValue(c));
      image.rgb.push_back(GetGValue(c));
      image.rgb.push_back(GetBValue(c));
    }
  // A bitmap still selected into a device context can't be selected into another, so the old one
  // goes back first.
  SelectObject(dc, old);
  DeleteDC(dc);
  return image;
}

inline COLORREF PixelAt(const RgbImage& image, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
  return RGB(image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]);
}

inline DIBSECTION Section(HBITMAP bitmap) {
  DIBSECTION ds{};
  // Only a DIB section fills the whole structure; other bitmaps return the smaller BITMAP size.
  EXPECT_EQ(GetObject(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
  return ds;
}

inline HBITMAP LoadBmpBytes(const std::vector<uint8_t>& bytes) {
  orv::MemoryImageSource source{bytes.data(), 0, static_cast<uint32_t>(bytes.size())};
  return orv::LoadDibFile(&source, &orv::MemoryDibSource());
}

// A 24-bit DIB section (bottom-up unless topDown) filled by `colour(x, y)`.
template <class F>
HBITMAP MakeDib24(int width, int height, bool topDown, F colour) {
  BITMAPINFO info{};
  info.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows.
  info.bmiHeader.biHeight = topDown ? -height : height;
  info.bmiHeader.biBitCount = 24;
  HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(dc, x, y, colour(x, y));
  SelectObject(dc, old);
  DeleteDC(dc);
  return b;
}

}  // namespace skin_test
