/*
 * Shifts hue and saturation of single colours and of whole bitmaps. AdjustBitmapColours picks the
 * route: a section deeper than 8 bits goes straight to AdjustPixels, while other bitmaps are
 * copied into a fresh 5-6-5 section that takes their place. AdjustPixels widens each pixel to 8
 * bits per channel, sends it through AdjustColour and packs it again.
 */
#include "foundation/colour_adjust.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/hls.h"
#include "platform/gdi/gdi.h"

namespace orv {

namespace gdi = plat::gdi;
using gdi::BI_BITFIELDS;
using gdi::BI_RGB;
using gdi::COLORREF;
using gdi::HBITMAP;

// The packed value holds hue from bit 16 up, saturation in bits 8 to 15 and lightness in the low
// byte, which passes through unchanged.
COLORREF AdjustColour(COLORREF colour, int hueDegrees, int saturationShift) {
  const uint32_t hls = RgbToHls(colour);
  const int32_t saturation = static_cast<int32_t>((hls >> 8) & 0xFF);
  if (saturation < 12) return colour;
  const int64_t delta = int64_t{hueDegrees} * 65535 / 360;
  // The remainder is taken twice because % keeps the sign: hue 0 shifted by -30 degrees gives
  // -5461, which wraps to 60074. The result stays within 0 to 65534.
  const int64_t hue = ((static_cast<int64_t>(hls >> 16) + delta) % 65535 + 65535) % 65535;
  // The shift comes from the registry as it stands; the colour pages offer -255..255.
  const int32_t shift = std::clamp(saturationShift, -255, 255);
  const uint32_t newSaturation = static_cast<uint32_t>(std::clamp(saturation + shift, 0, 255));
  return HlsToRgb(static_cast<uint32_t>(hue) << 16 | newSaturation << 8 | (hls & 0xFF));
}

namespace {

// 16-bit pixels of the two layouts the drawing layer makes.
struct Layout16 {
  int greenBits;  // 6 for 5-6-5, 5 for 5-5-5
};

bool AdjustPixels(const gdi::DIBSECTION& section, int hueDegrees, int saturationShift) {
  const int width = section.dsBm.bmWidth, height = std::abs(section.dsBm.bmHeight);
  const int bpp = section.dsBm.bmBitsPixel;
  auto* bits = static_cast<uint8_t*>(section.dsBm.bmBits);
  // Runs of equal pixels reuse the last result and skip the HLS round trip. CLR_INVALID cannot
  // equal a colour made by RGB, so the first pixel is computed.
  COLORREF lastIn = gdi::CLR_INVALID, lastOut = 0;
  auto adjust = [&](COLORREF c) {
    if (c != lastIn) {
      lastIn = c;
      lastOut = AdjustColour(c, hueDegrees, saturationShift);
    }
    return lastOut;
  };
  if (bpp == 24) {
    for (int y = 0; y < height; ++y) {
      // Rows are stepped by bmWidthBytes, since they may be padded beyond the width of their
      // pixels.
      uint8_t* p = bits + static_cast<size_t>(y) * section.dsBm.bmWidthBytes;
      for (int x = 0; x < width; ++x, p += 3) {
        const COLORREF c = adjust(gdi::RGB(p[2], p[1], p[0]));
        p[0] = gdi::GetBValue(c), p[1] = gdi::GetGValue(c), p[2] = gdi::GetRValue(c);
      }
    }
    return true;
  }
  if (bpp != 16) return false;
  // 5-6-5 unless the section says 5-5-5 (BI_RGB or those masks).
  const bool is555 = section.dsBmih.biCompression == BI_RGB || section.dsBitfields[1] == 0x03E0;
  const Layout16 layout{is555 ? 5 : 6};
  const int greenShift = 5, redShift = 5 + layout.greenBits;
  const uint32_t greenMax = (1u << layout.greenBits) - 1;
  for (int y = 0; y < height; ++y) {
    auto* p = bits + static_cast<size_t>(y) * section.dsBm.bmWidthBytes;
    for (int x = 0; x < width; ++x, p += 2) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      const uint32_t r5 = (v >> redShift) & 0x1F, g = (v >> greenShift) & greenMax, b5 = v & 0x1F;
      // The top bits are repeated in the low ones so that full intensity stays full: 31 becomes
      // 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
      const uint8_t r = static_cast<uint8_t>(r5 << 3 | r5 >> 2), b = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
      const uint8_t gg =
          layout.greenBits == 6 ? static_cast<uint8_t>(g << 2 | g >> 4) : static_cast<uint8_t>(g << 3 | g >> 2);
      const COLORREF c = adjust(gdi::RGB(r, gg, b));
      v = static_cast<uint16_t>((gdi::GetRValue(c) >> 3) << redShift |
                                (gdi::GetGValue(c) >> (8 - layout.greenBits)) << greenShift | gdi::GetBValue(c) >> 3);
      std::memcpy(p, &v, 2);
    }
  }
  return true;
}

}  // namespace

bool DescribeSection(HBITMAP bitmap, gdi::DIBSECTION* section) {
  // GetObject fills only a BITMAP for a bitmap that is no section and returns that smaller size,
  // so the comparison tells the two apart.
  return gdi::GetObject(bitmap, sizeof *section, section) == sizeof *section && section->dsBm.bmBits;
}

HBITMAP CreateDib565(int width, int height, bool topDown) {
  Header565 info;
  info.header.biWidth = width;
  info.header.biHeight = topDown ? -height : height;
  info.header.biBitCount = 16;
  info.header.biCompression = BI_BITFIELDS;
  gdi::HDC screen = gdi::GetDC(nullptr);
  HBITMAP b = gdi::CreateDIBSection(screen, reinterpret_cast<const gdi::BITMAPINFO*>(&info), gdi::DIB_RGB_COLORS,
                                    nullptr, nullptr, 0);
  gdi::ReleaseDC(nullptr, screen);
  return b;
}

namespace {

// Copies all of `from` into `to` through two memory DCs.
bool CopyBitmap(HBITMAP to, HBITMAP from, int width, int height) {
  gdi::HDC dst = gdi::CreateCompatibleDC(nullptr), src = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ oldDst = gdi::SelectObject(dst, to), oldSrc = gdi::SelectObject(src, from);
  const bool ok = oldDst && oldSrc && gdi::BitBlt(dst, 0, 0, width, height, src, 0, 0, gdi::SRCCOPY);
  // Both bitmaps must leave their DCs before the caller deletes one, because GDI does not delete a
  // selected bitmap.
  if (oldDst) gdi::SelectObject(dst, oldDst);
  if (oldSrc) gdi::SelectObject(src, oldSrc);
  gdi::DeleteDC(dst);
  gdi::DeleteDC(src);
  return ok;
}

}  // namespace

HBITMAP AdjustBitmapColours(HBITMAP bitmap, int hueDegrees, int saturationShift) {
  gdi::DIBSECTION section;
  if (DescribeSection(bitmap, &section) && section.dsBm.bmBitsPixel > 8) {
    AdjustPixels(section, hueDegrees, saturationShift);
    return bitmap;
  }
  gdi::BITMAP plain;
  if (gdi::GetObject(bitmap, sizeof plain, &plain) != sizeof plain) return bitmap;
  HBITMAP copy = CreateDib565(plain.bmWidth, std::abs(plain.bmHeight), false);
  if (!copy) return bitmap;
  if (!CopyBitmap(copy, bitmap, plain.bmWidth, std::abs(plain.bmHeight)) || !DescribeSection(copy, &section)) {
    gdi::DeleteObject(copy);
    return bitmap;
  }
  // The original goes only once the copy is complete; each failure above returns it still alive.
  // The caller must go on with the returned handle.
  gdi::DeleteObject(bitmap);
  AdjustPixels(section, hueDegrees, saturationShift);
  return copy;
}

}  // namespace orv
