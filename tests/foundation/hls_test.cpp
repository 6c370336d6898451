/*
 * Converts colours to a packed hue, lightness and saturation word and back, then shifts hue and
 * saturation on top of that. Exact values are checked where the arithmetic allows it, such as
 * primaries and greys; other colours get a tolerance. The three small helpers unpack the word so
 * that each part can be checked alone.
 */
#include "foundation/hls.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/colour_adjust.h"
#include "platform/gdi/types.h"
#include "skin/dib.h"

namespace foundation_hls_test {

namespace {

using plat::gdi::RGB;

// The hue takes the 14 bits from bit 18 up, saturation bits 8 to 15 and lightness the low 8 bits.
uint32_t Hue(uint32_t hls) { return hls >> 18; }
uint32_t Sat(uint32_t hls) { return (hls >> 8) & 0xFF; }
uint32_t Light(uint32_t hls) { return hls & 0xFF; }

TEST(Hls, PrimaryColoursLandOnTheirHues) {
  struct Case {
    plat::gdi::COLORREF colour;
    // Hues run round a circle of 16383: green is a third (5461), blue two thirds (10922), and
    // yellow a sixth, 2730.5 cut to 2730.
    uint32_t hue;
  } cases[] = {{RGB(255, 0, 0), 0}, {RGB(0, 255, 0), 5461}, {RGB(0, 0, 255), 10922}, {RGB(255, 255, 0), 2730}};
  for (const Case& c : cases) {
    const uint32_t hls = orv::RgbToHls(c.colour);
    EXPECT_EQ(Hue(hls), c.hue) << std::hex << c.colour;
    EXPECT_EQ(Sat(hls), 255u);
    EXPECT_EQ(Light(hls), 128u);
  }
}

TEST(Hls, GreysAndUnsaturatedWordsRoundTrip) {
  for (int v : {0, 1, 77, 128, 200, 255}) {
    const auto grey = RGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
    const uint32_t hls = orv::RgbToHls(grey);
    EXPECT_EQ(Sat(hls), 0u);
    EXPECT_EQ(Hue(hls), 0u);
    EXPECT_EQ(orv::HlsToRgb(hls), grey);
  }
  // Saturation 0 ignores the hue bits.
  EXPECT_EQ(orv::HlsToRgb(0xFFFC0000u | 0x50), RGB(0x50, 0x50, 0x50));
}

TEST(Hls, SaturatedColoursComeBackClose) {
  for (auto c : {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(200, 120, 40), RGB(30, 90, 160)}) {
    // Saturation and lightness are rounded to 8 bits on the way, so each channel may be off by up
    // to 3.
    const auto back = orv::HlsToRgb(orv::RgbToHls(c));
    EXPECT_NEAR(plat::gdi::GetRValue(back), plat::gdi::GetRValue(c), 3) << std::hex << c;
    EXPECT_NEAR(plat::gdi::GetGValue(back), plat::gdi::GetGValue(c), 3) << std::hex << c;
    EXPECT_NEAR(plat::gdi::GetBValue(back), plat::gdi::GetBValue(c), 3) << std::hex << c;
  }
}

TEST(Hls, HueComponentWrapsOnceOutsideTheCircle) {
  // One sixth past either end lands where the wrapped hue does.
  EXPECT_EQ(orv::HueToRgbComponent(0, 16383, -5461), orv::HueToRgbComponent(0, 16383, 16383 - 5461));
  // 21844 lies past the end of the circle and wraps to 5461, as -5461 wraps to 10922 above.
  EXPECT_EQ(orv::HueToRgbComponent(0, 16383, 16383 + 5461), orv::HueToRgbComponent(0, 16383, 5461));
  // The first two arguments are the low and high levels: hue 0 gives the low one, 5000 lies on the
  // high plateau, and 12000 is past two thirds, back at the low one.
  EXPECT_EQ(orv::HueToRgbComponent(100, 900, 0), 100);
  EXPECT_EQ(orv::HueToRgbComponent(100, 900, 5000), 900);
  EXPECT_EQ(orv::HueToRgbComponent(100, 900, 12000), 100);
}

TEST(AdjustColour, GreysStayAndAFullTurnKeepsTheHue) {
  // The channels differ by no more than 2, and such a near-grey comes back untouched despite both
  // shifts.
  EXPECT_EQ(orv::AdjustColour(RGB(120, 121, 122), 90, 50), RGB(120, 121, 122));
  const auto c = RGB(200, 60, 30);
  // Compared with the hue after one round trip, not with that of `c`, because the conversion
  // itself can move the hue slightly.
  EXPECT_EQ(orv::RgbToHls(orv::AdjustColour(c, 360, 0)) >> 18, orv::RgbToHls(orv::HlsToRgb(orv::RgbToHls(c))) >> 18);
  // A third of a turn takes red to green; saturation clamps at 0.
  const auto green = orv::AdjustColour(RGB(255, 0, 0), 120, 0);
  EXPECT_GT(plat::gdi::GetGValue(green), 250);
  EXPECT_LT(plat::gdi::GetRValue(green), 5);
  const auto flat = orv::AdjustColour(RGB(255, 0, 0), 0, -400);
  EXPECT_EQ(plat::gdi::GetRValue(flat), plat::gdi::GetGValue(flat));
}

// Shifts straight from the registry, at the ends of the 32-bit range, act as the pages' extremes.
TEST(AdjustColour, ShiftsBeyondThePagesRangesActAsItsEnds) {
  const auto c = RGB(160, 100, 80);
  struct Case {
    int shift, asShift;
  } cases[] = {{INT32_MIN, -255}, {INT32_MAX, 255}, {-20, -20}};
  for (const Case& k : cases) {
    // Both calls take the same hue shift, so only the saturation limit is compared here; the next
    // line does the same for a hue shift of 0.
    EXPECT_EQ(orv::AdjustColour(c, k.shift, k.shift), orv::AdjustColour(c, k.shift, k.asShift)) << k.shift;
    EXPECT_EQ(orv::AdjustColour(c, 0, k.shift), orv::AdjustColour(c, 0, k.asShift)) << k.shift;
  }
}

}  // namespace

}  // namespace foundation_hls_test
