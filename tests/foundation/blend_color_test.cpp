// BlendColor, shared by the list control and the playlist's colour scheme.
#include <gtest/gtest.h>

#include "foundation/blend_color.h"

namespace foundation_blend_color_test {

namespace {

using plat::gdi::RGB;

TEST(BlendColor, MixesEachChannelByWeightOver256AndTruncates) {
  struct Case {
    plat::gdi::COLORREF a, b;
    uint32_t w;
    plat::gdi::COLORREF out;
  };
  const Case cases[] = {
      {RGB(10, 20, 30), RGB(200, 100, 50), 0, RGB(10, 20, 30)},           // weight 0: a unchanged
      {RGB(0, 0, 0), RGB(255, 255, 255), 128, RGB(127, 127, 127)},        // half way, truncated
      {RGB(0, 0, 0), RGB(255, 255, 255), 256, RGB(255, 255, 255)},        // all of b
      {RGB(255, 0, 0), RGB(0, 0, 255), 64, RGB(191, 0, 63)},              // channels apart
      {RGB(255, 255, 255), RGB(0, 0, 0), 192, RGB(63, 63, 63)},           // the bar's pen weight
      {RGB(255, 255, 255) | 0xFF000000u, RGB(0, 0, 0), 0, RGB(255, 255, 255) | 0xFF000000u},
  };
  for (const Case& c : cases) EXPECT_EQ(orv::BlendColor(c.a, c.b, c.w), c.out) << c.w;
}

}  // namespace

}  // namespace foundation_blend_color_test
