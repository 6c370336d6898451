#pragma once
// The hue/saturation shift of skin recolouring, for the skin engine and for plug-ins that draw with the
// user's skin colours.
#include <cstdint>

#include "platform/gdi/types.h"

namespace orv {

// Shifts the hue (degrees) and saturation (0-255 units) of one colour; greys stay as they are.
plat::gdi::COLORREF AdjustColour(plat::gdi::COLORREF colour, int hueDegrees, int saturationShift);
// Shifts every pixel of a 16- or 24-bit DIB section in place and answers the same handle. Any other
// bitmap is first copied into a new 16-bit 5-6-5 section, which replaces (and deletes) it.
plat::gdi::HBITMAP AdjustBitmapColours(plat::gdi::HBITMAP bitmap, int hueDegrees, int saturationShift);

// The section behind `bitmap`; false for a bitmap that is no DIB section with bits.
bool DescribeSection(plat::gdi::HBITMAP bitmap, plat::gdi::DIBSECTION* section);
// A new 16-bit 5-6-5 DIB section on the screen's DC; 0 when none can be made.
plat::gdi::HBITMAP CreateDib565(int width, int height, bool topDown);

// The masks of a 5-6-5 section's header.
struct Header565 {
  plat::gdi::BITMAPINFOHEADER header;
  std::uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
};

}  // namespace orv
