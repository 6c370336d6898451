#pragma once
// The item's optional skin pictures ("ovtoday_buttons", "ovtoday_trackbar", "ovtoday_slider") beside the
// player or the host, and its built-in glyphs.
#include <string>

#include "platform/gdi/types.h"

namespace today {

using plat::gdi::HBITMAP;

inline constexpr plat::gdi::COLORREF kTransparent = 0xFF00FF;

// A picture file (GIF, JPEG, PNG or BMP) as a bitmap, its transparent parts in `fill`; null when the file
// cannot be read or decoded.
HBITMAP LoadImageFile(const std::u16string& path, plat::gdi::COLORREF fill);
// The first candidate of `base` that loads, from the installation folder, then the host's folder.
HBITMAP FindSkinBitmap(const std::u16string& base, int dpi);

struct TodayBitmaps {
  HBITMAP buttons = nullptr;
  HBITMAP track = nullptr;  // set only together with the slider
  HBITMAP slider = nullptr;
  plat::gdi::COLORREF transparent = kTransparent;
};
// Loads the three pictures; with `adjust` on and a shift given, each is recoloured by it (the settings
// are only read: the caller passes them).
void LoadTodayBitmaps(TodayBitmaps& bitmaps, int dpi, bool adjust, int hue, int saturation);
void FreeTodayBitmaps(TodayBitmaps& bitmaps);

// The built-in glyph strip: five glyphs side by side, each 14 x 11 (resource 103) or 28 x 22 (104).
// Draws glyph `index` in `colour` centred in `area`, through the glyph's black pixels.
void DrawGlyph(plat::gdi::HDC dc, bool large, int index, plat::gdi::COLORREF colour, const plat::ui::RECT& area);

}  // namespace today
