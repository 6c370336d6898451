#pragma once
// The Today screen's one fixed theme: a vertical gradient behind the items and the colours items ask
// for with TODAYM_GETCOLOR.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace orv::today {

// COLORREF values (0x00BBGGRR).
inline constexpr plat::gdi::COLORREF kThemeTop = 0x00FFFFFF;      // white at the top of the screen
inline constexpr plat::gdi::COLORREF kThemeBottom = 0x00F0D2B4;   // light blue (180, 210, 240) at the bottom
inline constexpr plat::gdi::COLORREF kThemeText = 0x00000000;     // black
inline constexpr plat::gdi::COLORREF kThemeControl = 0x00E6D2BE;  // (190, 210, 230), items' own controls

// The theme's answer to TODAYM_GETCOLOR; an index the theme does not know gets the text colour.
plat::gdi::COLORREF ThemeColour(std::uint32_t index);

// The background colour of row y of a screen `height` rows high (top to bottom, linear).
plat::gdi::COLORREF BackgroundAt(int y, int height);

// Paints `rect` of `dc` with the background rows it covers when the DC's row 0 lies `offsetY` rows
// below the top of the Today window, which is `height` rows high.
void PaintBackground(plat::gdi::HDC dc, const plat::ui::RECT& rect, int offsetY, int height);

}  // namespace orv::today
