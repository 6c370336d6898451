// The font engine: metrics and extents of the built-in box face (exact) and of DejaVu (plausible), runs
// rendered into coverage masks at any escapement, and the glyph cache.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <tuple>

#include "platform/gdi/text/font.h"
#include "platform/text/utf.h"

namespace plat::gdi::text::platform_gdi_text_font_test {
namespace {

FontSpec Spec(std::u16string face, int height, int weight = 400) {
  FontSpec spec;
  spec.face = std::move(face);
  spec.height = height;
  spec.weight = weight;
  return spec;
}

// Everything a run delivered, with the masks copied.
struct Recorded {
  CoverageMask mask;
  std::vector<uint8_t> coverage;
  friend bool operator==(const Recorded& a, const Recorded& b) {
    return a.mask.x == b.mask.x && a.mask.y == b.mask.y && a.mask.width == b.mask.width &&
           a.mask.height == b.mask.height && a.coverage == b.coverage;
  }
};

struct RecordingSink : CoverageSink {
  void Mask(const CoverageMask& mask) override {
    Recorded r{mask, {}};
    for (int y = 0; y < mask.height; ++y) {
      const uint8_t* row = mask.coverage + static_cast<size_t>(y) * mask.pitch;
      r.coverage.insert(r.coverage.end(), row, row + mask.width);
    }
    r.mask.coverage = nullptr;
    masks.push_back(std::move(r));
  }
  void Fill(const TextRect& rect) override { fills.push_back(rect); }
  std::vector<Recorded> masks;
  std::vector<TextRect> fills;
};

// Centre of a mask's coverage, in screen coordinates.
std::pair<double, double> Centroid(const Recorded& r) {
  double sx = 0, sy = 0, total = 0;
  for (int y = 0; y < r.mask.height; ++y) {
    for (int x = 0; x < r.mask.width; ++x) {
      const double w = r.coverage[static_cast<size_t>(y) * r.mask.width + x];
      sx += w * (r.mask.x + x + 0.5);
      sy += w * (r.mask.y + y + 0.5);
      total += w;
    }
  }
  return {sx / total, sy / total};
}

TEST(FontMetrics, BoxFaceFollowsBothHeightConventions) {
  struct Case {
    int height;
    int tmHeight, ascent, descent, internalLeading, charWidth;
  };
  const Case cases[] = {
      {-8, 10, 8, 2, 2, 4},  // em 8
      {10, 10, 8, 2, 2, 4},  // the same font asked for by its cell
      {0, 15, 12, 3, 3, 6},  // the default em of 12
      {-12, 15, 12, 3, 3, 6},
      {16, 16, 13, 3, 3, 7},                 // a cell height is kept exactly
      {-100000, 1280, 1024, 256, 256, 512},  // clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const FontMetrics m = GetMetrics(*OpenFont(Spec(u"OrvantoTest", c.height)));
    EXPECT_EQ(m.tmHeight, c.tmHeight);
    EXPECT_EQ(m.tmAscent, c.ascent);
    EXPECT_EQ(m.tmDescent, c.descent);
    EXPECT_EQ(m.tmInternalLeading, c.internalLeading);
    EXPECT_EQ(m.tmExternalLeading, 0);
    EXPECT_EQ(m.tmAveCharWidth, c.charWidth);
    EXPECT_EQ(m.tmMaxCharWidth, c.charWidth);
  }
}

TEST(FontMetrics, StyleFieldsComeFromTheDescription) {
  FontSpec spec = Spec(u"orvantotest", -8, 0);
  spec.italic = spec.underline = true;
  FontMetrics m = GetMetrics(*OpenFont(spec));
  EXPECT_EQ(m.tmWeight, 400);
  EXPECT_NE(m.tmItalic, 0);
  EXPECT_NE(m.tmUnderlined, 0);
  EXPECT_EQ(m.tmStruckOut, 0);
  EXPECT_EQ(m.tmHeight, 10);  // the face name is matched without case

  spec.weight = 700;
  spec.italic = spec.underline = false;
  spec.strikeout = true;
  m = GetMetrics(*OpenFont(spec));
  EXPECT_EQ(m.tmWeight, 700);
  EXPECT_EQ(m.tmItalic, 0);
  EXPECT_EQ(m.tmUnderlined, 0);
  EXPECT_NE(m.tmStruckOut, 0);
  EXPECT_EQ(OpenFont(spec)->spec(), spec);
}

TEST(FontMetrics, DejaVuFacesArePlausible) {
  for (const char16_t* face :
       {u"System", u"Tahoma", u"Arial", u"Segoe", u"MS Sans Serif", u"NoSuchFace", u"Courier New"}) {
    SCOPED_TRACE(std::string(face, face + std::char_traits<char16_t>::length(face)));
    const FontMetrics m = GetMetrics(*OpenFont(Spec(face, -12)));
    EXPECT_GE(m.tmHeight, 13);
    EXPECT_LE(m.tmHeight, 16);
    EXPECT_EQ(m.tmHeight, m.tmAscent + m.tmDescent);
    EXPECT_EQ(m.tmInternalLeading, m.tmHeight - 12);
    EXPECT_GE(m.tmAscent, 10);
    EXPECT_GE(m.tmDescent, 2);
    EXPECT_GE(m.tmAveCharWidth, 5);
    EXPECT_LE(m.tmAveCharWidth, 9);
    EXPECT_GE(m.tmMaxCharWidth, m.tmAveCharWidth);
    EXPECT_LE(m.tmFirstChar, u' ');
    EXPECT_GE(m.tmLastChar, u'~');
  }
  // A positive height is the cell height.
  for (int height : {8, 11, 16, 24, 40}) EXPECT_EQ(GetMetrics(*OpenFont(Spec(u"Tahoma", height))).tmHeight, height);
}

TEST(FontMetrics, FaceChoiceFollowsNameWeightAndPitch) {
  const auto family = [](const FontSpec& spec) { return GetMetrics(*OpenFont(spec)).tmPitchAndFamily & 0xF0; };
  EXPECT_EQ(family(Spec(u"Tahoma", -12)), 0x20);  // swiss: DejaVu Sans
  EXPECT_EQ(family(Spec(u"Courier New", -12)), FF_MODERN);
  FontSpec fixed = Spec(u"Tahoma", -12);
  fixed.pitchAndFamily = FIXED_PITCH;
  EXPECT_EQ(family(fixed), FF_MODERN);

  // Fixed pitch: every character has the same advance.
  const auto mono = OpenFont(Spec(u"Courier New", -12));
  EXPECT_EQ(Measure(*mono, u"iiii").cx, Measure(*mono, u"WWWW").cx);

  // Weight 600 and above is the bold face, which is wider.
  const auto width = [](int weight) { return Measure(*OpenFont(Spec(u"Tahoma", -12, weight)), u"Orvanto Player").cx; };
  EXPECT_EQ(width(400), width(100));
  EXPECT_EQ(width(600), width(700));
  EXPECT_GT(width(700), width(400));
  FontSpec italic = Spec(u"Tahoma", -12);
  italic.italic = true;
  RecordingSink upright, slanted;
  RenderRun(*OpenFont(Spec(u"Tahoma", -12)), u"l", 0, 0, upright);
  RenderRun(*OpenFont(italic), u"l", 0, 0, slanted);
  EXPECT_FALSE(upright.masks == slanted.masks);
}

TEST(FontMeasure, ExtentsFitAndPartialExtents) {
  const auto font = OpenFont(Spec(u"OrvantoTest", -8));  // every character advances 4
  struct Case {
    std::u16string text;
    int maxExtent;
    int cx, fit;
    std::vector<int> partial;
  };
  const Case cases[] = {
      {u"", 10, 0, 0, {}},
      {u"abc", 100, 12, 3, {4, 8, 12}},
      {u"abc", 8, 12, 2, {4, 8, 12}},  // an extent equal to the limit fits
      {u"abc", 7, 12, 1, {4, 8, 12}},
      {u"abc", 0, 12, 0, {4, 8, 12}},
      {u"a b", 9, 12, 2, {4, 8, 12}},              // blanks advance too
      {u"a\U0001F600b", 8, 12, 3, {4, 8, 8, 12}},  // both units of a pair end at its extent
      {u"a\U0001F600b", 7, 12, 1, {4, 8, 8, 12}},
      {std::u16string(u"a\xD800"
                      u"b"),
       100,
       12,
       3,
       {4, 8, 12}},  // a lone surrogate is one character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxExtent);
    int fit = -1;
    std::vector<int> partial;
    const Size size = Measure(*font, c.text, c.maxExtent, &fit, &partial);
    EXPECT_EQ(size, (Size{c.cx, 10}));
    EXPECT_EQ(fit, c.fit);
    EXPECT_EQ(partial, c.partial);
  }
}

TEST(FontMeasure, DejaVuExtentsAddUp) {
  const auto font = OpenFont(Spec(u"Tahoma", -12));
  std::vector<int> partial;
  int fit = 0;
  const Size whole = Measure(*font, u"Now playing", 30, &fit, &partial);
  EXPECT_GT(whole.cx, 40);
  EXPECT_LT(whole.cx, 100);
  EXPECT_EQ(whole.cy, GetMetrics(*font).tmHeight);
  ASSERT_EQ(partial.size(), 11u);
  EXPECT_EQ(partial.back(), whole.cx);
  EXPECT_TRUE(std::is_sorted(partial.begin(), partial.end()));
  EXPECT_LE(partial[fit - 1], 30);
  EXPECT_GT(partial[fit], 30);
  EXPECT_EQ(Measure(*font, u"Now").cx + Measure(*font, u" playing").cx, whole.cx);  // not kerned
  // Escapement does not change extents.
  FontSpec rotated = Spec(u"Tahoma", -12);
  rotated.escapement = 900;
  EXPECT_EQ(Measure(*OpenFont(rotated), u"Now playing").cx, whole.cx);
}

TEST(FontRender, BoxFaceGlyphsStandOnTheBaseline) {
  FontSpec spec = Spec(u"OrvantoTest", -8);
  spec.underline = spec.strikeout = true;
  RecordingSink sink;
  EXPECT_EQ(RenderRun(*OpenFont(spec), u"a b", 10, 20, sink), (Size{12, 10}));
  ASSERT_EQ(sink.masks.size(), 2u);  // the blank leaves no mask
  const int xs[] = {10, 18};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sink.masks[i].mask.x, xs[i]);
    EXPECT_EQ(sink.masks[i].mask.y, 20);  // ascent 8 = em 8: the box fills the ascent
    EXPECT_EQ(sink.masks[i].mask.width, 3);
    EXPECT_EQ(sink.masks[i].mask.height, 8);
    EXPECT_EQ(sink.masks[i].coverage, std::vector<uint8_t>(24, 255));
  }
  // Underline one pixel below the baseline, strike-out at a third of the em above it, both full length.
  EXPECT_EQ(sink.fills, (std::vector<TextRect>{{10, 29, 22, 30}, {10, 26, 22, 27}}));
}

TEST(FontRender, RotatedRunsLieAlongTheirBaseline) {
  // At escapement e the pen moves along (cos e, -sin e) on the screen and the cell's depth along
  // (sin e, cos e). Each box glyph's centre must sit where its advance and the box's middle put it.
  for (int escapement : {0, 300, 450, 900, 1350, 1800, 2700, 3150, -900}) {
    SCOPED_TRACE(escapement);
    FontSpec spec = Spec(u"OrvantoTest", -8);
    spec.escapement = escapement;
    RecordingSink sink;
    RenderRun(*OpenFont(spec), u"abcd", 100, 100, sink);
    ASSERT_EQ(sink.masks.size(), 4u);
    const double angle = escapement * M_PI / 1800;
    for (size_t i = 0; i < 4; ++i) {
      const auto [cx, cy] = Centroid(sink.masks[i]);
      const double u = (cx - 100) * std::cos(angle) - (cy - 100) * std::sin(angle);
      const double v = (cx - 100) * std::sin(angle) + (cy - 100) * std::cos(angle);
      EXPECT_NEAR(u, 4.0 * i + 1.5, 0.75) << "glyph " << i;
      EXPECT_NEAR(v, 4.0, 0.75) << "glyph " << i;
    }
  }
}

TEST(FontRender, RightAngleRotationsTurnMasksExactly) {
  struct Case {
    int escapement;
    TextRect first;  // x, y, width, height of the first glyph's mask
    int secondX, secondY;
    TextRect underline;
  };
  const Case cases[] = {
      {900, {10, 17, 8, 3}, 10, 13, {19, 12, 20, 20}},  // reads upwards; the cell lies right of the origin
      {1800, {7, 12, 3, 8}, 3, 12, {2, 10, 10, 11}},    // upside down; the cell lies above
      {2700, {2, 20, 8, 3}, 2, 24, {0, 20, 1, 28}},     // reads downwards; the cell lies left of the origin
  };
  FontSpec spec = Spec(u"OrvantoTest", -8);
  spec.underline = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    spec.escapement = c.escapement;
    RecordingSink sink;
    RenderRun(*OpenFont(spec), u"ab", 10, 20, sink);
    ASSERT_EQ(sink.masks.size(), 2u);
    const CoverageMask& first = sink.masks[0].mask;
    EXPECT_EQ((TextRect{first.x, first.y, first.width, first.height}), c.first);
    EXPECT_EQ(sink.masks[1].mask.x, c.secondX);
    EXPECT_EQ(sink.masks[1].mask.y, c.secondY);
    EXPECT_EQ(sink.fills, std::vector<TextRect>{c.underline});
  }

  // At other angles the lines come as masks.
  spec.escapement = 450;
  RecordingSink slanted;
  RenderRun(*OpenFont(spec), u"ab", 10, 20, slanted);
  EXPECT_EQ(slanted.masks.size(), 3u);
  EXPECT_TRUE(slanted.fills.empty());
}

TEST(FontRender, DejaVuRunsRotateAndAntialiasAsAsked) {
  const auto render = [](int escapement, bool antialiased) {
    FontSpec spec = Spec(u"Tahoma", -16);
    spec.escapement = escapement;
    spec.antialiased = antialiased;
    RecordingSink sink;
    RenderRun(*OpenFont(spec), u"HHHH", 50, 50, sink);
    return sink.masks;
  };
  const auto levels = [](const std::vector<Recorded>& masks) {
    std::set<int> seen;
    for (const Recorded& r : masks) seen.insert(r.coverage.begin(), r.coverage.end());
    return seen;
  };
  EXPECT_EQ(levels(render(0, false)), (std::set<int>{0, 255}));
  EXPECT_GT(levels(render(0, true)).size(), 2u);

  for (int escapement : {0, 900, 2700, 450}) {
    SCOPED_TRACE(escapement);
    const auto masks = render(escapement, true);
    ASSERT_EQ(masks.size(), 4u);
    const double angle = escapement * M_PI / 1800;
    double previous = -1;
    for (const Recorded& r : masks) {
      const auto [cx, cy] = Centroid(r);
      const double u = (cx - 50) * std::cos(angle) - (cy - 50) * std::sin(angle);
      const double v = (cx - 50) * std::sin(angle) + (cy - 50) * std::cos(angle);
      EXPECT_GT(u, previous + 5);  // each H further along the baseline
      previous = u;
      EXPECT_GT(v, 2);  // and inside the cell's ascent
      EXPECT_LT(v, 16);
    }
  }
  // At right angles the same glyph repeats exactly one advance further along.
  const int advance = Measure(*OpenFont(Spec(u"Tahoma", -16)), u"H").cx;
  for (auto [escapement, dx, dy] :
       {std::tuple{0, advance, 0}, {900, 0, -advance}, {1800, -advance, 0}, {2700, 0, advance}}) {
    SCOPED_TRACE(escapement);
    const auto masks = render(escapement, true);
    for (size_t i = 1; i < masks.size(); ++i) {
      EXPECT_EQ(masks[i].mask.x - masks[i - 1].mask.x, dx);
      EXPECT_EQ(masks[i].mask.y - masks[i - 1].mask.y, dy);
      EXPECT_EQ(masks[i].coverage, masks[0].coverage);
    }
  }
  // A quarter turn turns an upright mask exactly.
  const auto upright = render(0, false)[0];
  const auto turned = render(900, false)[0];
  ASSERT_EQ(turned.mask.width, upright.mask.height);
  ASSERT_EQ(turned.mask.height, upright.mask.width);
  for (int y = 0; y < upright.mask.height; ++y) {
    for (int x = 0; x < upright.mask.width; ++x) {
      EXPECT_EQ(upright.coverage[y * upright.mask.width + x],
                turned.coverage[(upright.mask.width - 1 - x) * turned.mask.width + y]);
    }
  }
}

// Characters DejaVu lacks come from another face (scripts/setup installs a CJK one): each is its own
// glyph, not DejaVu's missing-glyph box, in every style and at every escapement.
TEST(FontRender, CharactersDejaVuLacksComeFromAnotherFace) {
  struct Case {
    const char16_t* face;
    int weight;
    bool italic;
    int escapement;
  };
  const Case cases[] = {{u"Tahoma", 400, false, 0},
                        {u"Tahoma", 700, false, 0},
                        {u"Tahoma", 400, true, 900},
                        {u"Courier New", 400, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << plat::text::Utf16ToUtf8(c.face) << " " << c.weight << " " << c.escapement);
    FontSpec spec = Spec(c.face, -16, c.weight);
    spec.italic = c.italic;
    spec.escapement = c.escapement;
    const auto font = OpenFont(spec);
    // U+0378 is unassigned: no face has it, so it shows the missing-glyph box.
    RecordingSink sink;
    RenderRun(*font, u"\u4E2D\u6587\u0378A", 10, 40, sink);
    ASSERT_EQ(sink.masks.size(), 4u);
    const Recorded& zhong = sink.masks[0];
    const Recorded& wen = sink.masks[1];
    const Recorded& missing = sink.masks[2];
    EXPECT_FALSE(zhong.coverage == wen.coverage) << "no face with CJK characters was found (scripts/setup)";
    EXPECT_FALSE(zhong.coverage == missing.coverage);
    // A CJK character is about an em wide: wider than a Latin capital.
    const int cjk = Measure(*OpenFont(Spec(c.face, -16, c.weight)), u"\u4E2D").cx;
    const int latin = Measure(*OpenFont(Spec(c.face, -16, c.weight)), u"A").cx;
    EXPECT_GT(cjk, latin);
    EXPECT_LE(cjk, 20);
  }
}

TEST(GlyphCache, RedrawUsesCachedMasks) {
  ClearGlyphCache();
  FontSpec spec = Spec(u"Tahoma", -13);
  spec.escapement = 300;
  const auto font = OpenFont(spec);
  RecordingSink first;
  const uint64_t before = GetGlyphCacheStats().rasterised;
  Measure(*font, u"Redraw me");
  RenderRun(*font, u"Redraw me", 5, 40, first);
  const uint64_t afterFirst = GetGlyphCacheStats().rasterised;
  EXPECT_GT(afterFirst, before);
  // A second font of the same description shares the glyphs.
  RecordingSink second;
  RenderRun(*OpenFont(spec), u"Redraw me", 5, 40, second);
  Measure(*font, u"Redraw me");
  EXPECT_EQ(GetGlyphCacheStats().rasterised, afterFirst);
  EXPECT_EQ(first.masks, second.masks);
  // Another angle or antialiasing is another glyph.
  spec.antialiased = false;
  RenderRun(*OpenFont(spec), u"R", 5, 40, second);
  EXPECT_GT(GetGlyphCacheStats().rasterised, afterFirst);
}

TEST(GlyphCache, StaysWithinItsBound) {
  ClearGlyphCache();
  SetGlyphCacheLimit(16 << 10);
  const auto font = OpenFont(Spec(u"Tahoma", -40));
  std::u16string text;
  for (char16_t c = u'A'; c <= u'z'; ++c) text += c;
  RecordingSink sink;
  RenderRun(*font, text, 0, 0, sink);
  GlyphCacheStats stats = GetGlyphCacheStats();
  EXPECT_LE(stats.bytes, 16u << 10);
  EXPECT_GT(stats.entries, 0u);
  // What fell out is made again, the same.
  RecordingSink again;
  RenderRun(*font, text, 0, 0, again);
  EXPECT_EQ(sink.masks, again.masks);
  SetGlyphCacheLimit(0);
  EXPECT_EQ(GetGlyphCacheStats().limit, kDefaultGlyphCacheBytes);
}

TEST(GlyphCache, TwoThreadsRenderAtOnce) {
  // The display-tick thread and the UI thread draw at the same time, through cold and warm caches.
  FontSpec a = Spec(u"Tahoma", -12);
  FontSpec b = Spec(u"Courier New", 14, 700);
  b.escapement = 2700;
  const std::u16string text = u"The quick brown fox 0123456789";
  const auto reference = [&](const FontSpec& spec) {
    RecordingSink sink;
    RenderRun(*OpenFont(spec), text, 3, 7, sink);
    return sink.masks;
  };
  const auto expectedA = reference(a), expectedB = reference(b);
  ClearGlyphCache();
  SetGlyphCacheLimit(8 << 10);  // small, so the threads also evict under each other
  std::atomic<int> mismatches{0};
  const auto worker = [&](const FontSpec& spec, const std::vector<Recorded>& expected) {
    for (int i = 0; i < 40; ++i) {
      RecordingSink sink;
      RenderRun(*OpenFont(spec), text, 3, 7, sink);
      if (!(sink.masks == expected)) ++mismatches;
    }
  };
  std::thread one(worker, a, expectedA), two(worker, b, expectedB);
  worker(a, expectedA);
  one.join();
  two.join();
  SetGlyphCacheLimit(0);
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace plat::gdi::text::platform_gdi_text_font_test
