#pragma once
// What the generator writes with: a dot-matrix font of its own (5 x 9 cells: seven rows above the
// baseline, two below), seven-segment digits for the time, and the icons of the buttons.
#include <string_view>

#include "canvas.h"

namespace skingen {

inline constexpr int kDotRows = 9;

// Columns the character takes, its spacing included (3 for a blank and for a character the font lacks).
int DotAdvance(char16_t c);
int DotTextWidth(std::u16string_view text);
// Draws the text with its cell's top at y; `pitch` is the size of one dot in pixels.
void DrawDotText(Canvas& canvas, float x, float y, std::u16string_view text, Colour colour, int pitch);
// Draws one character's dots starting at its first used column.
void DrawDotGlyph(Canvas& canvas, float x, float y, char16_t c, Colour colour, int pitch);

// One cell of the time display: ' ', a digit, '-' or ':'; unlit segments of digits in `ghost`.
void DrawSegmentGlyph(Canvas& canvas, float x, float y, float w, float h, char16_t c, Colour lit, Colour ghost);

enum class Icon {
  Play,
  Pause,
  Stop,
  Next,
  Back,
  Eject,
  Menu,
  Playlist,
  Equalizer,
  Shuffle,
  Repeat,
  Clock,
  Up,
  Down,
  Speaker
};
// The icon centred at (cx, cy) within a square of side `size`.
void DrawIcon(Canvas& canvas, Icon icon, float cx, float cy, float size, Colour colour);

}  // namespace skingen
