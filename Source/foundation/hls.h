#pragma once
// Fixed-point conversion between COLORREF colours and packed HLS words: hue in bits 18-31 (a circle of
// 16383 units, red at 0), saturation >> 6 in bits 8-15, lightness >> 6 in bits 0-7.
#include <cstdint>

#include "platform/gdi/types.h"

namespace orv {

uint32_t RgbToHls(plat::gdi::COLORREF colour);
plat::gdi::COLORREF HlsToRgb(uint32_t hls);
// One RGB component on the 0..16383 scale; h may lie one sixth outside the circle.
int32_t HueToRgbComponent(int32_t m1, int32_t m2, int32_t h);

}  // namespace orv
