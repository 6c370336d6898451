#pragma once
// The pieces of the skin layout that stand on their own: the strip of one rectangle beside another, and
// the classic skins' visualization colours.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/ui/types.h"

namespace orv {

// The visualization's colours as 0x00BBGGRR.
inline constexpr int32_t kVisColorCount = 24;
using VisColorTable = std::array<uint32_t, kVisColorCount>;
const VisColorTable& DefaultVisColors();

// Reads VISCOLOR.TXT text over `colors`: lines (split at '\r' and '\n') that begin "R,G,B" as
// "%d, %d, %d" reads them fill the table from index 0, at most 24; other lines are skipped and not
// counted. Each colour takes the low bytes of its three numbers. Answers how many colours were read.
int32_t ReadVisColors(std::u16string_view text, VisColorTable* colors);

// The part of `a` beside `b`: `a` cut back at the widest strip it has outside `b` (left, top, right,
// bottom, in that order of preference on ties); with `extend`, a `b` that reaches past a's right edge
// widens the result to b's right. Without `b` the result is `a` and the answer false. An empty result is
// (0, 0, 0, 0) with the answer false.
bool StripBeside(plat::ui::RECT* out, const plat::ui::RECT& a, const plat::ui::RECT* b, bool extend);

}  // namespace orv
