// The skin's resource cache: ids and names, replacing, bitmap-font strips, fonts and rescaling.
#include "skin/ui_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/device/device.h"
#include "platform/gdi/gdi.h"

namespace orv::skin_ui_cache_test {
namespace {

namespace gdi = plat::gdi;

constexpr gdi::COLORREF kBlack = 0x000000;
constexpr gdi::COLORREF kWhite = 0xFFFFFF;

// A screen-compatible bitmap painted pixel by pixel.
gdi::HBITMAP MakeBitmap(int width, int height, const std::function<gdi::COLORREF(int x, int y)>& colour) {
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, width, height);
  gdi::ReleaseDC(nullptr, screen);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ previous = gdi::SelectObject(dc, bitmap);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) gdi::SetPixel(dc, x, y, colour(x, y));
  }
  // The bitmap has to leave the DC before the DC is deleted; a bitmap still selected into a DC can
  // be neither deleted nor selected into another one.
  gdi::SelectObject(dc, previous);
  gdi::DeleteDC(dc);
  return bitmap;
}

gdi::HBITMAP Plain(int width, int height) {
  return MakeBitmap(width, height, [](int, int) { return kBlack; });
}

// GetObject returns the number of bytes it filled in, so the check also fails for a handle that no
// longer names a bitmap.
gdi::BITMAP SizeOf(gdi::HBITMAP bitmap) {
  gdi::BITMAP info;
  EXPECT_EQ(gdi::GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  return info;
}

// Copies a raw glyph table into a vector so that a whole table is compared at once. The table must
// hold at least `count` values.
std::vector<int32_t> Table(const int32_t* values, size_t count) { return {values, values + count}; }

// The cache is one process-wide instance, so each test releases it at the end and the next one
// starts empty. cache_ is only borrowed: a test that calls Release itself must fetch the instance
// again before using it.
class UICacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi::ConfigureScreen(240, 320, 16);
    cache_ = UICache::Instance();
  }
  void TearDown() override { UICache::Release(); }
  UICache* cache_ = nullptr;
};

TEST_F(UICacheTest, OneInstanceUntilReleasedThenAFreshOne) {
  EXPECT_EQ(UICache::Instance(), cache_);
  gdi::HBITMAP b = Plain(4, 4);
  cache_->AddBitmap(&b, 1, u"a.bmp");
  UICache::Release();
  cache_ = UICache::Instance();
  EXPECT_EQ(cache_->GetBitmap(1), nullptr);
  EXPECT_EQ(cache_->FindNamedBitmap(u"a.bmp"), nullptr);
}

TEST_F(UICacheTest, IdsKeepTheirFirstBitmapAndNamesShareOneHandle) {
  gdi::HBITMAP first = Plain(4, 4);
  // AddBitmap takes the handle by address because it may swap it for one already cached, as the
  // third call below shows.
  cache_->AddBitmap(&first, 7, u"skin/a.bmp");
  gdi::HBITMAP second = Plain(4, 4);
  cache_->AddBitmap(&second, 7, u"skin/b.bmp");
  EXPECT_EQ(cache_->GetBitmap(7), first);
  EXPECT_EQ(cache_->FindNamedBitmap(u"skin/b.bmp"), second);  // cached by name all the same

  // The same file again: the new handle is dropped and the cached one handed back.
  gdi::HBITMAP again = Plain(4, 4);
  cache_->AddBitmap(&again, 8, u"skin/a.bmp");
  EXPECT_EQ(again, first);
  EXPECT_EQ(cache_->GetBitmap(8), first);

  // Negative ids are positions in the order of adding, while that flag is on.
  EXPECT_EQ(cache_->GetBitmap(-1), first);
  EXPECT_EQ(cache_->GetBitmap(-2), first);  // id 8, the second entry (the second id 7 was not added)
  EXPECT_EQ(cache_->GetBitmap(-3), nullptr);
  cache_->SetNegativeIds(false);
  EXPECT_EQ(cache_->GetBitmap(-1), nullptr);

  std::u16string name;
  // Named entries are counted from 0 in the order of adding: a.bmp is 0 and b.bmp is 1. Adding
  // a.bmp again under id 8 made no third entry, so position 2 is past the end.
  EXPECT_EQ(cache_->GetNamedBitmap(1, &name), second);
  EXPECT_EQ(name, u"skin/b.bmp");
  EXPECT_EQ(cache_->GetNamedBitmap(2, &name), nullptr);
  EXPECT_EQ(cache_->FindNamedBitmap(u""), nullptr);
}

TEST_F(UICacheTest, ReplacingABitmapReachesEveryListAndLeavesNoDeletedHandle) {
  gdi::HBITMAP a = Plain(4, 4);
  cache_->AddBitmap(&a, 1, u"a.bmp");
  gdi::HBITMAP mask = a;
  // The mask goes in under the same name with the same handle, so one bitmap now sits in three
  // places: the name, bitmap 1 and mask 2. Replacing it must reach all three, since the old handle
  // is deleted.
  cache_->AddMask(&mask, 2, u"a.bmp");
  EXPECT_EQ(mask, a);
  gdi::HBITMAP unnamed = Plain(4, 4);
  cache_->AddMask(&unnamed, 3, u"");

  gdi::HBITMAP replacement = Plain(6, 6);
  EXPECT_EQ(cache_->ReplaceBitmap(u"a.bmp", a, replacement), 3);  // the name, the bitmap and the mask
  EXPECT_EQ(cache_->GetBitmap(1), replacement);
  EXPECT_EQ(cache_->GetMask(2), replacement);
  EXPECT_EQ(cache_->FindNamedBitmap(u"a.bmp"), replacement);
  EXPECT_EQ(gdi::GetObjectType(a), 0u);  // deleted

  // Without an old handle, the unnamed entries are replaced and the masks holding them follow.
  gdi::HBITMAP other = Plain(2, 2);
  EXPECT_EQ(cache_->ReplaceBitmap(u"", nullptr, other), 2);
  EXPECT_EQ(cache_->GetMask(3), other);
}

// One strip to build and the tables expected from it. `runs` are lengths in pixels, and the size
// of `widths` decides how many entries of both tables are compared.
struct StripCase {
  const char* what;
  int32_t glyphWidth;
  int32_t glyphHeight;
  int32_t charset;
  int32_t rotation;
  int length;
  std::vector<int> runs;  // marker runs along the strip (empty: no marker row)
  std::vector<int32_t> widths;
  std::vector<int32_t> offsets;
  gdi::COLORREF text;
};

// A strip of white glyph pixels on black, `length` long and glyphHeight (+1 for a marker row) thick,
// lying along x (rotation 0) or along y.
gdi::HBITMAP MakeStrip(const StripCase& c) {
  const int thick = c.glyphHeight + (c.runs.empty() ? 0 : 1);
  // Runs alternate red and white, starting with red. With {3, 5, 6}, pixels 0 to 2 are red, 3 to 7
  // white and 8 to 13 red; anything beyond the last run takes the next colour in turn.
  auto markerColour = [&](int t) {
    int at = 0;
    for (size_t i = 0; i < c.runs.size(); ++i) {
      at += c.runs[i];
      if (t < at) return i % 2 ? kWhite : 0x0000FFu;
    }
    return c.runs.size() % 2 ? kWhite : 0x0000FFu;
  };
  auto pixel = [&](int along, int across) -> gdi::COLORREF {
    // The marker line lies just past the glyphs, at across == glyphHeight. At 270 degrees it is
    // mirrored: in a strip 14 long, position 13 carries the first run's first pixel.
    if (across == c.glyphHeight) return markerColour(c.rotation == 270 ? c.length - 1 - along : along);
    // glyph cells of the first ten characters: the blank is black, glyphs have a white dot per cell
    return along % 7 == 3 ? kWhite : kBlack;
  };
  // Both turned cases swap the axes, so `along` becomes y and the marker line becomes the
  // rightmost column.
  if (c.rotation == 0) return MakeBitmap(c.length, thick, [&](int x, int y) { return pixel(x, y); });
  return MakeBitmap(thick, c.length, [&](int x, int y) { return pixel(y, x); });
}

// With a fixed width of 5, glyph i starts at 5 * i, and 69 glyphs fill the 345 pixels. In the
// proportional cases the runs 3, 5, 6 give the widths and their running sum 0, 3, 8 the offsets;
// glyphs without a run repeat the last width and offset. At 270 degrees the offsets count down
// from the last pixel: 13, 13 - 3 = 10, 13 - 8 = 5.
TEST_F(UICacheTest, AlphabetStripsAreMeasured) {
  std::vector<int32_t> fives(69), fiveOffsets(69);
  for (int i = 0; i < 69; ++i) fives[i] = 5, fiveOffsets[i] = 5 * i;
  const std::vector<int32_t> zeros13(13, 0);
  const StripCase cases[] = {
      {"fixed width, charset 0", 5, 8, 0, 0, 345, {}, fives, fiveOffsets, 0},
      {"width 0: no tables but the colour", 0, 8, 2, 0, 91, {}, zeros13, zeros13, kWhite},
      {"no marker row: the negative width stays", -1, 8, 2, 0, 91, {}, std::vector<int32_t>(13, -1), zeros13, kWhite},
      {"proportional",
       -1,
       8,
       2,
       0,
       14,
       {3, 5, 6},
       {3, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
       {0, 3, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
       kWhite},
      {"proportional, turned 90",
       -1,
       8,
       2,
       90,
       14,
       {3, 5, 6},
       {3, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
       {0, 3, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
       kWhite},
      {"proportional, turned 270: read from the far end",
       -1,
       8,
       2,
       270,
       14,
       {3, 5, 6},
       {3, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
       {13, 10, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
       kWhite},
  };
  // Each case gets its own id, because all the strips go into the same cache.
  int32_t id = 10;
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.what);
    gdi::HBITMAP strip = MakeStrip(c);
    ASSERT_TRUE(cache_->AddAlphabet(&strip, id, c.glyphWidth, c.glyphHeight, c.charset, c.rotation, u""));
    const size_t n = c.widths.size();
    EXPECT_EQ(Table(cache_->GetGlyphWidths(id), n), c.widths);
    EXPECT_EQ(Table(cache_->GetGlyphOffsets(id), n), c.offsets);
    EXPECT_EQ(cache_->GetTextColour(id), c.text);
    EXPECT_EQ(cache_->GetAlphabetCharset(id), c.charset);
    EXPECT_EQ(cache_->GetAlphabetRotation(id), c.rotation);
    EXPECT_EQ(cache_->GetAlphabetBitmap(id), strip);
    EXPECT_EQ(cache_->GetAlphabetBitmap(-id), strip);  // a negative alphabet id names the id itself
    ++id;
  }
  // An id that was never added still yields a readable table of 256 zeros, not a null pointer.
  EXPECT_EQ(Table(cache_->GetGlyphWidths(99), 256), std::vector<int32_t>(256, 0));
  EXPECT_EQ(cache_->GetAlphabetCharset(99), 0);
}

// A refusal has to come before anything is stored: neither the bitmap list nor the alphabet list
// may know id 1 afterwards. DeleteObject succeeding shows that the handle is still alive and left
// for the caller to free.
TEST_F(UICacheTest, AnUnknownCharacterSetIsRefusedAndTheBitmapStaysTheCallers) {
  for (int32_t charset : {-1, 4, 1000}) {
    gdi::HBITMAP strip = Plain(100, 8);
    EXPECT_FALSE(cache_->AddAlphabet(&strip, 1, 5, 8, charset, 0, u"font.bmp"));
    EXPECT_EQ(cache_->GetBitmap(1), nullptr);
    EXPECT_EQ(cache_->FindAlphabetIndex(1), -1);
    EXPECT_TRUE(gdi::DeleteObject(strip));
  }
  EXPECT_EQ(AlphabetCharacters(1).size(), 95u);
  // Z sits at index 26 with the lower-case letters straight after it. A character's index here is
  // its glyph's place in the strip, so the order matters as much as the count.
  EXPECT_EQ(AlphabetCharacters(1).substr(26, 3), u"Zab");
  EXPECT_EQ(AlphabetCharacters(3), u" 0123456789-:'\"");
}

TEST_F(UICacheTest, FontsAreMadeOnceWithTheirSizeAndAngle) {
  // The expected heights below hold only at this resolution.
  ASSERT_EQ(plat::device::Dpi(), 96);
  cache_->AddFont(1, u"Tahoma", -8, 700, 90, 0x123456);
  cache_->AddFont(1, u"Other", 20, 400, 0, 0);  // the id exists: ignored
  cache_->AddFont(2, std::u16string(40, u'x'), 12, 400, 0, 0x00FF00);
  cache_->AddFont(-3, u"Tahoma", 12, 400, 0, 0);

  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  const gdi::LOGFONT one = cache_->MakeLogFont(dc, cache_->FindFontIndex(1));
  // A negative size is in points: 8 * 96 / 72 = 10.67, rounded to 11 and kept negative, which in
  // GDI asks for character height rather than cell height.
  EXPECT_EQ(one.lfHeight, -11);
  EXPECT_EQ(one.lfWeight, 700);
  // GDI counts tenths of a degree counter-clockwise, while the skin's 90 turns clockwise: (360 -
  // 90) * 10 = 2700.
  EXPECT_EQ(one.lfEscapement, 2700);
  EXPECT_EQ(one.lfOrientation, 2700);
  EXPECT_EQ(std::u16string(one.lfFaceName), u"Tahoma");
  const gdi::LOGFONT two = cache_->MakeLogFont(dc, cache_->FindFontIndex(2));
  // The face name field has room for 32 characters including the terminator, so 31 of the 40
  // remain.
  EXPECT_EQ(std::u16string(two.lfFaceName), std::u16string(31, u'x'));  // cut to the record
  EXPECT_EQ(two.lfHeight, 12);
  EXPECT_EQ(two.lfEscapement, 0);

  gdi::HFONT font = cache_->GetFont(dc, 1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(cache_->GetFont(dc, 1), font);
  // The font added as -3 cannot be found under 3 or under -3.
  EXPECT_EQ(cache_->GetFont(dc, 3), nullptr);
  EXPECT_FALSE(cache_->HasFont(-3));
  EXPECT_EQ(cache_->GetTextColour(2), 0x00FF00u);

  cache_->ScaleBitmaps(2, 2, 1);
  EXPECT_EQ(cache_->MakeLogFont(dc, cache_->FindFontIndex(1)).lfHeight, -11);  // point sizes stay
  // A positive size is in pixels and follows the scale: 12 * 2 / 1 = 24.
  EXPECT_EQ(cache_->MakeLogFont(dc, cache_->FindFontIndex(2)).lfHeight, 24);
  gdi::DeleteDC(dc);
}

// Id 5 is neither a font nor an alphabet. The answer is 0 while the cache is empty, and the colour
// measured from the first strip once there is one.
TEST_F(UICacheTest, TextColourFallsBackToTheFirstAlphabet) {
  EXPECT_EQ(cache_->GetTextColour(5), 0u);
  StripCase c{"", 0, 8, 2, 0, 91, {}, {}, {}, 0};
  gdi::HBITMAP strip = MakeStrip(c);
  ASSERT_TRUE(cache_->AddAlphabet(&strip, 4, 0, 8, 2, 0, u""));
  EXPECT_EQ(cache_->GetTextColour(5), kWhite);
}

TEST_F(UICacheTest, ScalingRedrawsEveryBitmapOnceAndScalesTheGlyphTables) {
  gdi::HBITMAP colour = Plain(10, 6);
  cache_->AddBitmap(&colour, 1, u"a.bmp");
  // One bit per pixel: scaling must keep the mask monochrome instead of making it
  // screen-compatible.
  gdi::HBITMAP mono = gdi::CreateBitmap(8, 4, 1, 1, nullptr);
  cache_->AddMask(&mono, 1, u"m.bmp");
  gdi::HBITMAP strip = Plain(345, 8);
  ASSERT_TRUE(cache_->AddAlphabet(&strip, 2, 5, 8, 0, 0, u"font.bmp"));
  gdi::HBITMAP tiny = Plain(1, 1);
  cache_->AddBitmap(&tiny, 3, u"tiny.bmp");

  // 3/2 across and 2/2 down, so widths change and heights stay.
  cache_->ScaleBitmaps(3, 2, 2);
  const gdi::BITMAP scaled = SizeOf(cache_->GetBitmap(1));
  EXPECT_EQ(scaled.bmWidth, 15);
  EXPECT_EQ(scaled.bmHeight, 6);
  // The id and the name shared one handle, so they must share the new one too; scaling each list
  // by itself would draw the bitmap twice or leave one list with a dead handle.
  EXPECT_EQ(cache_->FindNamedBitmap(u"a.bmp"), cache_->GetBitmap(1));
  const gdi::BITMAP mask = SizeOf(cache_->GetMask(1));
  EXPECT_EQ(mask.bmWidth, 12);
  EXPECT_EQ(mask.bmBitsPixel, 1);
  EXPECT_EQ(SizeOf(cache_->GetBitmap(3)).bmWidth, 1);  // 1 x 1 scaled by 3/2 across is 1 again
  EXPECT_EQ(cache_->GetGlyphWidths(2)[0], 7);          // 5 * 3 / 2
  // Offsets are scaled from their own old values, not summed from the scaled widths, which would
  // give 7 + 7 = 14.
  EXPECT_EQ(cache_->GetGlyphOffsets(2)[2], 15);        // 10 * 3 / 2
  // 345 * 3 / 2 = 517.5, cut to 517.
  EXPECT_EQ(SizeOf(cache_->GetAlphabetBitmap(2)).bmWidth, 517);

  // A zero numerator must leave everything as it was, not shrink the bitmaps to nothing.
  cache_->ScaleBitmaps(0, 1, 1);  // nothing
  EXPECT_EQ(SizeOf(cache_->GetBitmap(1)).bmWidth, 15);
}

}  // namespace
}  // namespace orv::skin_ui_cache_test
