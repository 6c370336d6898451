/*
 * Converts colours to packed hue, lightness and saturation and back in integer arithmetic.
 * RgbToHls works on a 0..16383 scale and drops six bits of lightness and saturation when packing;
 * HlsToRgb scales them up again and calls HueToRgbComponent three times, a third of the circle
 * apart.
 */
#include "foundation/hls.h"

#include <algorithm>

namespace orv {

namespace {
constexpr int32_t kScale = 16383;
constexpr int32_t kSixth = 2730;
constexpr int32_t kGreen = 5461;
constexpr int32_t kBlue = 10922;
}  // namespace

uint32_t RgbToHls(plat::gdi::COLORREF colour) {
  const int32_t r = plat::gdi::GetRValue(colour), g = plat::gdi::GetGValue(colour), b = plat::gdi::GetBValue(colour);
  const int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
  const int32_t sum = max + min;
  const int32_t l = (sum * kScale + 255) / 510;
  int32_t s = 0, h = 0;
  if (max != min) {
    const int32_t d = max - min;
    // Neither divisor can be zero: with max != min, sum lies between 1 and 509. Pure red has sum
    // 255, l 8192 and s 16383, and packs to 0xFF80.
    if (l < 8192) {
      s = (d * kScale + sum / 2) / sum;
    } else {
      const int32_t t = 510 - sum;
      s = (d * kScale + t / 2) / t;
    }
    if (r == max)
      h = (g - b) * kSixth / d;
    else if (g == max)
      h = (b - r) * kSixth / d + kGreen;
    else
      h = (r - g) * kSixth / d + kBlue;
    // Magenta gives -2730 here and wraps to 13653.
    if (h < 0) h += kScale;
    if (h > kScale) h -= kScale;
  }
  return (static_cast<uint32_t>(h) << 18) | (static_cast<uint32_t>(s >> 6) << 8) | static_cast<uint32_t>(l >> 6);
}

int32_t HueToRgbComponent(int32_t m1, int32_t m2, int32_t h) {
  if (h < 0) h += kScale;
  if (h >= kScale + 1) h -= kScale;
  if (h < kSixth) return m1 + ((m2 - m1) * h + kSixth / 2) / kSixth;
  if (h < 8191) return m2;
  if (h < kBlue) return m1 + ((m2 - m1) * (kBlue - h) + kSixth / 2) / kSixth;
  return m1;
}

plat::gdi::COLORREF HlsToRgb(uint32_t hls) {
  const int32_t l = static_cast<int32_t>(hls & 0xFF);
  const int32_t s = static_cast<int32_t>((hls >> 8) & 0xFF);
  const int32_t h = static_cast<int32_t>(hls >> 18);
  if (s == 0) return plat::gdi::RGB(static_cast<uint8_t>(l), static_cast<uint8_t>(l), static_cast<uint8_t>(l));
  const int32_t L = l * 64, S = s * 64;
  const int32_t m2 = L < 8192 ? ((S + kScale) * L + 8191) / kScale : S - (S * L + 8191) / kScale + L;
  // m1 and m2 lie evenly about the lightness: their sum is 2 * L.
  const int32_t m1 = l * 128 - m2;
  auto byte = [](int32_t c) { return static_cast<uint8_t>(std::clamp((c * 255 + 8191) / kScale, 0, 255)); };
  return plat::gdi::RGB(byte(HueToRgbComponent(m1, m2, h + kGreen)), byte(HueToRgbComponent(m1, m2, h)),
                        byte(HueToRgbComponent(m1, m2, h - kGreen)));
}

}  // namespace orv
