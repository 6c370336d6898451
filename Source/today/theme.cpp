/*
 * Answers colour queries from the fixed palette and paints the gradient, with BackgroundAt as the
 * one source of row colours for the painting loop.
 */
#include "today/theme.h"

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "pluginapi/today.h"

namespace orv::today {

namespace gdi = plat::gdi;

gdi::COLORREF ThemeColour(std::uint32_t index) {
  switch (index) {
    case TODAYCOLOR_CONTROL:
      return kThemeControl;
    case TODAYCOLOR_TEXT:
    default:
      return kThemeText;
  }
}

gdi::COLORREF BackgroundAt(int y, int height) {
  // A height of 1 would make the divisor below zero.
  if (height <= 1) return kThemeTop;
  const int row = std::clamp(y, 0, height - 1);
  // Multiplying before dividing keeps the precision. For red, row 50 of 101 gives 255 + (180 -
  // 255) * 50 / 100 = 255 - 37 = 218.
  auto channel = [&](int shift) {
    const int a = static_cast<int>((kThemeTop >> shift) & 0xFF);
    const int b = static_cast<int>((kThemeBottom >> shift) & 0xFF);
    return static_cast<gdi::COLORREF>(a + (b - a) * row / (height - 1)) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

void PaintBackground(gdi::HDC dc, const plat::ui::RECT& rect, int offsetY, int height) {
  // One row at a time keeps every pixel equal to BackgroundAt, wherever the DC starts.
  for (int y = rect.top; y < rect.bottom; ++y) {
    const plat::ui::RECT row{rect.left, y, rect.right, y + 1};
    gdi::HBRUSH brush = gdi::CreateSolidBrush(BackgroundAt(y + offsetY, height));
    gdi::FillRect(dc, &row, brush);
    gdi::DeleteObject(brush);
  }
}

}  // namespace orv::today
