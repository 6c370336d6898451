/*
 * Draws lettering and symbols onto a canvas: text in a small dot font, seven-segment digits, and
 * icons put together from filled shapes. The dot font is a table of strings. Rows looks a
 * character up and SplitRows cuts its string into rows, and since measuring and drawing share this
 * path, the length of a drawn text agrees with DotTextWidth. Digits and icons are computed from
 * the size the caller gives, so they scale without a table. Nothing here keeps state between
 * calls; only the order of painting on the canvas matters.
 */
#include "glyphs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace skingen {
namespace {

// Width and height are not stored but follow from the string, so a new glyph needs only its entry
// in the table.
struct DotGlyph {
  char16_t c;
  // Rows at the bottom may be left out, but empty rows at the top must be written, since the first
  // row always lies at the glyph's top: the comma begins with five of them.
  const char* rows;  // rows split at '|', top first; '#' a dot; missing rows are empty
};

// Drawn for this player: capitals and digits seven rows high, lower case with descenders.
constexpr DotGlyph kFont[] = {
    {u'A', ".###.|#...#|#...#|#####|#...#|#...#|#...#"},
    {u'B', "####.|#...#|#...#|####.|#...#|#...#|####."},
    {u'C', ".###.|#...#|#....|#....|#....|#...#|.###."},
    {u'D', "####.|#...#|#...#|#...#|#...#|#...#|####."},
    {u'E', "#####|#....|#....|####.|#....|#....|#####"},
    {u'F', "#####|#....|#....|####.|#....|#....|#...."},
    {u'G', ".###.|#...#|#....|#.###|#...#|#...#|.####"},
    {u'H', "#...#|#...#|#...#|#####|#...#|#...#|#...#"},
    {u'I', "###|.#.|.#.|.#.|.#.|.#.|###"},
    {u'J', "..###|...#.|...#.|...#.|...#.|#..#.|.##.."},
    {u'K', "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#"},
    {u'L', "#....|#....|#....|#....|#....|#....|#####"},
    {u'M', "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#"},
    {u'N', "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#"},
    {u'O', ".###.|#...#|#...#|#...#|#...#|#...#|.###."},
    {u'P', "####.|#...#|#...#|####.|#....|#....|#...."},
    {u'Q', ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#"},
    {u'R', "####.|#...#|#...#|####.|#.#..|#..#.|#...#"},
    {u'S', ".####|#....|#....|.###.|....#|....#|####."},
    {u'T', "#####|..#..|..#..|..#..|..#..|..#..|..#.."},
    {u'U', "#...#|#...#|#...#|#...#|#...#|#...#|.###."},
    {u'V', "#...#|#...#|#...#|#...#|#...#|.#.#.|..#.."},
    {u'W', "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#."},
    {u'X', "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#"},
    {u'Y', "#...#|#...#|.#.#.|..#..|..#..|..#..|..#.."},
    {u'Z', "#####|....#|...#.|..#..|.#...|#....|#####"},
    {u'a', ".....|.....|.###.|....#|.####|#...#|.####"},
    {u'b', "#....|#....|#.##.|##..#|#...#|#...#|####."},
    {u'c', ".....|.....|.###.|#....|#....|#...#|.###."},
    {u'd', "....#|....#|.##.#|#..##|#...#|#...#|.####"},
    {u'e', ".....|.....|.###.|#...#|#####|#....|.###."},
    {u'f', "..##|.#..|.#..|###.|.#..|.#..|.#.."},
    {u'g', ".....|.....|.####|#...#|#...#|#...#|.####|....#|.###."},
    {u'h', "#....|#....|#.##.|##..#|#...#|#...#|#...#"},
    {u'i', ".#.|...|##.|.#.|.#.|.#.|###"},
    {u'j', "...#|....|..##|...#|...#|...#|...#|#..#|.##."},
    {u'k', "#...|#...|#..#|#.#.|##..|#.#.|#..#"},
    {u'l', "##.|.#.|.#.|.#.|.#.|.#.|###"},
    {u'm', ".....|.....|##.#.|#.#.#|#.#.#|#.#.#|#.#.#"},
    {u'n', ".....|.....|#.##.|##..#|#...#|#...#|#...#"},
    {u'o', ".....|.....|.###.|#...#|#...#|#...#|.###."},
    {u'p', ".....|.....|####.|#...#|#...#|#...#|####.|#....|#...."},
    {u'q', ".....|.....|.####|#...#|#...#|#...#|.####|....#|....#"},
    {u'r', "....|....|#.##|##..|#...|#...|#..."},
    {u's', ".....|.....|.####|#....|.###.|....#|####."},
    {u't', ".#..|.#..|###.|.#..|.#..|.#.#|..#."},
    {u'u', ".....|.....|#...#|#...#|#...#|#..##|.##.#"},
    {u'v', ".....|.....|#...#|#...#|#...#|.#.#.|..#.."},
    {u'w', ".....|.....|#...#|#...#|#.#.#|#.#.#|.#.#."},
    {u'x', ".....|.....|#...#|.#.#.|..#..|.#.#.|#...#"},
    {u'y', ".....|.....|#...#|#...#|#...#|#...#|.####|....#|.###."},
    {u'z', ".....|.....|#####|...#.|..#..|.#...|#####"},
    {u'0', ".###.|#...#|#..##|#.#.#|##..#|#...#|.###."},
    {u'1', "..#..|.##..|..#..|..#..|..#..|..#..|.###."},
    {u'2', ".###.|#...#|....#|...#.|..#..|.#...|#####"},
    {u'3', "#####|...#.|..#..|...#.|....#|#...#|.###."},
    {u'4', "...#.|..##.|.#.#.|#..#.|#####|...#.|...#."},
    {u'5', "#####|#....|####.|....#|....#|#...#|.###."},
    {u'6', "..##.|.#...|#....|####.|#...#|#...#|.###."},
    {u'7', "#####|....#|...#.|..#..|.#...|.#...|.#..."},
    {u'8', ".###.|#...#|#...#|.###.|#...#|#...#|.###."},
    {u'9', ".###.|#...#|#...#|.####|....#|...#.|.##.."},
    {u'!', "#|#|#|#|#|.|#"},
    {u'@', ".###.|#...#|#.###|#.#.#|#.###|#....|.###."},
    {u'#', ".#.#.|.#.#.|#####|.#.#.|#####|.#.#.|.#.#."},
    {u'$', "..#..|.####|#.#..|.###.|..#.#|####.|..#.."},
    {u'%', "##...|##..#|...#.|..#..|.#...|#..##|...##"},
    {u'^', "..#..|.#.#.|#...#"},
    {u'&', ".##..|#..#.|#.#..|.#...|#.#.#|#..#.|.##.#"},
    {u'*', ".....|..#..|#.#.#|.###.|#.#.#|..#.."},
    {u'(', "..#|.#.|#..|#..|#..|.#.|..#"},
    {u')', "#..|.#.|..#|..#|..#|.#.|#.."},
    {u'_', ".....|.....|.....|.....|.....|.....|#####"},
    {u'+', ".....|..#..|..#..|#####|..#..|..#.."},
    {u'-', "....|....|....|####"},
    {u'=', ".....|.....|#####|.....|#####"},
    {u'[', "###|#..|#..|#..|#..|#..|###"},
    {u']', "###|..#|..#|..#|..#|..#|###"},
    {u'{', "..#|.#.|.#.|#..|.#.|.#.|..#"},
    {u'}', "#..|.#.|.#.|..#|.#.|.#.|#.."},
    {u';', "..|##|##|..|##|.#|#."},
    {u'\'', ".#|.#|#."},
    {u':', "..|##|##|..|##|##"},
    {u'"', "#.#|#.#|#.#"},
    {u',', "..|..|..|..|..|##|.#|#."},
    {u'.', "..|..|..|..|..|##|##"},
    {u'/', "....#|....#|...#.|..#..|.#...|#....|#...."},
    {u'<', "...#|..#.|.#..|#...|.#..|..#.|...#"},
    {u'>', "#...|.#..|..#.|...#|..#.|.#..|#..."},
    {u'?', ".###.|#...#|....#|...#.|..#..|.....|..#.."},
    {u'\\', "#....|#....|.#...|..#..|...#.|....#|....#"},
    {u'|', "#|#|#|#|#|#|#"},
    {u'`', "#.|.#"},
    {u'~', ".....|.....|.#...|#.#.#|...#."},
};

// Searches the table from the start and returns null for a character it doesn't hold, the blank
// among them. Callers must test for that before passing the result to SplitRows or Columns, which
// read the string unchecked.
const char* Rows(char16_t c) {
  for (const DotGlyph& g : kFont) {
    if (g.c == c) return g.rows;
  }
  return nullptr;
}

std::vector<std::string> SplitRows(const char* rows) {
  std::vector<std::string> out;
  std::string row;
  for (const char* p = rows; *p; ++p) {
    if (*p == '|') {
      out.push_back(row);
      row.clear();
    } else {
      row += *p;
    }
  }
  // The last row has no separator behind it, so it is added here. For "#.|.#" the loop stores the
  // first row and this line the second.
  out.push_back(row);
  return out;
}

// The widest row counts, so a shorter row doesn't narrow the glyph. Dots of empty space count as
// well: the digit 1 is five columns wide although its strokes take three.
int Columns(const char* rows) {
  size_t width = 0;
  for (const std::string& row : SplitRows(rows)) width = std::max(width, row.size());
  return static_cast<int>(width);
}

void Dot(Canvas& canvas, float x, float y, Colour colour, int pitch) {
  if (pitch <= 1) {
    // Here a dot is one pixel and the fraction of its position is cut off. Text that should sit
    // evenly is therefore given whole coordinates by the caller.
    canvas.Put(static_cast<int>(x), static_cast<int>(y), colour);
    return;
  }
  // Large dots are rounded squares that touch their neighbours, so strokes stay whole.
  canvas.Fill(RoundRect(x, y, static_cast<float>(pitch), static_cast<float>(pitch), pitch * 0.3f), colour);
}

// A segment between two points, pointed at both ends, `t` thick.
Shape Segment(Point a, Point b, float t) {
  // Builds a six-cornered outline whose tips are a and b, with the full thickness reached h
  // further in. From 0,0 to 10,0 with t = 2 the corners are 0,0, 1,-1, 9,-1, 10,0, 9,1 and 1,1.
  const float h = t / 2;
  // Only level and upright segments are handled, with a to the left of b or above it. The exact
  // comparison of floats works because callers pass the same value for both ends of a level
  // segment.
  if (a.y == b.y) {
    return Polygon(
        {{a.x, a.y}, {a.x + h, a.y - h}, {b.x - h, b.y - h}, {b.x, b.y}, {b.x - h, b.y + h}, {a.x + h, a.y + h}});
  }
  return Polygon(
      {{a.x, a.y}, {a.x + h, a.y + h}, {b.x + h, b.y - h}, {b.x, b.y}, {b.x - h, b.y - h}, {a.x - h, a.y + h}});
}

}  // namespace

int DotAdvance(char16_t c) {
  const char* rows = Rows(c);
  return rows ? Columns(rows) + 1 : 3;
}

// Includes the empty column after the last glyph, so the visible text is one dot narrower; an
// empty text gives 0.
int DotTextWidth(std::u16string_view text) {
  int width = 0;
  for (char16_t c : text) width += DotAdvance(c);
  return width;
}

// x and y are the upper left corner of the glyph's first row, not a baseline. A character without
// a glyph draws nothing.
void DrawDotGlyph(Canvas& canvas, float x, float y, char16_t c, Colour colour, int pitch) {
  const char* rows = Rows(c);
  if (!rows) return;
  const std::vector<std::string> lines = SplitRows(rows);
  for (size_t r = 0; r < lines.size(); ++r) {
    for (size_t k = 0; k < lines[r].size(); ++k) {
      if (lines[r][k] == '#')
        Dot(canvas, x + static_cast<float>(k * pitch), y + static_cast<float>(r * pitch), colour, pitch);
    }
  }
}

// Moves on by the scaled advance after each character, so an unknown one leaves a gap of three
// dots. There is no line break and no limit on the width; callers measure beforehand where it
// matters.
void DrawDotText(Canvas& canvas, float x, float y, std::u16string_view text, Colour colour, int pitch) {
  for (char16_t c : text) {
    DrawDotGlyph(canvas, x, y, c, colour, pitch);
    x += static_cast<float>(DotAdvance(c) * pitch);
  }
}

void DrawSegmentGlyph(Canvas& canvas, float x, float y, float w, float h, char16_t c, Colour lit, Colour ghost) {
  // A fifth of the cell's width, but at least two pixels so that small digits stay legible: a cell
  // 11 wide gives 2.2.
  const float t = std::max(2.0f, w * 0.2f);
  // Pulls the segments' tips back from the corners where they meet, so a thin line of background
  // separates them.
  const float gap = t * 0.3f;
  // The centre lines of the segments are inset from the cell, so half the thickness still fits
  // outside them. In an 11 x 20 cell they run at x 1.76 and 9.24 and at y 2, 10 and 18.
  const float x0 = x + w * 0.16f, x1 = x + w * 0.84f;
  const float y0 = y + h * 0.1f, ym = y + h * 0.5f, y1 = y + h * 0.9f;
  // The colon has two round dots at a third and two thirds of the height and no unlit segments, so
  // it is finished before the segments are built.
  if (c == u':') {
    const float r = t * 0.6f;
    canvas.Fill(Circle(x + w / 2, y + h * 0.33f, r), lit);
    canvas.Fill(Circle(x + w / 2, y + h * 0.67f, r), lit);
    return;
  }
  // Segments a to g: top, upper right, lower right, bottom, lower left, upper left, middle.
  const Shape segments[7] = {Segment({x0 + gap, y0}, {x1 - gap, y0}, t), Segment({x1, y0 + gap}, {x1, ym - gap}, t),
                             Segment({x1, ym + gap}, {x1, y1 - gap}, t), Segment({x0 + gap, y1}, {x1 - gap, y1}, t),
                             Segment({x0, ym + gap}, {x0, y1 - gap}, t), Segment({x0, y0 + gap}, {x0, ym - gap}, t),
                             Segment({x0 + gap, ym}, {x1 - gap, ym}, t)};
  // Letters of the lit segments; their order in a string is free, since each one is only searched
  // for.
  const char* on = "";
  switch (c) {
    case u'0': on = "abcdef"; break;
    case u'1': on = "bc"; break;
    case u'2': on = "abged"; break;
    case u'3': on = "abgcd"; break;
    case u'4': on = "fgbc"; break;
    case u'5': on = "afgcd"; break;
    case u'6': on = "afgedc"; break;
    case u'7': on = "abc"; break;
    case u'8': on = "abcdefg"; break;
    case u'9': on = "abcdfg"; break;
    case u'-': on = "g"; break;
    default: return;  // the blank
  }
  // The minus lights its middle segment alone. Ghosts around it would make it look like a digit
  // that is mostly off.
  const bool digit = c != u'-';
  for (int i = 0; i < 7; ++i) {
    // Index and letter go together, 0 with a up to 6 with g, so the array above must keep that
    // order. For 1 the string is bc: segments 1 and 2 light up, the other five are drawn as
    // ghosts.
    const bool lights = std::string(on).find(static_cast<char>('a' + i)) != std::string::npos;
    if (lights) {
      canvas.Fill(segments[i], lit);
    } else if (digit) {
      canvas.Fill(segments[i], ghost);
    }
  }
}

// cx and cy are the icon's centre and k its nominal size in pixels. The shapes are given as
// fractions of k around the centre, with y growing downwards, so one description serves every
// scale. An icon without a case here would draw nothing.
void DrawIcon(Canvas& canvas, Icon icon, float cx, float cy, float k, Colour colour) {
  // The stroke follows the size but doesn't drop below 1.5 pixels; that minimum applies up to a k
  // of about 11.5.
  const float line = std::max(1.5f, k * 0.13f);
  switch (icon) {
    case Icon::Play:
      canvas.Fill(Polygon({{cx - 0.3f * k, cy - 0.4f * k}, {cx + 0.42f * k, cy}, {cx - 0.3f * k, cy + 0.4f * k}}),
                  colour);
      break;
    case Icon::Pause:
      canvas.Fill(RoundRect(cx - 0.32f * k, cy - 0.38f * k, 0.24f * k, 0.76f * k, 0.05f * k), colour);
      canvas.Fill(RoundRect(cx + 0.08f * k, cy - 0.38f * k, 0.24f * k, 0.76f * k, 0.05f * k), colour);
      break;
    case Icon::Stop:
      canvas.Fill(RoundRect(cx - 0.32f * k, cy - 0.32f * k, 0.64f * k, 0.64f * k, 0.08f * k), colour);
      break;
    case Icon::Next:
    case Icon::Back: {
      // Mirrors the triangle about the centre: its tip is at +0.18 k for Next and at -0.18 k for
      // Back.
      const float d = icon == Icon::Next ? 1.0f : -1.0f;
      canvas.Fill(
          Polygon(
              {{cx - d * 0.36f * k, cy - 0.34f * k}, {cx + d * 0.18f * k, cy}, {cx - d * 0.36f * k, cy + 0.34f * k}}),
          colour);
      // The bar can't be mirrored by the sign alone, because RoundRect starts at the left edge.
      // Next covers 0.2 to 0.34 k, so Back has to start at -0.34 k to cover the mirrored span.
      const float bx = icon == Icon::Next ? cx + 0.2f * k : cx - 0.34f * k;
      canvas.Fill(RoundRect(bx, cy - 0.34f * k, 0.14f * k, 0.68f * k, 0.03f * k), colour);
      break;
    }
    case Icon::Eject:
      canvas.Fill(Polygon({{cx - 0.36f * k, cy + 0.08f * k}, {cx, cy - 0.34f * k}, {cx + 0.36f * k, cy + 0.08f * k}}),
                  colour);
      canvas.Fill(RoundRect(cx - 0.36f * k, cy + 0.2f * k, 0.72f * k, 0.14f * k, 0.03f * k), colour);
      break;
    case Icon::Menu:
      for (int i = -1; i <= 1; ++i) {
        const float y = cy + i * 0.27f * k;
        canvas.Fill(Capsule({cx - 0.34f * k, y}, {cx + 0.34f * k, y}, line), colour);
      }
      break;
    case Icon::Playlist:
      for (int i = -1; i <= 1; ++i) {
        const float y = cy + i * 0.27f * k;
        canvas.Fill(Circle(cx - 0.34f * k, y, line * 0.65f), colour);
        canvas.Fill(Capsule({cx - 0.14f * k, y}, {cx + 0.38f * k, y}, line), colour);
      }
      break;
    case Icon::Equalizer: {
      // Heights of the three knobs relative to the centre, from left to right; negative is higher.
      // The loop runs from -1, hence the index i + 1.
      const float knobs[3] = {0.12f, -0.2f, 0.22f};
      for (int i = -1; i <= 1; ++i) {
        const float x = cx + i * 0.3f * k;
        canvas.Fill(Capsule({x, cy - 0.38f * k}, {x, cy + 0.38f * k}, line * 0.6f), colour);
        canvas.Fill(RoundRect(x - 0.12f * k, cy + knobs[i + 1] * k - 0.07f * k, 0.24f * k, 0.14f * k, 0.04f * k),
                    colour);
      }
      break;
    }
    case Icon::Shuffle: {
      const float x0 = cx - 0.42f * k, x1 = cx + 0.2f * k, yu = cy - 0.24f * k, yd = cy + 0.24f * k;
      canvas.Fill(Capsule({x0, yu}, {x1, yd}, line), colour);
      canvas.Fill(Capsule({x0, yd}, {x1, yu}, line), colour);
      // Both lines end at x1, and each arrowhead starts slightly before it, so that its base
      // covers the line's end.
      for (float y : {yu, yd}) {
        canvas.Fill(Polygon({{x1 - 0.04f * k, y - 0.16f * k}, {cx + 0.44f * k, y}, {x1 - 0.04f * k, y + 0.16f * k}}),
                    colour);
      }
      break;
    }
    case Icon::Repeat: {
      // A loop with an arrow along its top going right and one along its bottom going left.
      const float w = 0.84f * k, h = 0.56f * k, x = cx - w / 2, y = cy - h / 2, r = h / 2;
      // A ring made by cutting a smaller rounded shape out of a larger one. The inner radius
      // shrinks by the stroke's width to keep the ring even, and stays above zero as long as k is
      // more than about 5.4.
      const Shape loop =
          Minus(RoundRect(x, y, w, h, r), RoundRect(x + line, y + line, w - 2 * line, h - 2 * line, r - line));
      const float top = y + line / 2, bottom = y + h - line / 2, a = 0.2f * k;
      // Openings in the ring for the arrowheads, right of the centre at the top and left of it at
      // the bottom. They reach one pixel beyond the stroke on both sides, so no thin remnant of
      // its edge is left.
      const Shape gaps =
          Union({RoundRect(cx, y - 1, a, line + 2, 0), RoundRect(cx - a, y + h - line - 1, a, line + 2, 0)});
      canvas.Fill(Minus(loop, gaps), colour);
      // Drawn after the ring is cut, filling the opening; the tip reaches 1.1 a, a little past the
      // gap of width a, and so joins the ring again.
      canvas.Fill(Polygon({{cx, top - a * 0.9f}, {cx + a * 1.1f, top}, {cx, top + a * 0.9f}}), colour);
      canvas.Fill(Polygon({{cx, bottom - a * 0.9f}, {cx - a * 1.1f, bottom}, {cx, bottom + a * 0.9f}}), colour);
      break;
    }
    case Icon::Clock:
      // The angles span a full turn, which makes the arc a closed ring for the clock's face.
      canvas.Fill(Arc(cx, cy, 0.34f * k, line * 0.8f, -180.0f, 180.0f), colour);
      canvas.Fill(Capsule({cx, cy}, {cx, cy - 0.2f * k}, line * 0.8f), colour);
      canvas.Fill(Capsule({cx, cy}, {cx + 0.15f * k, cy + 0.06f * k}, line * 0.8f), colour);
      break;
    case Icon::Up:
    case Icon::Down: {
      // The sign turns the tip: -1 puts it above the centre, because y grows downwards.
      const float d = icon == Icon::Up ? -1.0f : 1.0f;
      canvas.Fill(
          Polygon(
              {{cx - 0.34f * k, cy - d * 0.16f * k}, {cx, cy + d * 0.2f * k}, {cx + 0.34f * k, cy - d * 0.16f * k}}),
          colour);
      break;
    }
    case Icon::Speaker:
      canvas.Fill(Polygon({{cx - 0.42f * k, cy - 0.14f * k},
                           {cx - 0.22f * k, cy - 0.14f * k},
                           {cx + 0.02f * k, cy - 0.36f * k},
                           {cx + 0.02f * k, cy + 0.36f * k},
                           {cx - 0.22f * k, cy + 0.14f * k},
                           {cx - 0.42f * k, cy + 0.14f * k}}),
                  colour);
      // Two sound waves around a common centre just right of the cone, each spanning 50 degrees to
      // either side of its axis.
      canvas.Fill(Arc(cx + 0.04f * k, cy, 0.2f * k, line * 0.7f, -50.0f, 50.0f), colour);
      canvas.Fill(Arc(cx + 0.04f * k, cy, 0.36f * k, line * 0.7f, -50.0f, 50.0f), colour);
      break;
  }
}

}  // namespace skingen
