/*
 * Copies a bitmap into packed RGB bytes, top row first, reading each pixel through a temporary
 * memory DC; the caller keeps the bitmap.
 */
#include "bitmap_image.h"

#include "platform/gdi/gdi.h"

namespace tool {

namespace gdi = plat::gdi;

gdi::RgbImage ReadBitmap(gdi::HBITMAP bitmap) {
  gdi::RgbImage image;
  gdi::BITMAP b;
  gdi::GetObject(bitmap, sizeof b, &b);
  image.width = b.bmWidth;
  // A negative height marks top-down rows: -240 gives 240.
  image.height = b.bmHeight < 0 ? -b.bmHeight : b.bmHeight;
  image.rgb.reserve(static_cast<size_t>(image.width) * image.height * 3);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const gdi::COLORREF c = gdi::GetPixel(dc, x, y);
      image.rgb.insert(image.rgb.end(), {gdi::GetRValue(c), gdi::GetGValue(c), gdi::GetBValue(c)});
    }
  // Deselected before the DC goes, so the caller can still delete the bitmap.
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  return image;
}

}  // namespace tool
