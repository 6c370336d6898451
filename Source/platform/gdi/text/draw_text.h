#pragma once
// DrawText's layout: which lines a text makes in a rectangle under DrawText's format flags, where each is
// drawn, which character carries the '&' underline, and the height DrawText answers. The device context
// draws the lines with RenderRun.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/text/font.h"

namespace plat::gdi::text {

// DrawText's format flags, with their classic values (callers pass them as numbers).
inline constexpr uint32_t DT_TOP = 0;
inline constexpr uint32_t DT_LEFT = 0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

struct DrawTextLine {
  std::u16string text;  // what to draw, prefixes resolved and any ellipsis added
  int x = 0;            // top-left of the line's cell
  int y = 0;
  int width = 0;
  int underlineIndex = -1;  // the character of text that '&' marked, or -1
  TextRect underline;       // where that character's underline goes (empty without one)
};

struct DrawTextLayout {
  std::vector<DrawTextLine> lines;
  // The rectangle given, or with DT_CALCRECT the one the text needs: its right edge moved to the widest
  // line and its bottom to the last line's.
  TextRect rect;
  int height = 0;     // what DrawText answers
  bool clip = false;  // the lines are clipped to rect (neither DT_NOCLIP nor DT_CALCRECT)
  bool draw = false;  // DT_CALCRECT draws nothing
};

// Lines break at "\r\n", "\n" and "\r" unless DT_SINGLELINE; with DT_WORDBREAK also at blanks, and a word
// longer than the line where it must. DT_VCENTER and DT_BOTTOM act only with DT_SINGLELINE.
// DT_END_ELLIPSIS ends each line that is still too wide with "...", keeping as much text as fits with it.
DrawTextLayout LayoutDrawText(const Font& font, std::u16string_view text, TextRect rect, uint32_t format);

}  // namespace plat::gdi::text
