// Raster operations on tiny surfaces against pixels computed by hand.
#include <gtest/gtest.h>

#include <optional>

#include "gdi_test_support.h"

namespace platform_gdi_raster_test {

using namespace gdi_test;

namespace {

void SetRow(TestBitmap& b, int y, std::initializer_list<uint32_t> values) {
  int x = 0;
  for (uint32_t v : values) b.SetRaw(x++, y, v);
}
std::vector<uint32_t> Row(const TestBitmap& b, int y, int width) { return b.Pixels(width)[y]; }

}  // namespace

TEST(GdiRaster, ColourConversionsBetweenFormats) {
  // 24-bit source pixels copied into 16-bit surfaces: 5-6-5 truncates, 5-5-5 and other masks follow theirs.
  struct Case {
    COLORREF color;
    Masks masks;
    uint32_t expected;
  };
  const Case cases[] = {
      {RGB(255, 255, 255), k565, 0xFFFF},
      {RGB(7, 3, 7), k565, 0x0000},
      {RGB(8, 4, 8), k565, 0x0821},
      {RGB(0x84, 0x82, 0x10), k565, 0x8402},
      {RGB(255, 0, 0), Masks{}, 0x7C00},                        // BI_RGB 16 bits is 5-5-5
      {RGB(255, 0, 0), Masks{0x001F, 0x07E0, 0xF800}, 0x001F},  // blue in the high bits
  };
  for (const Case& c : cases) {
    TestBitmap src(1, 1, 24), dst(1, 1, 16, c.masks);
    src.SetRaw(0, 0, (GetRValue(c.color) << 16) | (GetGValue(c.color) << 8) | GetBValue(c.color));
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Raw(0, 0), c.expected) << std::hex << c.color;
  }
  // 16 to 24 bits widens by repeating the top bits.
  TestBitmap s16(2, 1, 16, k565), d24(2, 1, 24);
  SetRow(s16, 0, {0xF800, 0x8410});
  BitBlt(d24.dc, 0, 0, 2, 1, s16.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(Row(d24, 0, 2), (std::vector<uint32_t>{0xFF0000, 0x848284}));
  EXPECT_EQ(GetPixel(s16.dc, 1, 0), RGB(132, 130, 132));
  // Bottom-up and top-down rows address the same picture.
  TestBitmap up(1, 2, 16, k565, true);
  SetRow(up, 0, {0x1111});
  SetRow(up, 1, {0x2222});
  TestBitmap down(1, 2, 16, k565);
  BitBlt(down.dc, 0, 0, 1, 2, up.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(down.Raw(0, 0), 0x1111u);
  EXPECT_EQ(down.Raw(0, 1), 0x2222u);
  EXPECT_EQ(static_cast<uint8_t*>(up.bits)[0], 0x22);  // memory starts with the bottom row
}

TEST(GdiRaster, MonochromeConversions) {
  // Colour to mono: the pixels equal to the source DC's background colour (compared as the source
  // format stores it) become 1.
  TestBitmap colour(3, 1, 16, k565);
  SetRow(colour, 0, {0xFFFF, 0xF800, 0x001F});
  struct ToMono {
    COLORREF bk;
    const char* expected;
  };
  for (const ToMono& c : {ToMono{RGB(255, 0, 0), ".#."}, ToMono{RGB(250, 1, 2), ".#."},
                          ToMono{RGB(255, 255, 255), "#.."}, ToMono{RGB(1, 1, 1), "..."}}) {
    MonoBitmap mono({"111"});
    SetBkColor(colour.dc, c.bk);
    BitBlt(mono.dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(mono.Rows()[0], c.expected) << std::hex << c.bk;
  }
  // Mono to colour: 1 takes the destination's background colour, 0 its text colour.
  MonoBitmap mono({"10"});
  TestBitmap dst(2, 1, 16, k565);
  SetBkColor(dst.dc, RGB(0, 0, 255));
  SetTextColor(dst.dc, RGB(0, 255, 0));
  SetBkColor(mono.dc, RGB(255, 0, 0));  // the source DC's colours play no part
  BitBlt(dst.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(Row(dst, 0, 2), (std::vector<uint32_t>{0x001F, 0x07E0}));
  // Mono to mono copies bits.
  MonoBitmap copy({"00"});
  BitBlt(copy.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(copy.Rows()[0], "#.");
}

TEST(GdiRaster, RasterOperationsOnRawPixels) {
  // D = 0x0F0F, S = 0x00FF, P = 0x3333 (a solid brush whose 5-6-5 value is 0x3333).
  struct Case {
    uint32_t rop;
    uint32_t expected;
  };
  const Case cases[] = {
      {SRCCOPY, 0x00FF},   {SRCPAINT, 0x0FFF},  {SRCAND, 0x000F},     {SRCINVERT, 0x0FF0}, {NOTSRCCOPY, 0xFF00},
      {PATCOPY, 0x3333},   {PATINVERT, 0x3C3C}, {DSTINVERT, 0xF0F0},  {BLACKNESS, 0x0000}, {WHITENESS, 0xFFFF},
      {MERGECOPY, 0x0033}, {SRCERASE, 0x00F0},  {0x00E20746, 0x0F33},  // DSPDxax through the general table
  };
  TestBitmap src(1, 1, 16, k565);
  src.SetRaw(0, 0, 0x00FF);
  for (const Case& c : cases) {
    TestBitmap dst(1, 1, 16, k565);
    dst.SetRaw(0, 0, 0x0F0F);
    HBRUSH brush = CreateSolidBrush(RGB(48, 100, 152));
    HGDIOBJ old = SelectObject(dst.dc, brush);
    EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
    EXPECT_EQ(dst.Raw(0, 0), c.expected) << std::hex << c.rop;
    SelectObject(dst.dc, old);
    DeleteObject(brush);
  }
  // PatBlt takes only operations without a source.
  TestBitmap dst(2, 1, 16, k565);
  SetRow(dst, 0, {0x1234, 0x0000});
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 2, 1, SRCCOPY));
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 2, 1, PATINVERT));
  EXPECT_EQ(Row(dst, 0, 2), (std::vector<uint32_t>{0xEDCB, 0xFFFF}));
}

TEST(GdiRaster, MaskBltCopiesWhereTheMaskIsClear) {
  TestBitmap src(4, 2, 16, k565), dst(4, 2, 16, k565);
  SetRow(src, 0, {0xA, 0xB, 0xC, 0xD});
  SetRow(src, 1, {0xE, 0xF, 0x10, 0x11});
  SetRow(dst, 0, {1, 2, 3, 4});
  SetRow(dst, 1, {5, 6, 7, 8});
  MonoBitmap mask({"00101", "01100"});
  // Mask read from (1, 0): rows "0101" and "1100"; bit 1 keeps the destination.
  ASSERT_TRUE(MaskBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, mask.bitmap, 1, 0, 0xCCAA0029));
  EXPECT_EQ(dst.Pixels(4), (std::vector<std::vector<uint32_t>>{{0xA, 2, 0xC, 4}, {5, 6, 0x10, 0x11}}));
  // Without a mask it is a plain blit with the foreground operation; a colour mask is refused.
  EXPECT_TRUE(MaskBlt(dst.dc, 0, 0, 1, 1, src.dc, 3, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.Raw(0, 0), 0x11u);
  EXPECT_FALSE(MaskBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, src.bitmap, 0, 0, 0xCCAA0029));
}

TEST(GdiRaster, StretchNearestAndMirrored) {
  TestBitmap src(4, 2, 16, k565);
  SetRow(src, 0, {1, 2, 3, 4});
  SetRow(src, 1, {5, 6, 7, 8});
  struct Case {
    int x, y, w, h, sx, sy, sw, sh;
    std::vector<std::vector<uint32_t>> expected;  // 4 x 2
  };
  const Case cases[] = {
      {0, 0, 4, 2, 0, 0, 2, 1, {{1, 1, 2, 2}, {1, 1, 2, 2}}},   // 2x both ways
      {4, 0, -4, 2, 0, 0, 4, 2, {{4, 3, 2, 1}, {8, 7, 6, 5}}},  // mirrored: [x + w, x)
      {0, 2, 4, -2, 0, 0, 4, 2, {{5, 6, 7, 8}, {1, 2, 3, 4}}},  // upside down
      {0, 0, 4, 2, 4, 0, -4, 2, {{4, 3, 2, 1}, {8, 7, 6, 5}}},  // negative source extent mirrors too
      {0, 0, 2, 1, 0, 0, 4, 2, {{1, 3, 0, 0}, {0, 0, 0, 0}}},   // shrinking keeps the first of each run
  };
  for (const Case& c : cases) {
    TestBitmap dst(4, 2, 16, k565);
    ASSERT_TRUE(StretchBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    EXPECT_EQ(dst.Pixels(4), c.expected) << c.x << "," << c.w << " from " << c.sw;
  }
  // Monochrome stretches and mirrors as well.
  MonoBitmap m({"10"}), out({"0000"});
  StretchBlt(out.dc, 4, 0, -4, 1, m.dc, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(out.Rows()[0], "..##");
}

TEST(GdiRaster, TransparentImageLeavesOutTheKeyColour) {
  TestBitmap src(2, 1, 24), dst(4, 1, 16, k565);
  SetRow(src, 0, {0xFF00FF, 0x00FF00});
  dst.Fill(0x1234);
  ASSERT_TRUE(TransparentImage(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
  EXPECT_EQ(Row(dst, 0, 4), (std::vector<uint32_t>{0x1234, 0x1234, 0x07E0, 0x07E0}));
  // Between 16-bit surfaces, mirrored.
  TestBitmap src16(2, 1, 16, k565);
  SetRow(src16, 0, {0xF81F, 0x07E0});
  dst.Fill(0x1234);
  ASSERT_TRUE(TransparentImage(dst.dc, 0, 0, 4, 1, src16.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
  EXPECT_EQ(Row(dst, 0, 4), (std::vector<uint32_t>{0x1234, 0x1234, 0x07E0, 0x07E0}));
  EXPECT_FALSE(TransparentImage(dst.dc, 4, 0, -4, 1, src16.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
}

TEST(GdiRaster, OverlappingSelfBlits) {
  struct Case {
    int x, y, sx, sy;
    std::vector<std::vector<uint32_t>> expected;
  };
  const Case cases[] = {
      {1, 0, 0, 0, {{1, 1, 2, 3}, {5, 5, 6, 7}, {9, 9, 10, 11}}},      // right
      {0, 0, 1, 0, {{2, 3, 4, 4}, {6, 7, 8, 8}, {10, 11, 12, 12}}},    // left
      {0, 1, 0, 0, {{1, 2, 3, 4}, {1, 2, 3, 4}, {5, 6, 7, 8}}},        // down
      {0, 0, 0, 1, {{5, 6, 7, 8}, {9, 10, 11, 12}, {9, 10, 11, 12}}},  // up
  };
  for (const Case& c : cases) {
    TestBitmap b(4, 3, 16, k565);
    SetRow(b, 0, {1, 2, 3, 4});
    SetRow(b, 1, {5, 6, 7, 8});
    SetRow(b, 2, {9, 10, 11, 12});
    // Copy the whole picture by the offset; what falls outside is cut.
    BitBlt(b.dc, c.x, c.y, 4, 3, b.dc, c.sx, c.sy, SRCCOPY);
    EXPECT_EQ(b.Pixels(4), c.expected) << c.x << c.y << c.sx << c.sy;
  }
}

TEST(GdiRaster, ScrollDCMovesClipsAndReportsTheUncoveredPart) {
  struct Case {
    int dy;
    RECT scroll;
    std::optional<RECT> clip;
    std::vector<uint32_t> column;  // column 0 after the scroll
    RECT update;
    const char* updatedRows;  // '#' where the update region holds the row
  };
  const Case cases[] = {
      {-1, {0, 0, 4, 4}, RECT{0, 0, 4, 4}, {1, 2, 3, 3}, {0, 3, 4, 4}, "...#"},
      {2, {0, 0, 4, 4}, std::nullopt, {0, 1, 0, 1}, {0, 0, 4, 2}, "##.."},
      {-1, {0, 0, 4, 4}, RECT{0, 0, 4, 2}, {1, 2, 2, 3}, {0, 0, 0, 0}, "...."},  // only the clip changes
      // The scroll area alone moves: the row it left and the row nothing moved into are both uncovered.
      {-1, {0, 2, 4, 4}, RECT{0, 0, 4, 4}, {0, 2, 3, 3}, {0, 0, 4, 4}, "#..#"},
  };
  for (const Case& c : cases) {
    TestBitmap b(4, 4, 16, k565);
    for (int y = 0; y < 4; ++y) SetRow(b, y, {static_cast<uint32_t>(y), 9, 9, 9});
    RECT update{-1, -1, -1, -1};
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_TRUE(ScrollDC(b.dc, 0, c.dy, &c.scroll, c.clip ? &*c.clip : nullptr, region, &update));
    std::vector<uint32_t> column;
    for (int y = 0; y < 4; ++y) column.push_back(b.Raw(0, y));
    EXPECT_EQ(column, c.column) << c.dy;
    EXPECT_EQ(update, c.update) << c.dy;
    RECT box;
    GetRgnBox(region, &box);
    EXPECT_EQ(box, c.update);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(PtInRegion(region, 2, y), c.updatedRows[y] == '#') << c.dy << " row " << y;
    DeleteObject(region);
  }
}

TEST(GdiRaster, PatternBrushesFollowTheBrushOrigin) {
  MonoBitmap pattern({"10"});
  HBRUSH brush = CreatePatternBrush(pattern.bitmap);
  struct Case {
    int originX;
    std::vector<uint32_t> expected;
  };
  for (const Case& c :
       {Case{0, {0xFFFF, 0, 0xFFFF, 0}}, Case{1, {0, 0xFFFF, 0, 0xFFFF}}, Case{-1, {0, 0xFFFF, 0, 0xFFFF}}}) {
    TestBitmap dst(4, 1, 16, k565);
    SetTextColor(dst.dc, RGB(0, 0, 0));
    SetBkColor(dst.dc, RGB(255, 255, 255));
    SetBrushOrgEx(dst.dc, c.originX, 0, nullptr);
    SelectObject(dst.dc, brush);
    PatBlt(dst.dc, 0, 0, 4, 1, PATCOPY);
    EXPECT_EQ(Row(dst, 0, 4), c.expected) << c.originX;
    SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  }
  // A colour pattern keeps its colours; the viewport origin does not move the pattern.
  TestBitmap tile(2, 1, 24);
  SetRow(tile, 0, {0xFF0000, 0x0000FF});
  HBRUSH colour = CreatePatternBrush(tile.bitmap);
  TestBitmap dst(4, 1, 16, k565);
  SetViewportOrgEx(dst.dc, 1, 0, nullptr);
  SelectObject(dst.dc, colour);
  PatBlt(dst.dc, -1, 0, 4, 1, PATCOPY);
  EXPECT_EQ(Row(dst, 0, 4), (std::vector<uint32_t>{0xF800, 0x001F, 0xF800, 0x001F}));
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(colour);
  DeleteObject(brush);
}

TEST(GdiRaster, PaletteSectionsResolveThroughTheSelectedPalette) {
  TestBitmap section(3, 1, 8, Masks{}, false, {0, 1, 2}, DIB_PAL_COLORS);
  SetRow(section, 0, {0, 1, 2});
  TestBitmap out(3, 1, 16, k565);
  // Without a palette of its own the DC has the default one.
  BitBlt(out.dc, 0, 0, 3, 1, section.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(Row(out, 0, 3), (std::vector<uint32_t>{0x0000, 0x8000, 0x0400}));

  std::vector<uint8_t> storage(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(storage.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  lp->palPalEntry[0] = {255, 0, 0, 0};
  (&lp->palPalEntry[0])[1] = {0, 255, 0, 0};
  (&lp->palPalEntry[0])[2] = {250, 250, 250, 0};
  HPALETTE palette = CreatePalette(lp);
  HPALETTE old = SelectPalette(section.dc, palette, false);
  EXPECT_NE(old, nullptr);
  EXPECT_EQ(RealizePalette(section.dc), 3u);
  BitBlt(out.dc, 0, 0, 3, 1, section.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(Row(out, 0, 3), (std::vector<uint32_t>{0xF800, 0x07E0, 0xFFDF}));
  // Drawing white into the section picks the brightest entry.
  RECT all{0, 0, 3, 1};
  FillRect(section.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(Row(section, 0, 3), (std::vector<uint32_t>{2, 2, 2}));
  EXPECT_EQ(SelectPalette(section.dc, old, false), palette);
  DeleteObject(palette);
}

TEST(GdiRaster, BlitsStayInsideBothSurfaces) {
  TestBitmap src(2, 2, 16, k565), dst(3, 3, 16, k565);
  src.Fill(0x1111);
  dst.Fill(0x2222);
  // Source partly outside: only the part that exists is copied; far outside draws nothing.
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 3, 3, src.dc, -1, -1, SRCCOPY));
  EXPECT_EQ(dst.Pixels(3), (std::vector<std::vector<uint32_t>>{
                               {0x2222, 0x2222, 0x2222}, {0x2222, 0x1111, 0x1111}, {0x2222, 0x1111, 0x1111}}));
  EXPECT_TRUE(BitBlt(dst.dc, -100, 50, 1000, 1000, src.dc, 5000, -5000, SRCCOPY));
  EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, 3, 3, src.dc, 1, 1, 4, 4, SRCCOPY));
  EXPECT_EQ(dst.Raw(0, 0), 0x1111u);
  EXPECT_FALSE(BitBlt(nullptr, 0, 0, 1, 1, src.dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
}

TEST(GdiRaster, GradientFillRectangles) {
  TRIVERTEX v[2];
  v[0] = {0, 0, 0x0000, 0x0000, 0x0000, 0x0000};
  v[1] = {4, 4, 0xFF00, 0x8000, 0x0000, 0xFF00};
  GRADIENT_RECT r{0, 1};
  TestBitmap h(4, 1, 24);
  ASSERT_TRUE(GradientFill(h.dc, v, 2, &r, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(Row(h, 0, 4), (std::vector<uint32_t>{0x000000, 0x3F2000, 0x7F4000, 0xBF6000}));
  // Vertical, with the vertices given the other way round, onto 32 bits (alpha follows the vertices).
  GRADIENT_RECT flipped{1, 0};
  TestBitmap vert(1, 4, 32);
  ASSERT_TRUE(GradientFill(vert.dc, v, 2, &flipped, 1, GRADIENT_FILL_RECT_V));
  EXPECT_EQ(vert.Raw(0, 0), 0x00000000u);
  EXPECT_EQ(vert.Raw(0, 2), 0x7F7F4000u);
  EXPECT_FALSE(GradientFill(h.dc, v, 2, &r, 1, GRADIENT_FILL_TRIANGLE));
  GRADIENT_RECT bad{0, 2};
  EXPECT_FALSE(GradientFill(h.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
}

TEST(GdiRaster, AlphaBlendConstantAndPerPixel) {
  TestBitmap dst(2, 1, 24), src(2, 1, 32);
  SetRow(dst, 0, {0x000000, 0xFFFFFF});
  SetRow(src, 0, {0xFFFFFFFF, 0x80800000});  // opaque white; half-covering premultiplied red
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0}));
  EXPECT_EQ(dst.Raw(0, 0), 0x808080u);
  ASSERT_TRUE(AlphaBlend(dst.dc, 1, 0, 1, 1, src.dc, 1, 0, 1, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
  EXPECT_EQ(dst.Raw(1, 0), 0xFF7F7Fu);
  // Per-pixel alpha needs a 32-bit source; sources outside their surface are refused.
  EXPECT_FALSE(AlphaBlend(src.dc, 0, 0, 1, 1, dst.dc, 0, 0, 1, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 1, 0, 2, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 255, 0}));
}

TEST(GdiRaster, OptionalCallsCanBeSwitchedOff) {
  for (const char* name : {"GradientFill", "AlphaBlend"}) {
    EXPECT_NE(GetDrawingProc(name), nullptr) << name;
    SetDrawingProcMissing(name, true);
    EXPECT_EQ(GetDrawingProc(name), nullptr) << name;
    SetDrawingProcMissing(name, false);
  }
  EXPECT_EQ(GetDrawingProc("TransparentBlt"), nullptr);
  auto fill = reinterpret_cast<GradientFillProc>(GetDrawingProc("GradientFill"));
  TestBitmap b(1, 1, 24);
  TRIVERTEX v[2] = {{0, 0, 0xFF00, 0, 0, 0}, {1, 1, 0xFF00, 0, 0, 0}};
  GRADIENT_RECT r{0, 1};
  EXPECT_TRUE(fill(b.dc, v, 2, &r, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(b.Raw(0, 0), 0xFF0000u);
}

}  // namespace platform_gdi_raster_test
