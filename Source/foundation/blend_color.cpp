/*
 * Mixes three 8-bit channels in integers: w 256 gives b's channels, and the top byte becomes 0
 * unless w is 0.
 */
#include "foundation/blend_color.h"

namespace orv {

plat::gdi::COLORREF BlendColor(plat::gdi::COLORREF a, plat::gdi::COLORREF b, uint32_t w) {
  if (w == 0) return a;
  plat::gdi::COLORREF out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= (((ca * (256 - w) + cb * w) / 256) & 0xFF) << shift;
  }
  return out;
}

}  // namespace orv
