// Text through device contexts, with the box test face for exact pixels ('.' black, '#' white, 'r' red).
#include <gtest/gtest.h>

#include <cstring>

#include "gdi_test_support.h"

namespace platform_gdi_text_dc_test {

using namespace gdi_test;
using Rows = std::vector<std::string>;

namespace {

// The caller owns the font and must delete it once no DC has it selected. A negative height asks
// for an em size, a positive one for a cell height.
HFONT MakeFont(const char16_t* face, int height, int escapement = 0, uint8_t quality = 0) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = 400;
  lf.lfEscapement = escapement;
  lf.lfQuality = quality;
  std::memcpy(lf.lfFaceName, face, std::char_traits<char16_t>::length(face) * 2);
  return CreateFontIndirect(&lf);
}

// A canvas with the box face at em 4: each character is one column of ink and one of gap, four
// rows of ascent and one of descent. Ink is red and background white, so both stand out from the
// untouched black surface.
struct TextCanvas : TestBitmap {
  TextCanvas(int w, int h, int bpp = 16) : TestBitmap(w, h, bpp, bpp == 16 ? k565 : Masks{}) {
    font = MakeFont(u"OrvantoTest", -4);
    old = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
  }
  // Runs before the base destructor, while the DC still exists: the font is deselected, then
  // deleted, and TestBitmap then releases the DC and bitmap.
  ~TextCanvas() {
    SelectObject(dc, old);
    DeleteObject(font);
  }
  HFONT font;
  // Hides TestBitmap::old on purpose of scope: this one holds the previous font, the base's holds
  // the previous bitmap, and each destructor restores its own.
  HGDIOBJ old;
};

}  // namespace

TEST(GdiTextDc, MetricsExtentsAndFontDescriptions) {
  TextCanvas c(4, 4);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 5);
  EXPECT_EQ(tm.tmAscent, 4);
  EXPECT_EQ(tm.tmAveCharWidth, 2);
  SIZE size;
  ASSERT_TRUE(GetTextExtentPoint32(c.dc, u"ABCD", 4, &size));
  EXPECT_EQ(size.cx, 8);
  EXPECT_EQ(size.cy, 5);
  // The partial extents are 2, 4, 6 and 8, so two characters fit into 5. The array is filled for
  // the whole string, not just the part that fits.
  int fit = -1, dx[4] = {};
  ASSERT_TRUE(GetTextExtentExPoint(c.dc, u"ABCD", 4, 5, &fit, dx, &size));
  EXPECT_EQ(fit, 2);
  EXPECT_EQ(std::vector<int>(dx, dx + 4), (std::vector<int>{2, 4, 6, 8}));
  EXPECT_FALSE(GetTextExtentPoint32(c.dc, nullptr, 3, &size));

  LOGFONT lf;
  ASSERT_EQ(GetObject(c.font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -4);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"OrvantoTest");
  // The stock fonts have DejaVu behind them.
  for (int stock : {SYSTEM_FONT, DEFAULT_GUI_FONT}) {
    // This deselects c.font; stock objects need no deleting, and the canvas destructor still puts
    // the first font back.
    SelectObject(c.dc, GetStockObject(stock));
    ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
    EXPECT_GT(tm.tmHeight, 8) << stock;
  }
}

TEST(GdiTextDc, TextOutInTheTextColourOverTheBackground) {
  struct Case {
    int mode;
    Rows expected;
  };
  // The text starts at x 1, so ink falls in columns 1 and 3. Opaque mode paints the whole cell
  // from column 1 to 4, including the descent in row 4; row 5 lies below the cell.
  for (const Case& c : {Case{OPAQUE, {".r#r#.", ".r#r#.", ".r#r#.", ".r#r#.", ".####.", "......"}},
                        Case{TRANSPARENT, {".r.r..", ".r.r..", ".r.r..", ".r.r..", "......", "......"}}}) {
    TextCanvas t(6, 6);
    SetBkMode(t.dc, c.mode);
    ASSERT_TRUE(TextOut(t.dc, 1, 0, u"AB", 2));
    EXPECT_EQ(Picture(t, 6), c.expected) << c.mode;
  }
  // ETO_CLIPPED keeps text and background in the rectangle; ETO_OPAQUE fills it first.
  TextCanvas clipped(6, 5);
  // The right edge is exclusive, so B's ink in column 3 is cut. Column 0 stays black because the
  // background begins at the text, not at the rectangle.
  RECT r{0, 0, 3, 5};
  ASSERT_TRUE(ExtTextOut(clipped.dc, 1, 0, ETO_CLIPPED, &r, u"AB", 2, nullptr));
  EXPECT_EQ(Picture(clipped, 6)[0], ".r#...");
  TextCanvas filled(6, 5);
  // Even in transparent mode ETO_OPAQUE paints the rectangle, which is why column 0 and the
  // descent row turn white here.
  SetBkMode(filled.dc, TRANSPARENT);
  ExtTextOut(filled.dc, 1, 0, ETO_OPAQUE | ETO_CLIPPED, &r, u"AB", 2, nullptr);
  EXPECT_EQ(Picture(filled, 6)[0], "#r#...");
  EXPECT_EQ(Picture(filled, 6)[4], "###...");
  // The DC's clip region and viewport apply.
  TextCanvas origin(6, 5);
  SetBkMode(origin.dc, TRANSPARENT);
  SetViewportOrgEx(origin.dc, 2, 0, nullptr);
  // Clip coordinates are logical: with the origin at 2, columns 2 to 3 are device columns 4 to 5,
  // exactly where B's ink would land.
  ExcludeClipRect(origin.dc, 2, 0, 3, 5);
  TextOut(origin.dc, 0, 0, u"AB", 2);
  EXPECT_EQ(Picture(origin, 6)[0], "..r...");
}

TEST(GdiTextDc, DrawTextPlacesLinesUnderlinesAndMeasures) {
  TextCanvas t(10, 6);
  SetBkMode(t.dc, TRANSPARENT);
  RECT r{0, 0, 10, 6};
  // The '&' takes no room, so the text is 4 wide and starts at 10 - 4 = 6; the result is the line
  // height.
  EXPECT_EQ(DrawText(t.dc, u"A&B", -1, &r, DT_RIGHT | DT_SINGLELINE), 5);
  const Rows p = Picture(t, 10);
  EXPECT_EQ(p[0], "......r.r.");
  // The '&' underlines B and nothing else.
  int underA = 0, underB = 0;
  // Rows 4 and 5 lie below the ascent, so the glyph boxes cannot be mistaken for an underline.
  for (int y = 4; y < 6; ++y) underA += p[y][6] == 'r', underB += p[y][8] == 'r';
  EXPECT_EQ(underA, 0);
  EXPECT_GT(underB, 0);

  // Each word is 4 wide, so the two break into two lines of 5, and the empty height grows to 10.
  RECT calc{0, 0, 4, 0};
  TextCanvas m(4, 4);
  EXPECT_EQ(DrawText(m.dc, u"AB CD", -1, &calc, DT_WORDBREAK | DT_CALCRECT), 10);
  EXPECT_EQ(calc, (RECT{0, 0, 4, 10}));
  EXPECT_EQ(Picture(m, 4)[0], "....");  // measured only
  EXPECT_EQ(DrawText(m.dc, u"x", 1, nullptr, 0), 0);
}

TEST(GdiTextDc, AntialiasedOnColourThresholdOnMonochrome) {
  // The same DejaVu text in black on white: 24 bits blends the coverage, 1 bit sets the pixels that are
  // at least half covered.
  TestBitmap grey(40, 16, 24);
  grey.Fill(0xFFFFFF);
  MonoBitmap mono(std::vector<const char*>(16, "1111111111111111111111111111111111111111"));
  HFONT font = MakeFont(u"Tahoma", -12);
  int partial = 0, set = 0;
  // Both surfaces get identical calls, so a difference can come only from their depth.
  for (HDC dc : {grey.dc, mono.dc}) {
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 1, 1, u"Wg&", 3);
    SelectObject(dc, old);
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 40; ++x) {
      // Black on white makes each channel 255 minus the coverage, so one channel is enough:
      // coverage 128 gives 127 and must be black on the mono surface, 127 gives 128 and must stay
      // white.
      const int value = GetRValue(GetPixel(grey.dc, x, y));
      partial += value > 0 && value < 255;
      const bool black = GetPixel(mono.dc, x, y) == RGB(0, 0, 0);
      set += black;
      EXPECT_EQ(black, value <= 127) << x << "," << y << " " << value;
    }
  // These floors keep the comparison above from passing on blank surfaces.
  EXPECT_GT(partial, 10);
  EXPECT_GT(set, 20);
  // Without antialiasing there are no partial pixels.
  HFONT sharp = MakeFont(u"Tahoma", -12, 0, NONANTIALIASED_QUALITY);
  grey.Fill(0xFFFFFF);
  SelectObject(grey.dc, sharp);
  SetTextColor(grey.dc, RGB(0, 0, 0));
  SetBkMode(grey.dc, TRANSPARENT);
  TextOut(grey.dc, 1, 1, u"Wg&", 3);
  partial = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 40; ++x) partial += grey.Raw(x, y) != 0 && grey.Raw(x, y) != 0xFFFFFF;
  EXPECT_EQ(partial, 0);
  // Another font must be selected before the delete, since the DC lives on to the end of the test.
  SelectObject(grey.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(sharp);
  DeleteObject(font);
}

}  // namespace platform_gdi_text_dc_test
