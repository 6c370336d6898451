// DrawText's layout rules, with the box face (every character 4 wide, lines 10 high, ascent 8).
#include <gtest/gtest.h>

#include "platform/gdi/text/draw_text.h"

namespace plat::gdi::text::platform_gdi_text_draw_text_test {
namespace {

// A height of -8 asks for an em of 8, which gives the round numbers that the expected positions
// below are worked out from.
std::shared_ptr<const Font> BoxFont() {
  FontSpec spec;
  spec.face = std::u16string(kTestFaceName);
  spec.height = -8;
  return OpenFont(spec);
}

// The part of a layout line that placement tests compare. Equality covers every field here, so a
// whole expected list can be checked in one go; underlines are left out and tested separately.
struct Line {
  std::u16string text;
  int x, y, width;
  friend bool operator==(const Line&, const Line&) = default;
};

std::vector<Line> Lines(const DrawTextLayout& layout) {
  std::vector<Line> lines;
  for (const DrawTextLine& l : layout.lines) lines.push_back({l.text, l.x, l.y, l.width});
  return lines;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Line's namespace. Each
// character is narrowed to a byte, which is enough for the ASCII texts used here.
void PrintTo(const Line& l, std::ostream* os) {
  *os << "{\"" << std::string(l.text.begin(), l.text.end()) << "\", " << l.x << ", " << l.y << ", " << l.width << "}";
}

TEST(DrawTextLayout, PlacesLinesByTheFormat) {
  // Ten characters wide and three lines high.
  const TextRect box{0, 0, 40, 30};
  struct Case {
    const char* name;
    std::u16string text;
    uint32_t format;
    std::vector<Line> lines;
    // What the layout reports as DrawText's result: it is measured from the top of the box, so
    // vertical alignment adds the offset above the text.
    int height;
  };
  // "abc" is 12 wide, so centring gives (40 - 12) / 2 = 14 and right alignment 40 - 12 = 28.
  // Vertically, (30 - 10) / 2 = 10 puts the text's bottom at 20. Centring also holds for text that
  // is too wide: (40 - 48) / 2 = -4. Empty text has no line at all, so its height is 0 even with
  // DT_VCENTER.
  const Case cases[] = {
      {"left", u"abc", DT_LEFT, {{u"abc", 0, 0, 12}}, 10},
      {"centre", u"abc", DT_CENTER, {{u"abc", 14, 0, 12}}, 10},
      {"right", u"abc", DT_RIGHT, {{u"abc", 28, 0, 12}}, 10},
      {"vcentre answers the offset to the text's bottom",
       u"abc",
       DT_SINGLELINE | DT_VCENTER | DT_CENTER,
       {{u"abc", 14, 10, 12}},
       20},
      {"bottom", u"abc", DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, {{u"abc", 28, 20, 12}}, 30},
      {"vcentre needs single-line", u"abc", DT_VCENTER, {{u"abc", 0, 0, 12}}, 10},
      {"line breaks",
       u"ab\r\ncd\ne\rf",
       DT_LEFT,
       {{u"ab", 0, 0, 8}, {u"cd", 0, 10, 8}, {u"e", 0, 20, 4}, {u"f", 0, 30, 4}},
       40},
      {"a final break adds no line", u"ab\n", DT_LEFT, {{u"ab", 0, 0, 8}}, 10},
      {"an empty line between", u"ab\n\ncd", DT_CENTER, {{u"ab", 16, 0, 8}, {u"", 20, 10, 0}, {u"cd", 16, 20, 8}}, 30},
      {"single-line keeps breaks as characters", u"ab\ncd", DT_SINGLELINE, {{u"ab\ncd", 0, 0, 20}}, 10},
      {"too wide without word break overflows", u"abcdefghijkl", DT_CENTER, {{u"abcdefghijkl", -4, 0, 48}}, 10},
      {"empty", u"", DT_SINGLELINE | DT_VCENTER, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawTextLayout layout = LayoutDrawText(*BoxFont(), c.text, box, c.format | DT_NOPREFIX);
    EXPECT_EQ(Lines(layout), c.lines);
    EXPECT_EQ(layout.height, c.height);
    // Without DT_CALCRECT the rectangle comes back as it was given.
    EXPECT_EQ(layout.rect, box);
    EXPECT_TRUE(layout.draw);
    EXPECT_TRUE(layout.clip);
  }
}

TEST(DrawTextLayout, WordBreakAtBlanksAndInsideLongWords) {
  struct Case {
    const char* name;
    std::u16string text;
    int width;
    std::vector<std::u16string> lines;
  };
  // Widths are multiples of 4: a box of 40 holds ten characters, one of 20 holds five. "the quick"
  // takes 36, and the next word would pass 40, so it moves down without its blank. A word longer
  // than the box is cut at the tenth character. At width 0 each line still takes one character,
  // without which the layout could not finish.
  const Case cases[] = {
      {"at blanks", u"the quick brown fox", 40, {u"the quick", u"brown fox"}},
      {"exact fit", u"abcdefghij", 40, {u"abcdefghij"}},
      {"the breaking blank may stick out", u"abcdefghij klm", 40, {u"abcdefghij", u"klm"}},
      {"runs of blanks are dropped at the break", u"abcd    efgh", 20, {u"abcd", u"efgh"}},
      {"a long word is broken", u"abcdefghijklmnop", 40, {u"abcdefghij", u"klmnop"}},
      {"a long word starts its own line", u"ab abcdefghijklmn", 40, {u"ab", u"abcdefghij", u"klmn"}},
      {"leading blanks stay", u"  ab cd", 20, {u"  ab", u"cd"}},
      {"paragraphs break separately", u"aa bb\ncc dd", 20, {u"aa bb", u"cc dd"}},
      {"paragraphs wrap separately", u"aa bb cc\ndd", 20, {u"aa bb", u"cc", u"dd"}},
      {"no room still makes progress", u"abc", 0, {u"a", u"b", u"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawTextLayout layout = LayoutDrawText(*BoxFont(), c.text, {0, 0, c.width, 100}, DT_WORDBREAK);
    std::vector<std::u16string> lines;
    for (const auto& l : layout.lines) lines.push_back(l.text);
    EXPECT_EQ(lines, c.lines);
    // Blanks dropped at a break add no line of their own, so the height follows from the number of
    // lines alone.
    EXPECT_EQ(layout.height, static_cast<int>(c.lines.size()) * 10);
    for (size_t i = 0; i < layout.lines.size(); ++i) EXPECT_EQ(layout.lines[i].y, static_cast<int>(i) * 10);
  }
  // Single-line wins over word break.
  EXPECT_EQ(LayoutDrawText(*BoxFont(), u"aa bb cc", {0, 0, 20, 10}, DT_WORDBREAK | DT_SINGLELINE).lines.size(), 1u);
}

TEST(DrawTextLayout, EndEllipsisKeepsWhatFitsWithIt) {
  struct Case {
    const char* name;
    std::u16string text;
    int width;
    uint32_t format;
    std::vector<Line> lines;
  };
  // The ellipsis takes 12 of the 40, leaving 28 for seven characters. Alignment uses the width
  // after cutting: (42 - 40) / 2 = 1 when centred, 41 - 40 = 1 at the right. A box of 8 is
  // narrower than the ellipsis, which is still kept whole and sticks out.
  const Case cases[] = {
      {"cut", u"abcdefghijklmnop", 40, DT_SINGLELINE, {{u"abcdefg...", 0, 0, 40}}},
      {"fits: unchanged", u"abcdefghij", 40, DT_SINGLELINE, {{u"abcdefghij", 0, 0, 40}}},
      {"centred after cutting", u"abcdefghijklmnop", 42, DT_SINGLELINE | DT_CENTER, {{u"abcdefg...", 1, 0, 40}}},
      {"right-aligned", u"abcdefghijklmnop", 41, DT_SINGLELINE | DT_RIGHT, {{u"abcdefg...", 1, 0, 40}}},
      {"only the ellipsis", u"abcdef", 8, DT_SINGLELINE, {{u"...", 0, 0, 12}}},
      {"each line on its own", u"abcdefghijklmnop\nab", 40, 0, {{u"abcdefg...", 0, 0, 40}, {u"ab", 0, 10, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawTextLayout layout =
        LayoutDrawText(*BoxFont(), c.text, {0, 0, c.width, 10}, c.format | DT_END_ELLIPSIS | DT_NOPREFIX);
    EXPECT_EQ(Lines(layout), c.lines);
  }
  // With DejaVu too: the cut text and its ellipsis fit the box.
  FontSpec spec;
  spec.face = u"Tahoma";
  spec.height = -12;
  const auto font = OpenFont(spec);
  const DrawTextLayout layout =
      LayoutDrawText(*font, u"A title far too long for its row", {0, 0, 90, 16}, DT_SINGLELINE | DT_END_ELLIPSIS);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_TRUE(layout.lines[0].text.ends_with(u"..."));
  // The reported width must belong to the shortened text, not to the original.
  EXPECT_EQ(layout.lines[0].width, Measure(*font, layout.lines[0].text).cx);
  EXPECT_LE(layout.lines[0].width, 90);
  // Guards against cutting too early: the room left over may be at most the width of a W, a wide
  // letter, since a narrower next character would otherwise have fitted.
  EXPECT_GT(layout.lines[0].width, 90 - Measure(*font, u"W").cx - 1);
}

TEST(DrawTextLayout, PrefixesUnderlineTheMarkedCharacter) {
  // line and index say where the underline is expected, with index counted in the shown text after
  // the marks are removed; -1 means no underline, and the rectangle is then empty.
  struct Case {
    std::u16string text;
    uint32_t format;
    std::vector<std::u16string> lines;
    size_t line;
    int index;
    TextRect underline;
  };
  // The underline is one pixel high, just below the baseline row: ascent 8 puts it at 9 to 10, or
  // 19 to 20 on the second line. In "Save As" the A is character 5, so it starts at 5 * 4 = 20;
  // right-aligned, the 28 wide text starts at 12 and the mark moves to 32. Pairs are read from the
  // left, so "&&&x" is a literal '&' followed by a marked x.
  const Case cases[] = {
      {u"&File", 0, {u"File"}, 0, 0, {0, 9, 4, 10}},
      {u"Save &As", 0, {u"Save As"}, 0, 5, {20, 9, 24, 10}},
      {u"Save &As", DT_RIGHT, {u"Save As"}, 0, 5, {32, 9, 36, 10}},
      {u"a&&b", 0, {u"a&b"}, 0, -1, {}},
      {u"&&&x", 0, {u"&x"}, 0, 1, {4, 9, 8, 10}},
      {u"abc&", 0, {u"abc"}, 0, -1, {}},
      {u"&a&b", 0, {u"ab"}, 0, 0, {0, 9, 4, 10}},  // the first mark counts
      {u"&File", DT_NOPREFIX, {u"&File"}, 0, -1, {}},
      {u"ab\n&cd", 0, {u"ab", u"cd"}, 1, 0, {0, 19, 4, 20}},
      {u"abcdefghi&jklmnop", DT_SINGLELINE | DT_END_ELLIPSIS, {u"abcdefg..."}, 0, -1, {}},  // cut away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const DrawTextLayout layout = LayoutDrawText(*BoxFont(), c.text, {0, 0, 40, 30}, c.format);
    // Fatal, because the loop and the checks after it index the layout's lines by the expected
    // count.
    ASSERT_EQ(layout.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(layout.lines[i].text, c.lines[i]);
      // A mark belongs to one line; the others must not carry an index.
      if (i != c.line) {
        EXPECT_EQ(layout.lines[i].underlineIndex, -1);
      }
    }
    EXPECT_EQ(layout.lines[c.line].underlineIndex, c.index);
    EXPECT_EQ(layout.lines[c.line].underline, c.underline);
  }
}

TEST(DrawTextLayout, CalcRectMeasuresWithoutDrawing) {
  struct Case {
    std::u16string text;
    TextRect rect;
    uint32_t format;
    TextRect result;
    int height;
  };
  // The top left corner stays and the other edges follow the text. Both wrapped lines are 36 wide,
  // so the right edge is 5 + 36 = 41 rather than the given 45, and the bottom is 5 + 20 = 25.
  // Centring flags move nothing while measuring, and the height is then the text's own 10. Empty
  // text shrinks the rectangle to its corner.
  const Case cases[] = {
      {u"the quick brown fox", {5, 5, 45, 5}, DT_WORDBREAK, {5, 5, 41, 25}, 20},
      {u"abc", {5, 5, 100, 100}, DT_SINGLELINE | DT_CENTER | DT_VCENTER, {5, 5, 17, 15}, 10},
      {u"ab\nabcdef", {0, 0, 0, 0}, 0, {0, 0, 24, 20}, 20},
      {u"", {3, 4, 50, 60}, 0, {3, 4, 3, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const DrawTextLayout layout = LayoutDrawText(*BoxFont(), c.text, c.rect, c.format | DT_CALCRECT);
    EXPECT_EQ(layout.rect, c.result);
    EXPECT_EQ(layout.height, c.height);
    EXPECT_FALSE(layout.draw);
    EXPECT_FALSE(layout.clip);
  }
  // Clipping can also be turned off on its own, for a layout that is meant to be drawn.
  EXPECT_FALSE(LayoutDrawText(*BoxFont(), u"abc", {0, 0, 10, 10}, DT_NOCLIP).clip);
}

}  // namespace
}  // namespace plat::gdi::text::platform_gdi_text_draw_text_test
