// The .skn converter: its lines and sections, the faults of downloaded definitions, the images with their
// magenta masks, information mode and the redirect file, and a whole definition loaded, painted and tapped.
#include "skin/skin_definition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi_test_support.h"
#include "platform/ui/system.h"
#include "skin/skin_button.h"
#include "skin/skin_script.h"
#include "skin/ui_cache.h"
#include "skin_core_support.h"
#include "skin_definition_fixture.h"
#include "skin_package_fixture.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace skin_skin_definition_test {

using namespace orv;
using namespace skn_test;
using plat::gdi::HBITMAP;
using skin_test::PixelAt;
using skin_test::Pixels;

namespace {

using skincore_test::ExpectNear;

std::u16string U16(std::string_view text) { return plat::text::Utf8ToUtf16(text); }

// Fixture for the converter tests. SetUp writes the demo definition and its bitmaps to dir_. A
// test then either loads a file into skin_ through the real factory, or calls Prepare and feeds
// single lines through context_, checking the descriptions that land in made_.
class SkinDefinition : public skin_test::SkinPackages {
 protected:
  void SetUp() override {
    SkinPackages::SetUp();
    WriteDemoSkin(dir_, DemoDefinition());
  }
  // The UICache is shared by the whole process, so it is released here along with the skin's
  // elements. Otherwise bitmaps, masks and fonts cached by one test would still be there in the
  // next.
  void TearDown() override {
    skin_.DeleteElements();
    UICache::Release();
    SkinPackages::TearDown();
  }

  // A converter over the demo's folder whose elements are recorded, not made.
  void Record() {
    context_.skin = &skin_;
    context_.folder = dir_.u();
    // Returning null keeps the real factory out of it: the test sees the exact kind, name, values
    // and region that the converter worked out, in the order it asked for them.
    context_.makeElement = [this](Skin*, const SkinElementDescription& d) -> SkinElement* {
      made_.push_back(d);
      return nullptr;
    };
  }
  bool Feed(const std::vector<std::string>& lines) {
    bool ok = true;
    // The call stands to the left of the &&, so lines after a refused one are still converted.
    // With ok first, the first failure would skip the rest.
    for (const std::string& line : lines) ok = ConvertSkinDefinition(&context_, U16(line)) && ok;
    return ok;
  }
  // The demo's Bitmaps section, then `section`'s header.
  void Prepare(const std::string& section) {
    Record();
    ASSERT_TRUE(Feed({"[Demo]", "[Bitmaps]", "Background, back.bmp, 0, 0", "Keys, keys.bmp, 0, 0", section}));
    made_.clear();
  }
  // Tests ask for u"keys" and u"OFFSET" where the definition says Keys and Offset, so they rely on
  // a lookup that ignores case.
  int32_t Id(std::u16string_view name) { return context_.BitmapId(name); }

  TestDir dir_;
  Skin skin_{nullptr, nullptr};
  SkinDefinitionContext context_;
  // Filled by the makeElement hook of Record and emptied by Prepare, so it holds only what the
  // lines after Prepare asked for.
  std::vector<SkinElementDescription> made_;
};

TEST_F(SkinDefinition, FirstHeaderSetsThePragmasAndReadsTheVersion) {
  // Only a lower-case v right before 2.0 or 8.1 gives an old version here. The number 9.0, a
  // missing v, a capital V and the word "version" all leave the flag false.
  const struct {
    const char* header;
    bool oldVersion;
  } cases[] = {{"[Skin v2.0]", true},  {"[Skin v9.0]", false},     {"[Skin 2.0]", false},
               {"[Skin V2.0]", false}, {"[ version 8.1 ]", false}, {"[Cool skin v8.1]", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    Skin skin(nullptr, nullptr);
    SkinDefinitionContext context;
    context.skin = &skin;
    ASSERT_TRUE(ConvertSkinDefinition(&context, U16(c.header)));
    EXPECT_EQ(context.oldVersion, c.oldVersion);
    for (int32_t n = 1; n <= 10; ++n) EXPECT_EQ(skin.GetPragmaValue(n), n == 1 || (n >= 4 && n <= 6) ? 1 : 0) << n;
    // Only the first header counts.
    ASSERT_TRUE(ConvertSkinDefinition(&context, u"[Other v3.0]"));
    EXPECT_EQ(context.oldVersion, c.oldVersion);
    // The later header still becomes the current section, with its case and inner space kept; only
    // the version is fixed by the first one.
    EXPECT_EQ(context.section, u"Other v3.0");
  }
}

// Every line of a section, how it ends, and the elements it makes (kind and name, in order).
TEST_F(SkinDefinition, SectionLinesMakeTheirElementsAndRefuseWhatIsMalformed) {
  struct Made {
    int32_t kind;
    std::u16string name;
  };
  // Twenty groups of bitmap, -, x, y. Each state after the first takes two groups, one for up and
  // one for down, so this gives 20 / 2 + 1 = 11 states, the most a count button may have.
  const std::string pairs20 = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += ", Keys, 0, " + std::to_string(i) + ", 0";
    return s;
  }();
  // The shortest line that makes a button: 17 items. What follows must be whole groups of four in
  // even number: none makes a plain button, two an on/off button and more a count button. Some
  // names are fixed instead: Mute stays an on/off button even with twenty groups.
  const std::string head = "Play, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0";
  const struct {
    const char* section;
    std::string line;
    // The converter's return value. True does not mean that something was made: a button line of
    // 16 items and a line in an unknown section are both accepted and make nothing.
    bool ok;
    std::vector<Made> made;
  } cases[] = {
      {"[Buttons]", head, true, {{kSkinKindButton, u"PLAY"}}},
      {"[Buttons]", "Play, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0", true, {}},  // 16 items
      {"[Buttons]", head + ", Keys, 0", false, {}},                                       // 19 items
      {"[Buttons]", head + ", Keys, 0, 1, 1", false, {}},                                 // one pair: odd
      {"[Buttons]", head + ", Keys, 0, 1, 1, Keys, 0, 2, 2", true, {{kSkinKindOnOff, u"PLAY"}}},
      {"[Buttons]", head + pairs20, true, {{kSkinKindCountButton, u"PLAY"}}},
      {"[Buttons]", head + pairs20 + ", Keys, 0, 1, 1", false, {}},
      {"[Buttons]", head + pairs20 + ", Keys, 0, 1, 1, Keys, 0, 2, 2", false, {}},  // 22 pairs: 12 states
      {"[Buttons]",
       "FullScreen, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0",
       true,
       {{kSkinKindButton, u"VISTOGGLE"}}},
      {"[Buttons]",
       "windowsmedia, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0",
       true,
       {{kSkinKindButton, u"CUSTOMMENU_23"}}},
      {"[Buttons]",
       "Info, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0",
       true,
       {{kSkinKindButton, u"CUSTOMMENU_22"}}},
      {"[Buttons]", "Prev, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0", true, {{kSkinKindButton, u"BACK"}}},
      {"[Buttons]",
       "RepeatPlaylist, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0",
       true,
       {{kSkinKindOnOff, u"REPEAT"}}},
      {"[Buttons]",
       "Mute, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0" + pairs20,
       true,
       {{kSkinKindOnOff, u"MUTE"}}},
      {"[Buttons]", "Play, 0, -8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0", false, {}},
      {"[Buttons]", "Play, 0, 8, 40000, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0", false, {}},
      {"[Buttons]", "Play, 0, 8, 8, 3x2, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0", false, {}},
      {"[Bitmaps]", "Keys, keys.bmp, 0", false, {}},
      {"[Bitmaps]", "Keys, keys.bmp, 0, -1", false, {}},
      {"[Bitmaps]", "Keys, ../keys.bmp, 0, 0", false, {}},
      {"[Bitmaps]", "Keys, sub/keys.bmp, 0, 0", false, {}},
      {"[Bitmaps]", "Keys, sub\\keys.bmp, 0, 0", false, {}},
      {"[Bitmaps]", "Keys, .., 0, 0", false, {}},
      {"[Bitmaps]", "Keys, " + dir_ / "keys.bmp" + ", 0, 0", false, {}},
      {"[AlbumArt]", "1, 2, 3", false, {}},
      {"[AlbumArt]", "1, 2, 3, 4", true, {{kSkinKindButton, u"VISLARGE"}}},
      {"[Video]", "1, 2, 3, 4", true, {}},  // a current definition without the playlist setting
      {"[Ratings]", "8, 280, 20, 16", true, {}},
      {"[Ratings]", "8, 280, 20, 16, ../rating.bmp", false, {}},
      {"[Ratings]", "8, 280, 20, 16, rating.bmp", true, {{kSkinKindCountButton, u"RATING"}}},
      {"[Marquee]", "8, 240, 224, 16, Tahoma, 9, B, 0, 255, 255", true, {{kSkinKindLabel, u"TAG_7_26_9_3"}}},
      {"[Marquis]", "8, 240, 224, 16, Tahoma, 9, B, 0, 256, 255", false, {}},
      {"[Text]", "Time, 8, 220, 100, 16, Left, Tahoma, 8pt, N, 255, 255, 0", false, {}},
      {"[Text]", "Time, 8, 220, 100, 16, Left, Tahoma, 8, N, 255, 255", false, {}},
      {"[Text]", "Whatever, 8, 220, 100, 16, Left, Tahoma, 8, N, 255, 255, 0", true, {{kSkinKindLabel, u"WHATEVER"}}},
      {"[Status]",
       "x, 8, 220, 100, 16, Left, Tahoma, 8, N, 255, 255, 0",
       true,
       {{kSkinKindLabel, u"TAG_5_8"},
        {kSkinKindGroup, u""},
        {kSkinKindLabel, u"TAG_5_8"},
        {kSkinKindLabel, u"TAG_6"},
        {kSkinKindLabel, u"TAG_11"},
        {kSkinKindLabel, u"TAG_301"},
        {kSkinKindLabel, u"STATUS"},
        {kSkinKindGroup, u""}}},
      {"[Trackbars]", "Seek, 8, 300, 224, 12, 0, 0, 0, 0, thumb.bmp, 12, 16", true, {{kSkinKindSlider, u"TRACK"}}},
      {"[Trackbars]", "Volume, 8, 300, 224, 12, 0, 0, 0, 0, thumb.bmp, 12, 16", true, {{kSkinKindSlider, u"Volume"}}},
      {"[Trackbars]", "Seek, 8, 300, 0, 12, 0, 0, 0, 0, thumb.bmp, 12, 16", false, {}},
      {"[Trackbars]", "Seek, 8, 300, 224, -1, 0, 0, 0, 0, thumb.bmp, 12, 16", false, {}},
      {"[Trackbars]", "Seek, 8, 300, 224, 12, 0, 0, 0, 0, thumb.bmp, 0, 16", false, {}},
      {"[Trackbars]", "Seek, 8, 300, 224, 12, 0, 0, 0, 0, thumb.bmp, 12, 0", false, {}},
      {"[Trackbars]", "Seek, 8, 300, 224, 12, 0, 0, 0, 0, /thumb.bmp, 12, 16", false, {}},
      {"[Trackbars]", "Seek, 0, 0, 32767, 32767, 0, 0, 0, 0, thumb.bmp, 12, 16", false, {}},
      {"[Unknown]", "anything at all", true, {}},
      {"[Buttons]", "[  ]", false, {}},
  };
  for (const auto& c : cases) {
    // The brackets build a std::string first; a plain char pointer and a literal cannot be added
    // to each other.
    SCOPED_TRACE(c.section + (" " + c.line));
    made_.clear();
    Prepare(c.section);
    context_.message.clear();
    EXPECT_EQ(ConvertSkinDefinition(&context_, U16(c.line)), c.ok);
    // A refused line must leave a message and an accepted one must leave none, also when it makes
    // no element.
    EXPECT_EQ(context_.message.empty(), c.ok) << skin_test::U8(context_.message);
    // Fatal, because the loop below indexes c.made by the size of made_.
    ASSERT_EQ(made_.size(), c.made.size());
    for (size_t i = 0; i < made_.size(); ++i) {
      EXPECT_EQ(made_[i].kind, c.made[i].kind) << i;
      EXPECT_EQ(made_[i].name, c.made[i].name) << i;
    }
    skin_.DeleteElements();
    UICache::Release();
    // A new context forgets the section, the bitmap names and that a first header was seen, so
    // each row starts from the same state. It also drops the recording hook, which Prepare sets
    // again.
    context_ = SkinDefinitionContext{};
  }
}

TEST_F(SkinDefinition, ElementsTakeTheirImagesFromTheBackgroundAndTheNamedBitmaps) {
  Prepare("[Buttons]");
  // Taken before the second Bitmaps section is fed: that section adds Offset to the names, and the
  // ids of the earlier ones must stay valid.
  const int32_t bg = Id(u"Background"), keys = Id(u"keys");
  ASSERT_TRUE(Feed({"[Bitmaps]", "Offset, keys.bmp, 5, 7", "[Buttons]",
                    // Repeat without groups: on-up is its own bitmap at (dx, dy), on-down the background.
                    "Repeat, 0, 48, 8, 32, 32, Keys, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0",
                    "Play, 0, 8, 8, 32, 32, Offset, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0",
                    "Mode, 0, 128, 8, 32, 32, Keys, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, Keys, 0, 32, 0, Offset, 0, 64, 0,"
                    " Keys, 0, 96, 0, Keys, 0, 0, 1",
                    "[Ratings]", "8, 280, 20, 16, rating.bmp"}));
  const int32_t offset = Id(u"OFFSET");
  ASSERT_EQ(made_.size(), 4u);
  // Four bitmaps for off up, off down, on up and on down, then the rectangle, then four source
  // origins in the same order. An image from the background is read at the button's own place,
  // (48, 8), so it shows what lies under the button.
  EXPECT_EQ(made_[0].values, (std::vector<int32_t>{bg, keys, keys, bg, 48, 8, 32, 32, 48, 8, 32, 0, 32, 0, 48, 8}));
  // The line gives a width and height, the region right and bottom edges: 48 + 32 = 80 and 8 + 32
  // = 40.
  EXPECT_EQ(made_[0].region.bounds(), (RECT{48, 8, 80, 40}));
  // The down image lies at the bitmap's origin plus (dx, dy).
  EXPECT_EQ(made_[1].values, (std::vector<int32_t>{bg, offset, 8, 8, 32, 32, 8, 8, 6, 9}));
  // The state count, an up and a down bitmap for each of the three states, the rectangle, then six
  // source origins. A group's position is also counted from its bitmap's origin: Offset at (64, 0)
  // becomes (64 + 5, 0 + 7) = (69, 7).
  EXPECT_EQ(made_[2].values, (std::vector<int32_t>{3, bg, keys, keys, offset, keys, keys, 128, 8, 32, 32, 128,
                                                   8, 3,  4,    32,   0,      69,   7,    96,  0, 0,  1}));
  // Six states along the strip: state s shows (2s - 1) w when up and 2s w when down.
  const SkinElementDescription& rating = made_[3];
  ASSERT_EQ(rating.Value(0), 6);
  const int32_t strip = rating.Value(1);
  // Six states with an up and a down image each make twelve bitmap entries, all the same strip.
  // The rectangle follows at 13 to 16 and the source origins start at 17.
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(rating.Value(i), strip) << i;
  // State 0 stands outside the formula: cell 0 when up and cell 1 when down. The loop adds the ten
  // origins of states 1 to 5, so state 1 is at 20 and 40, and state 5 at 180 and 200, the last of
  // the 11 cells.
  std::vector<int32_t> sources = {0, 0, 20, 0};
  for (int i = 1; i <= 10; ++i) sources.insert(sources.end(), {i * 20, 0});
  EXPECT_EQ(std::vector<int32_t>(rating.values.begin() + 17, rating.values.end()), sources);
}

TEST_F(SkinDefinition, TitleTextLineMakesABoldWhiteFontAndACentredLabel) {
  Prepare("[Text]");
  ASSERT_TRUE(Feed({"Title, 10, 20, 100, 12, Center, Tahoma, 8, B, 255, 255, 255"}));
  ASSERT_EQ(made_.size(), 1u);
  const SkinElementDescription& label = made_[0];
  EXPECT_EQ(label.kind, kSkinKindLabel);
  EXPECT_EQ(label.name, u"TAG_7_26");
  EXPECT_EQ(label.region.bounds(), (RECT{10, 20, 110, 32}));
  // The font's id is given out during conversion, so it is read back from the label and then
  // checked by what it refers to.
  const int32_t font = label.Value(1);
  EXPECT_EQ(label.values, (std::vector<int32_t>{Id(u"Background"), font, 4}));
  ASSERT_TRUE(skin_.HasFont(font));
  EXPECT_EQ(skin_.GetTextColour(font), RGB(255, 255, 255));
  plat::gdi::HDC dc = plat::gdi::CreateCompatibleDC(nullptr);
  // MakeLogFont takes the font's index in the cache, not its id, hence the lookup.
  const plat::gdi::LOGFONT lf = UICache::Instance()->MakeLogFont(dc, UICache::Instance()->FindFontIndex(font));
  plat::gdi::DeleteDC(dc);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Tahoma");
  // 8 points at the device's 96 dots per inch.
  EXPECT_EQ(lf.lfHeight, (96 * -8 - 71) / 72);
}

TEST_F(SkinDefinition, MaskFromColourMakesMagentaTransparentAndBlackAndKeepsAnExistingMask) {
  // One pixel of exact magenta at (1, 0) and one at (3, 1) that differs from it by 1 in blue. The
  // other pixels each have a colour of their own, so a change to a wrong pixel shows.
  HBITMAP bitmap = skin_test::MakeDib24(4, 2, true, [](int x, int y) {
    return x == 1 && y == 0 ? kMagenta : x == 3 && y == 1 ? RGB(255, 0, 254) : RGB(10, 20 * x, 30 * y);
  });
  // An existing mask that makes (2, 1) transparent.
  skincore_test::CacheMask(77, 4, 2, [](int x, int y) { return !(x == 2 && y == 1); });
  HBITMAP mask = UICache::Instance()->GetMask(77);
  // A copy of the cached mask. BuildMaskFromColour changes the bitmap it is given, and this one
  // belongs to the test, which deletes it at the end; the cache keeps its own under 77.
  HBITMAP existing = skincore_test::gdi::CreateBitmap(4, 2, 1, 1, nullptr);
  {
    plat::gdi::HDC to = plat::gdi::CreateCompatibleDC(nullptr), from = plat::gdi::CreateCompatibleDC(nullptr);
    auto a = plat::gdi::SelectObject(to, existing), b = plat::gdi::SelectObject(from, mask);
    plat::gdi::BitBlt(to, 0, 0, 4, 2, from, 0, 0, plat::gdi::SRCCOPY);
    // Both bitmaps must leave these DCs before the next step, since a bitmap can be selected into
    // only one DC at a time.
    plat::gdi::SelectObject(to, a), plat::gdi::SelectObject(from, b);
    plat::gdi::DeleteDC(to), plat::gdi::DeleteDC(from);
  }
  ASSERT_TRUE(BuildMaskFromColour(&bitmap, &existing));
  const auto colours = Pixels(bitmap), bits = Pixels(existing);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const bool magenta = x == 1 && y == 0;
      // The result joins both sources: the magenta pixel is added to the mask and (2, 1) stays
      // transparent from the old one. The near-magenta pixel at (3, 1) stays opaque, so the match
      // is exact.
      const bool transparent = magenta || (x == 2 && y == 1);
      EXPECT_EQ(PixelAt(bits, x, y), transparent ? RGB(255, 255, 255) : RGB(0, 0, 0));
      // Only the magenta pixel turns black. The pixel at (2, 1), transparent through the old mask
      // alone, keeps its colour, RGB(10, 40, 30).
      if (magenta)
        EXPECT_EQ(PixelAt(colours, x, y), RGB(0, 0, 0));
      else if (x == 3 && y == 1)
        EXPECT_EQ(PixelAt(colours, x, y), RGB(255, 0, 254));
      else
        EXPECT_EQ(PixelAt(colours, x, y), RGB(10, 20 * x, 30 * y));
    }
  plat::gdi::DeleteObject(bitmap);
  plat::gdi::DeleteObject(existing);
}

TEST_F(SkinDefinition, TrackStripHoldsTheBackgroundThenBothThumbsUnderAnOpaqueTrackMask) {
  Prepare("[Trackbars]");
  ASSERT_TRUE(Feed({"Seek, 8, 300, 224, 12, 0, 0, 0, 0, thumb.bmp, 12, 16",
                    "Volume, 20, 100, 30, 10, 0, 0, 0, 0, thumb.bmp, 12, 16"}));
  ASSERT_EQ(made_.size(), 2u);
  const int32_t strip = made_[0].Value(1);
  EXPECT_EQ(made_[0].values, (std::vector<int32_t>{1, strip, 1, 12, 8, 300, 224, 12, 12, 16, 12, 16}));
  // The element covers the track only, 8 + 224 = 232 by 300 + 12 = 312, although the thumb is 16
  // high and the track 12.
  EXPECT_EQ(made_[0].region.bounds(), (RECT{8, 300, 232, 312}));
  // The second track with the same thumb file gets a strip of its own, from the thumb again.
  const int32_t second = made_[1].Value(1);
  ASSERT_NE(second, strip);
  for (int32_t id : {strip, second}) {
    // The size and screen position of the track this strip belongs to: the first values are
    // Seek's, the second Volume's.
    const int32_t w = id == strip ? 224 : 30, h = id == strip ? 12 : 10, x0 = id == strip ? 8 : 20,
                  y0 = id == strip ? 300 : 100;
    SCOPED_TRACE(id);
    const auto image = Pixels(skin_.GetBitmap(id)), mask = Pixels(skin_.GetMask(id));
    ASSERT_EQ(image.width, w);
    // The strip is as wide as the track and holds the track above the thumbs: 12 + 16 = 28 rows
    // for Seek and 10 + 16 = 26 for Volume.
    ASSERT_EQ(image.height, h + 16);
    ASSERT_EQ(mask.height, h + 16);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(PixelAt(mask, x, y), RGB(0, 0, 0)) << x << "," << y;
    // The track part is a copy of the background where the track lies on the screen, so (5, 5) in
    // Seek's strip is (13, 305) of back.bmp.
    ExpectNear(PixelAt(image, 5, 5), Background(x0 + 5, y0 + 5), "track");
    ExpectNear(PixelAt(image, 4, h + 3), kThumb, "thumb");
    // The thumbs lie side by side under the track, the normal one at x 0 to 11 and the pressed one
    // at 12 to 23. So x = 16 is column 4 of the pressed thumb.
    ExpectNear(PixelAt(image, 16, h + 3), kPressedThumb, "pressed thumb");
    // Columns 0 and 11 of a thumb are magenta in thumb.bmp. In the strip they must be black in the
    // image and white, that is transparent, in the mask.
    EXPECT_EQ(PixelAt(image, 0, h + 3), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(mask, 0, h + 3), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(mask, 11, h + 3), RGB(255, 255, 255));
    EXPECT_EQ(PixelAt(mask, 4, h + 3), RGB(0, 0, 0));
  }
}

TEST_F(SkinDefinition, CountButtonOfTwentyPairsHoldsElevenStates) {
  std::string line = "Mode, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0";
  for (int i = 0; i < 20; ++i) line += ", Keys, 0, " + std::to_string(i) + ", 0";
  WriteText(dir_ / "demo.skn",
            "[Skin]\r\n[Bitmaps]\r\nBackground, back.bmp, 0, 0\r\nKeys, keys.bmp, 0, 0\r\n"
            "[Buttons]\r\n" +
                line + "\r\n");
  ASSERT_TRUE(skin_.LoadFile(dir_.u("demo.skn")));
  EXPECT_EQ(LastSkinScriptMessages(), u"");
  // The cast relies on FindElement searching by kind. A null result stays null through the cast,
  // so the check below still catches it.
  auto* mode = static_cast<SkinCountButton*>(skin_.FindElement(kSkinKindCountButton, u"MODE"));
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->GetCount(), SkinCountButton::kMaxStates);
  // States count from 0, so 10 is the last of the eleven.
  EXPECT_TRUE(mode->SetState(10));
}

TEST_F(SkinDefinition, RunComposesTheFailingLinesMessagesAndReportsProgress) {
  // Three faults among good lines: a bitmap without its offsets, a button of 19 items and an empty
  // header. The trailing notes after // and ' must be cut off before the items are read.
  WriteText(dir_ / "faulty.skn",
            "[Skin]\r\n\r\n[Bitmaps]\r\nBackground, back.bmp, 0, 0 // the background\r\nKeys, keys.bmp\r\n"
            "[Buttons]\r\nPlay, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, Keys, 0 ' cut here\r\n[]\r\n");
  std::vector<std::u16string> progress;
  SetSkinScriptProgressHook([&](std::u16string_view text) { progress.emplace_back(text); });
  SkinDefinitionContext context;
  context.skin = &skin_;
  context.packagePath = dir_.u("faulty.skn");
  const bool ran = RunSkinDefinition(&context);
  // The hook holds a reference to the local `progress`, so it is removed before the first ASSERT
  // that could leave the test. That is why the result is kept in `ran` and checked afterwards.
  SetSkinScriptProgressHook(nullptr);
  ASSERT_TRUE(ran);
  EXPECT_EQ(LastSkinScriptMessages(),
            u"wrong amount of items for Bitmaps, line 4.  Continue processing script?\n"
            u"wrong amount of items for Buttons, line 6.  Continue processing script?\n"
            u"empty section name, line 7.  Continue processing script?\n");
  // The context keeps only the last message, without the line break that separates them in the
  // collected text.
  EXPECT_EQ(context.message, u"empty section name, line 7.  Continue processing script?");
  // Seven lines that are not blank, then the closing text.
  ASSERT_EQ(progress.size(), 8u);
  EXPECT_EQ(progress[0], u"Skin Loading ... 1");
  EXPECT_EQ(progress[6], u"Skin Loading ... 7");
  EXPECT_EQ(progress[7], u"Done.");
  EXPECT_NE(skin_.GetBackgroundBitmap(), nullptr);
  // A missing definition is no run at all.
  context.packagePath = dir_.u("missing.skn");
  EXPECT_FALSE(RunSkinDefinition(&context));
}

TEST_F(SkinDefinition, OneLineRedirectReadsTheNamedDefinitionWithItsOwnBitmaps) {
  TestDir real;  // the real definition's folder holds its bitmaps; the link's folder has none
  WriteDemoSkin(real, DemoDefinition(), "real.skn");
  TestDir links;
  // The redirect must work with and without a line break at its end.
  for (const std::string& text : {"1#" + real / "real.skn", "1#" + real / "real.skn" + "\r\n"}) {
    SCOPED_TRACE(text);
    WriteText(links / "link.skn", text);
    Skin skin(nullptr, nullptr);
    ASSERT_TRUE(skin.LoadFile(links.u("link.skn")));
    EXPECT_EQ(LastSkinScriptMessages(), u"");
    EXPECT_NE(skin.FindElement(kSkinKindOnOff, u"REPEAT"), nullptr);
    int32_t width = 0;
    plat::gdi::BITMAP b;
    ASSERT_EQ(plat::gdi::GetObject(skin.GetBackgroundBitmap(), sizeof b, &b), static_cast<int>(sizeof b));
    width = b.bmWidth;
    // The link's folder has no back.bmp, so a background of the right width shows that bitmaps are
    // looked for beside the real definition.
    EXPECT_EQ(width, kWidth);
    skin.DeleteElements();
    // Empties the cache so that the second form has to load its bitmaps again instead of finding
    // those of the first.
    UICache::Release();
  }
  // The device form "\My Skins\real.skn" becomes a path of ours; a relative one is taken from the folder.
  std::filesystem::create_directory(links / "My Skins");
  WriteDemoSkin(real, DemoDefinition(), "moved.skn");
  // Only the definition moves; its bitmaps stay behind in `real`. That is enough here, since
  // information mode takes the background's name without opening the file.
  std::filesystem::rename(real / "moved.skn", links / "My Skins/real.skn");
  // The number before # differs from row to row and has no effect on the result. Backslashes are
  // accepted as separators in both the relative and the full path.
  for (const std::string& text : {std::string("2#My Skins\\real.skn"), "3#" + links.path() + "\\My Skins\\real.skn"}) {
    SCOPED_TRACE(text);
    WriteText(links / "link.skn", text);
    SkinDefinitionContext context;
    context.packagePath = links.u("link.skn");
    context.infoOnly = true;
    ASSERT_TRUE(RunSkinDefinition(&context));
    EXPECT_EQ(context.folder, links.u("My Skins"));
    EXPECT_EQ(context.backgroundFile, u"back.bmp");
  }
  // Not a redirect: a number without '#', text on a second line, no number.
  for (const char* text : {"1 real.skn", "1#real.skn\r\nBackground, back.bmp, 0, 0", "#real.skn"}) {
    SCOPED_TRACE(text);
    WriteText(links / "link.skn", text);
    SkinDefinitionContext plain;
    plain.packagePath = links.u("link.skn");
    plain.infoOnly = true;
    ASSERT_TRUE(RunSkinDefinition(&plain));
    // The run still succeeds, but it reads link.skn itself as the definition, so the folder stays
    // that of the link.
    EXPECT_EQ(plain.folder, links.u());
  }
}

TEST_F(SkinDefinition, InformationModeReadsTheDescriptionAndTheBackgroundOnly) {
  // Information mode is lenient: a third dimension, a Background line without offsets and a broken
  // line all pass. The first values win, so the second Dimensions and Background lines must not
  // replace them.
  WriteText(dir_ / "info.skn",
            "[Skin]\r\n[Description]\r\nDimensions, 480, 640, 16\r\n[Bitmaps]\r\nKeys, keys.bmp, 0, 0\r\n"
            "Background, preview.bmp\r\nbroken line\r\n[Description]\r\nDimensions, 1, 2\r\n[Bitmaps]\r\n"
            "Background, other.bmp, 0, 0\r\n");
  SkinDefinitionInfo info;
  ASSERT_TRUE(ReadSkinDefinitionInfo(dir_.u("info.skn"), &info));
  EXPECT_EQ(info.group, u"info.skn");
  EXPECT_EQ(info.width, 480);
  EXPECT_EQ(info.height, 640);
  EXPECT_EQ(info.preview, u"preview.bmp");
  // The expected platform is asked of the system at run time, so the test does not depend on a
  // fixed name.
  char16_t platform[64] = {};
  ASSERT_TRUE(plat::ui::SystemParametersInfo(plat::ui::SPI_GETPLATFORMTYPE, sizeof platform, platform, 0));
  EXPECT_EQ(info.platform, platform);
  EXPECT_TRUE(IsPlatformType(info.platform));
  // Nothing was loaded.
  EXPECT_EQ(UICache::Instance()->FindNamedBitmap(u"keys.bmp"), nullptr);

  // The skin choice reads the same through the variant information; the preview lies beside it.
  SkinVariantInfo variant;
  ASSERT_TRUE(ReadSkinVariantInfo(dir_.u("info.skn"), &variant));
  EXPECT_EQ(variant.group, u"info.skn");
  EXPECT_EQ(variant.width, 480);
  EXPECT_EQ(variant.height, 640);
  std::u16string preview;
  // Starts as true so that the check below proves the call wrote false: the preview is the skin's
  // own file, not one the caller would have to remove.
  bool temporary = true;
  ASSERT_TRUE(FindSkinPreview(dir_.u("info.skn"), &preview, &temporary));
  EXPECT_EQ(preview, dir_.u("preview.bmp"));
  EXPECT_FALSE(temporary);

  // Without dimensions the size is "not given"; without a folder, or unreadable, there is nothing.
  ASSERT_TRUE(ReadSkinDefinitionInfo(dir_.u("demo.skn"), &info));
  EXPECT_EQ(info.width, 240);
  WriteText(dir_ / "plain.skn", "[Bitmaps]\r\nBackground, ../../etc/passwd, 0, 0\r\n");
  ASSERT_TRUE(ReadSkinDefinitionInfo(dir_.u("plain.skn"), &info));
  // `info` still holds 240 x 320 from the demo, so the 1 x 1 that stands for "not given" must
  // really have been written.
  EXPECT_EQ(info.width, 1);
  EXPECT_EQ(info.height, 1);
  // The background's path leads out of the skin's folder, so it is refused and there is no
  // preview.
  EXPECT_FALSE(FindSkinPreview(dir_.u("plain.skn"), &preview, &temporary));
  // A run without a skin reads the Bitmaps section as information mode does.
  SkinDefinitionContext bare;
  bare.folder = dir_.u();
  EXPECT_TRUE(ConvertSkinDefinition(&bare, u"[Bitmaps]"));
  EXPECT_TRUE(ConvertSkinDefinition(&bare, u"Background, back.bmp, 0, 0"));
  EXPECT_EQ(bare.backgroundFile, u"back.bmp");
  // demo.skn does exist in dir_, but a bare name has no folder to read from and is refused.
  EXPECT_FALSE(ReadSkinDefinitionInfo(u"demo.skn", &info));
  EXPECT_FALSE(ReadSkinDefinitionInfo(dir_.u("missing.skn"), &info));
}

// Adds a real window for painting and taps. Its skin_ hides the one of SkinDefinition, and tests
// here use this one; helpers inherited from the base, such as Record, still work on the base's own
// skin.
class SkinDefinitionWindow : public SkinDefinition {
 protected:
  void TearDown() override {
    // Cut first, so that the window's procedure no longer passes messages to the skin while the
    // rest is torn down.
    window_.skin = nullptr;
    SkinDefinition::TearDown();
  }
  // Must be declared before skin_, whose initializer reads the window's handle; it is then also
  // destroyed after it.
  skincore_test::SkinWindow window_{kWidth, kHeight};
  Skin skin_{window_.window, nullptr};
};

TEST_F(SkinDefinitionWindow, WholeDefinitionLoadsPaintsAndAnswersTaps) {
  ASSERT_TRUE(skin_.LoadFile(dir_.u("demo.skn")));
  EXPECT_EQ(LastSkinScriptMessages(), u"");
  EXPECT_EQ(skin_.GetPath(), dir_.u("demo.skn"));
  window_.skin = &skin_;
  skincore_test::Pump();

  auto* repeat = static_cast<SkinOnOff*>(skin_.FindElement(kSkinKindOnOff, u"REPEAT"));
  auto* mode = static_cast<SkinCountButton*>(skin_.FindElement(kSkinKindCountButton, u"MODE"));
  auto* rating = static_cast<SkinCountButton*>(skin_.FindElement(kSkinKindCountButton, u"RATING"));
  ASSERT_NE(repeat, nullptr);
  ASSERT_NE(mode, nullptr);
  ASSERT_NE(rating, nullptr);
  for (std::u16string_view name : {u"PLAY", u"MENU", u"VISLARGE"})
    EXPECT_NE(skin_.FindElement(kSkinKindButton, name), nullptr) << skin_test::U8(name);
  RECT menu{};
  skin_.FindElement(kSkinKindButton, u"MENU")->GetRect(&menu);
  // The definition names no Menu button, yet the skin gets one. It has no area and sits at the
  // bottom right corner, so it can be found by name but neither seen nor tapped.
  EXPECT_EQ(menu, (RECT{kWidth, kHeight, kWidth, kHeight}));
  // Mode's line has four groups: 4 / 2 + 1 = 3 states.
  EXPECT_EQ(mode->GetCount(), 3);
  // The status area's slide show makes the skin an animated one.
  EXPECT_TRUE(skin_.IsAnimated());
  EXPECT_EQ(rating->GetCount(), 6);

  repeat->SetState(1);
  ASSERT_TRUE(mode->SetState(2));
  ASSERT_TRUE(rating->SetState(3));
  const plat::gdi::RgbImage image = skincore_test::PaintSkin(skin_, window_.window, kWidth, kHeight);
  ExpectNear(PixelAt(image, 24, 24), Background(24, 24), "PLAY up: the background");
  // (64, 24) is the centre of the button at (48, 8). Its on-up image starts at x = 32 in keys.bmp,
  // which is the second disc.
  ExpectNear(PixelAt(image, 64, 24), kKeys[1], "REPEAT on");
  ExpectNear(PixelAt(image, 49, 9), Background(49, 9), "REPEAT's magenta corner");
  // The up image of state 2 is the line's third group, at x = 96, so the fourth disc.
  ExpectNear(PixelAt(image, 144, 24), kKeys[3], "MODE state 2");
  // State 3 when up shows cell 2 * 3 - 1 = 5 of the strip, whose grey is 20 * 5 = 100.
  ExpectNear(PixelAt(image, 18, 290), RGB(100, 100, 100), "RATING state 3");
  ExpectNear(PixelAt(image, 8, 280), Background(8, 280), "RATING's magenta corner");
  gdi_test::ExpectMatchesGolden(image, std::string(ORVANTO_FIXTURES) + "/skin/skn.png", 8);

  // Each tap notifies pressed twice, with a low word of 1 on the way down and 0 on the way up, and
  // only then clicked or toggled. Shuffle was never set, so its first tap toggles it to 1.
  window_.ExpectScenarios({
      {"button",
       {{skincore_test::Op::Down, 24, 24}, {skincore_test::Op::Up, 24, 24}},
       {"pressed 10001 PLAY", "pressed 10000 PLAY", "clicked 0 PLAY"}},
      {"on/off",
       {{skincore_test::Op::Down, 100, 20}, {skincore_test::Op::Up, 100, 20}},
       {"pressed 10001 SHUFFLE", "pressed 10000 SHUFFLE", "toggled 1 SHUFFLE"}},
  });
}

TEST(SkinDefinitionTool, RenderSkinDrawsADefinition) {
  TestDir dir;
  WriteDemoSkin(dir, DemoDefinition());
  WriteText(dir / "faulty.skn",
            DemoDefinition() + "[Buttons]\r\nPlay, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, Keys\r\n");
  const ToolRun run = RunTool(dir, "render-skin '" + dir / "faulty.skn" + "' '" + dir / "out.png" + "'");
  // A faulty line does not make the tool fail: the message goes to the error output and the
  // picture is still written.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("faulty.skn: wrong amount of items for Buttons, line 28."), std::string::npos) << run.err;
  std::string error;
  const auto image = plat::gdi::ReadPng(dir.u("out.png"), &error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->width, kWidth);
  ExpectNear(PixelAt(*image, 120, 160), Background(120, 160), "the background");
  // The tool sets no state, so the rating shows cell 0 of its strip, whose grey is 0.
  ExpectNear(PixelAt(*image, 15, 290), RGB(0, 0, 0), "RATING state 0");
}

}  // namespace

}  // namespace skin_skin_definition_test
