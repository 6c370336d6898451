// The skin script reader: fields, colours, regions, what each line makes, whole scripts from a package,
// and a classic skin archive through the built-in script and composition table.
#include "skin/skin_script.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "skin/dib.h"
#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/skin_panel.h"
#include "skin/ui_cache.h"
#include "skin/zip_package.h"
#include "skin_test_support.h"
#include "support/bmp_writer.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace orv::skin_skin_script_test {
namespace {

namespace gdi = plat::gdi;

// All bits set, which no 24-bit colour can equal, so it can mean "no colour" beside black, which
// is 0. Stored as int32_t in an element's values it reads as -1.
constexpr uint32_t kNoColour = 0xFFFFFFFFu;

// Screen format, colour settings, progress hook and bitmap cache are process-wide, so they are put
// back around every test and the order of the tests does not matter.
class SkinScriptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The colour settings come from a registry store of the test's own.
    static TestDir home;
    // The directory object is static, so the folder lives on after this function returns and
    // serves every test of the suite.
    setenv("ORVANTO_HOME", home.path().c_str(), 1);
  }
  void SetUp() override {
    // A 16-bit screen keeps 5 or 6 bits of each channel, which is why the pixel checks further
    // down allow a difference of 8.
    gdi::ConfigureScreen(240, 320, 16);
    SetAdjustment(0, 0, 0);
  }
  void TearDown() override {
    SetAdjustment(0, 0, 0);
    // A test's hook may hold a reference to a vector on that test's stack, so it must not remain
    // installed for the next script that runs.
    SetSkinScriptProgressHook(nullptr);
    UICache::Release();
  }
  // Writes straight into the shared settings object. With on at 0 the hue and saturation are
  // stored but have no effect.
  static void SetAdjustment(int on, int hue, int saturation) {
    Settings& s = GetSettings();
    s.adjustColors = on;
    s.adjustColorsHue = hue;
    s.adjustColorsSat = saturation;
  }
};

// A context whose lines record what they would make instead of making it.
struct Recorder {
  // The lambda captures this and the context points at the skin member, so a Recorder has to stay
  // where it was built and must not be copied or moved. It answers null for every element, so the
  // skin itself stays without elements while resource lines still change it.
  Recorder() {
    context.skin = &skin;
    context.makeElement = [this](Skin*, const SkinElementDescription& d) -> SkinElement* {
      made.push_back(d);
      return nullptr;
    };
  }
  Skin skin{nullptr, nullptr};
  SkinScriptContext context;
  std::vector<SkinElementDescription> made;
};

std::u16string U(const std::string& text) { return plat::text::Utf8ToUtf16(text); }

// Both ends are included: Range(1, 8) gives eight values. A last below first gives none.
std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> values;
  for (int32_t v = first; v <= last; ++v) values.push_back(v);
  return values;
}

// "first,...,last"
std::u16string Csv(int32_t first, int32_t last) {
  std::string text;
  for (int32_t v : Range(first, last)) text += (text.empty() ? "" : ",") + std::to_string(v);
  return U(text);
}

std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts) {
  std::vector<int32_t> values;
  for (const auto& part : parts) values.insert(values.end(), part.begin(), part.end());
  return values;
}

// ---- Fields, colours, regions -------------------------------------------------------------------------

TEST_F(SkinScriptTest, FieldsSplitAtRunsOfSeparatorsAndLongFieldsAreCut) {
  // max is the largest number of fields to take, and width is the room for one field including its
  // terminator. With a width of 10, nine characters fit: "abcdefghi" is whole, while "abcdefghij"
  // loses its last letter and whole becomes false, though the fields after it are still split.
  struct Case {
    const char16_t* text;
    size_t max;
    size_t width;
    bool whole;
    std::vector<std::u16string> fields;
  };
  const Case cases[] = {
      {u"1,2,3", 5, 10, true, {u"1", u"2", u"3"}},
      {u" ,1,, \t2 ,", 5, 10, true, {u"1", u"2"}},  // a field is never empty
      {u"a,b,c,d", 2, 10, true, {u"a", u"b"}},      // the rest is ignored
      {u"abcdefghij,b", 5, 10, false, {u"abcdefghi", u"b"}},
      {u"abcdefghi,b", 5, 10, true, {u"abcdefghi", u"b"}},
      {u"", 5, 10, true, {}},
  };
  for (const Case& c : cases) {
    SkinScriptContext context;
    context.keyword = u"BUTTON";
    std::vector<std::u16string> fields;
    // The count goes in as the limit and comes back as the number of fields found, so it has to be
    // set anew for every case.
    size_t count = c.max;
    EXPECT_EQ(SplitSkinTokens(&context, &fields, c.text, &count, c.width, u", \t"), c.whole)
        << plat::text::Utf16ToUtf8(c.text);
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(count, c.fields.size());
    // The keyword set above goes into the message. Fields left out because of the limit are no
    // error and leave the message empty.
    EXPECT_EQ(context.message, c.whole ? u"" : u"error parsing tokens for BUTTON");
  }
}

TEST_F(SkinScriptTest, ColoursAreHexRrggbbWithOrWithoutHashAndMayBeAdjusted) {
  // The text is read as hexadecimal RRGGBB, while RGB puts red in the low byte, so "FF0000"
  // becomes 0x0000FF. For "1FF0000" the bits above the low 24 are dropped. Text without a leading
  // hex digit, such as "green" or a lone "#", gives 0, which is black and not kNoColour.
  struct Case {
    const char16_t* text;
    uint32_t colour;
  };
  const Case cases[] = {
      {u"FF0000", gdi::RGB(255, 0, 0)},
      {u"#FF0000", gdi::RGB(255, 0, 0)},
      {u"0000ff", gdi::RGB(0, 0, 255)},
      {u"123456", gdi::RGB(0x12, 0x34, 0x56)},
      {u"1FF0000", gdi::RGB(255, 0, 0)},  // only 24 bits count
      {u"-1", kNoColour},
      {u"FFFFFFFF", kNoColour},
      {u"", kNoColour},
      {u"green", 0},
      {u"#", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSkinColour(c.text), c.colour) << plat::text::Utf16ToUtf8(c.text);

  SetAdjustment(1, 120, 0);
  // The adjustment is applied while parsing, so the settings must be in place before a script is
  // read. The value for "no colour" passes through unchanged, as otherwise it would turn into a
  // visible colour.
  const uint32_t shifted = ParseSkinColour(u"#FF0000");
  EXPECT_EQ(shifted, AdjustColour(gdi::RGB(255, 0, 0), 120, 0));
  EXPECT_NE(shifted, gdi::RGB(255, 0, 0));
  EXPECT_EQ(ParseSkinColour(u"FF0000"), shifted);
  EXPECT_EQ(ParseSkinColour(u"-1"), kNoColour);
  SetAdjustment(0, 120, 0);  // the hue alone changes nothing
  EXPECT_EQ(ParseSkinColour(u"FF0000"), gdi::RGB(255, 0, 0));
}

TEST_F(SkinScriptTest, RegionsOfEveryShapeAndFault) {
  // Builds 40 points (0, 0) to (39, 39), which makes 80 values. The case below expects the first
  // 64 to be kept: 32 points with bounds up to 31, plus the closing point, 33 in all.
  std::string longPoly = "POLY[";
  for (int i = 0; i < 40; ++i) longPoly += std::to_string(i) + ";" + std::to_string(i) + (i < 39 ? ";" : "]");
  // The expected bounds and points hold for failing tokens too, because a region keeps what could
  // be read before the fault: "RECT[1;2;3]" gives {1, 2, 3, 0}. A polygon counts one point more
  // than it was given, as its first is repeated to close it, so three points make 4.
  struct Case {
    std::u16string token;
    bool ok;
    const char16_t* message;
    SkinRegion::Kind kind;
    RECT bounds;
    size_t points;
  };
  // RECT also splits at blanks, POLY does not: "RECT[1 2;3 4;5]" yields its four numbers and
  // ignores the fifth, while "POLY[0 0 10 0]" is one single field and fails. Type names are
  // matched with their case. A token rejected before its numbers are read leaves the region with
  // its starting bounds {0, 0, -1, -1}.
  const Case cases[] = {
      {u"RECT[1;2;3;4]", true, u"", SkinRegion::kRect, {1, 2, 3, 4}, 0},
      {u"RECT[1 2;3 4;5]", true, u"", SkinRegion::kRect, {1, 2, 3, 4}, 0},
      {u"RECT[1;2;3]", false, u"wrong amount of tokens for RECT REGION", SkinRegion::kRect, {1, 2, 3, 0}, 0},
      {u"RECT[" + std::u16string(260, u'x') + u";2;3;4]",
       false,
       u"error parsing tokens for RECT REGION",
       SkinRegion::kRect,
       {0, 2, 3, 4},
       0},
      {u"POLY[0;0;10;0;10;10]", true, u"", SkinRegion::kPoly, {0, 0, 10, 10}, 4},
      {u"POLY[0 0 10 0]", false, u"wrong amount of tokens for POLY REGION", SkinRegion::kRect, {0, 0, -1, -1}, 0},
      {u"POLY[0;0;10;0;10]", true, u"", SkinRegion::kPoly, {0, 0, 10, 0}, 3},  // an odd value left over
      {u"POLY[0;0;10;;]", false, u"wrong amount of tokens for POLY REGION", SkinRegion::kPoly, {0, 0, 10, 0}, 3},
      {U(longPoly), false, u"wrong amount of tokens for POLY REGION", SkinRegion::kPoly, {0, 0, 31, 31}, 33},
      {u"RECT1;2;3;4", false, u"error parsing REGION", SkinRegion::kRect, {0, 0, -1, -1}, 0},
      {u"rect[1;2;3;4]", false, u"unknown REGION type", SkinRegion::kRect, {0, 0, -1, -1}, 0},
  };
  for (const Case& c : cases) {
    // A new context and region for every case, since bounds or a message from the case before
    // would otherwise hide a parser that sets nothing.
    SkinScriptContext context;
    SkinRegion region;
    EXPECT_EQ(ParseSkinRegion(&context, c.token, &region), c.ok) << plat::text::Utf16ToUtf8(c.token);
    EXPECT_EQ(context.message, c.message);
    EXPECT_EQ(region.kind(), c.kind);
    EXPECT_EQ(region.bounds(), c.bounds) << plat::text::Utf16ToUtf8(c.token);
    EXPECT_EQ(region.points().size(), c.points);
  }
}

// ---- Lines --------------------------------------------------------------------------------------------

TEST_F(SkinScriptTest, EachLineMakesItsElementOrFailsWithItsMessage) {
  const std::u16string longName(40, u'x');
  // ok and kind are independent, as a line can fail and still make its element: "BUTTON
  // PLAY,101,101" reports a region error, yet the button is made with both ids and zeros for the
  // rest. A COUNTBUTTON that states its count is stricter and makes nothing when values are short.
  // For a count n it needs 2n values before the region and 4 + 4n after it: for 2 that is 4 and
  // 12. Without a stated count the count is 4 and missing values become 0.
  struct Case {
    std::u16string line;
    bool ok;
    std::u16string message;
    int32_t kind;  // 0: no element
    std::u16string name;
    std::vector<int32_t> values;
    RECT bounds;
  };
  // The bounds of a region that was never filled. Its right edge lies left of its left edge, so it
  // covers no point. Panels and groups, which have no region field, are expected to carry it as
  // well.
  const RECT none{0, 0, -1, -1};
  // Colours travel in the element's list of int32_t values, hence the casts.
  const int32_t red = static_cast<int32_t>(gdi::RGB(255, 0, 0)), blue = static_cast<int32_t>(gdi::RGB(0, 0, 255));
  // One line a case.
  // clang-format off
  const Case cases[] = {
      {u"BUTTON PLAY,101,101", false, u"error parsing REGION", 2, u"PLAY", {101, 101, 0, 0, 0, 0, 0, 0, 0, 0}, none},
      {u"BUTTON B,1,2,RECT[1;2;3;4],5,6,7,8,9,10,11,12,13", true, u"", 2, u"B", {1, 2, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4}},
      {u"BUTTON P,1,1,POLY[0;0;10;0;10;10],0,0,0,0,0,0,0,0", true, u"", 2, u"P", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 10, 10}},
      {u"Button PLAY,1", false, u"unknown first token", 0, u"", {}, none},
      {u"ONOFF O,1,2,3,4,RECT[0;0;1;1],5,6,7,8,9,10,11,12,13,14,15,16", true, u"", 3, u"O", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {0, 0, 1, 1}},
      {u"SLIDER S,HORZ,103,1,8,RECT[14;63;230;71],14,63,216,8,26,8,26,8", true, u"", 5, u"S", {1, 103, 1, 8, 14, 63, 216, 8, 26, 8, 26, 8}, {14, 63, 230, 71}},
      {u"RATCHET R,VERT,1,2,3,RECT[0;0;5;5],4,5,6,7,8,9,10,11,12", true, u"", 10, u"R", {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 0, 5, 5}},
      {u"LABEL L,1,2,RECT[0;0;4;4],3", true, u"", 6, u"L", {1, 2, 3}, {0, 0, 4, 4}},
      {u"LABEL A,B^C~100~601~RECT[1;2;3;4]", true, u"", 6, u"A,B C", {100, 601, 0}, {1, 2, 3, 4}},
      {u"LABEL L,1", false, u"error parsing REGION", 6, u"L", {1, 0, 0}, none},
      {u"LABEL2 " + longName + u",1,2,RECT[0;0;1;1],3,4,5,6,7,8", false, u"error parsing tokens for LABEL2", 7, std::u16string(31, u'x'), {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 1, 1}},
      {u"PANEL EQPANEL,eq.txt,0,101,240,101,0,5,6", true, u"", 11, u"EQPANEL", {0, 101, 240, 101, 0, 5, 6}, none},
      {u"PANEL EQPANEL,eq.txt,0", false, u"wrong amount of tokens for PANEL", 11, u"EQPANEL", {0, 0, 0, 0, 0, 0, 0}, none},
      {u"GROUP 5", true, u"", 9, u"", {5}, none},
      {u"GROUP 5,6", true, u"", 9, u"", {5}, none},  // further fields are ignored
      {u"GROUP", false, u"wrong amount of tokens for GROUP", 9, u"", {0}, none},
      {u"COUNTBUTTON C," + Csv(1, 8) + u",RECT[0;0;9;9]," + Csv(10, 29), true, u"", 8, u"C", Join({{4}, Range(1, 8), Range(10, 29)}), {0, 0, 9, 9}},
      {u"COUNTBUTTON C," + Csv(1, 8) + u",RECT[0;0;9;9],10", true, u"", 8, u"C", Join({{4}, Range(1, 8), {10}, std::vector<int32_t>(19, 0)}), {0, 0, 9, 9}},
      {u"COUNTBUTTON C,2,1,2,3,4,RECT[0;0;9;9]," + Csv(5, 16), true, u"", 8, u"C", Join({{2}, Range(1, 16)}), {0, 0, 9, 9}},
      {u"COUNTBUTTON C,2,1,2,3,4,RECT[0;0;9;9],5,6,7,8,9,10,11,12,13,14,15", false, u"wrong amount of tokens for COUNTBUTTON", 0, u"", {}, none},
      {u"COUNTBUTTON C,12,1", false, u"wrong amount of tokens for COUNTBUTTON", 0, u"", {}, none},
      {u"COUNTBUTTON C,2,1,2,3,4,RECT0;0;9;9],5,6,7,8,9,10,11,12,13,14,15,16", false, u"error parsing REGION", 0, u"", {}, none},
      {u"DIAL D,1,2,RECT[0;0;9;9],0,270,0,100", false, u"wrong amount of tokens for DIAL", 0, u"", {}, none},
      {u"DIAL D,1,2,RECT[0;0;9;9],0,270,0,100,5,10,20", true, u"", 12, u"D", {1, 2, 0, 270, 0, 100, 5, 10, 20, 0, 0}, {0, 0, 9, 9}},
      {u"DIAL D,1,2,RECT[0;0;9;9],0,270,0,100,0,1,RECT[1;1;5;5],#FF0000,2,-1", true, u"", 12, u"D", {1, 2, 0, 270, 0, 100, 0, 1, red, 2, -1}, {0, 0, 9, 9}},
      {u"DIAL D,1,2,RECT[0;0;9;9],0,270,0,100,0,1,BAD,FF,2,FF", true, u"", 12, u"D", {1, 2, 0, 270, 0, 100, 0, 1, blue, 2, blue}, {0, 0, 9, 9}},
      {u"DIAL D,1,2,XX,0,270,0,100,0,7", false, u"error parsing REGION", 12, u"D", {1, 2, 0, 270, 0, 100, 0, 0}, none},
      // Positions, sizes and source points beyond what a screen can use are held to +-32767; ids,
      // values and angles are not.
      {u"BUTTON B,2147483647,-2147483648,RECT[2147483647;-2147483648;-99999999999;40000],2147483647,-2147483648,32767,-32768,1,2,3,4", true, u"", 2, u"B", {2147483647, -2147483647 - 1, 32767, -32767, 32767, -32767, 1, 2, 3, 4}, {32767, -32767, -32767, 32767}},
      {u"LABEL2 L,1,2,RECT[0;0;1;1],2147483647,2147483647,-2147483648,-2147483648,2147483647,9", true, u"", 7, u"L", {1, 2, 32767, 32767, -32767, -32767, 32767, 9}, {0, 0, 1, 1}},
      {u"PANEL P,eq.txt,-2147483648,-2147483648,2147483647,2147483647,2147483647,2147483647,-2147483648", true, u"", 11, u"P", {-32767, -32767, 32767, 32767, 2147483647, 32767, -32767}, none},
      {u"DIAL BALANCE,100,101,RECT[0;0;100;100],-1,-1,2147483647,-2147483648,1,-2147483648,2147483647,-5,-5", true, u"", 12, u"BALANCE", {100, 101, -1, -1, 2147483647, -2147483647 - 1, 1, -32767, 32767, -5, -5}, {0, 0, 100, 100}},
      {u"DIAL D,1,2,RECT[0;0;9;9],0,270,0,100,0,1,POLY[-2147483648;0;9;2147483647;0;9],FF0000,2147483647,-1", true, u"", 12, u"D", {1, 2, 0, 270, 0, 100, 0, 1, red, 32767, -1}, {0, 0, 9, 9}},
      {u"TRANSPARENCY 1,2", false, u"wrong amount of tokens for TRANSPARENCY", 0, u"", {}, none},
      {u"TRANSPARENCY 1,2,12345678901", false, u"error parsing tokens for TRANSPARENCY", 0, u"", {}, none},
      {u"BITMAP 1", false, u"wrong amount of tokens for BITMAP", 0, u"", {}, none},
      {u"PRAGMA_VALUE 1", false, u"wrong amount of tokens for PRAGMA_VALUE", 0, u"", {}, none},
      {u"PRAGMA_VALUE 11 1", true, u"", 0, u"", {}, none},
      {u"# a comment", true, u"", 0, u"", {}, none},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string line = plat::text::Utf16ToUtf8(c.line);
    // The list of made elements only grows, so each line gets its own Recorder and the element to
    // check is the one at index 0.
    Recorder r;
    EXPECT_EQ(DispatchSkinScriptLine(&r.context, c.line), c.ok) << line;
    EXPECT_EQ(r.context.message, c.message) << line;
    // No element may appear for a resource line, a comment or a line that is refused outright,
    // whether or not it counts as successful.
    if (!c.kind) {
      EXPECT_TRUE(r.made.empty()) << line;
      continue;
    }
    // Must stop the test here, because the next line indexes the list.
    ASSERT_EQ(r.made.size(), 1u) << line;
    const SkinElementDescription& d = r.made[0];
    EXPECT_EQ(d.kind, c.kind) << line;
    EXPECT_EQ(d.name, c.name) << line;
    EXPECT_EQ(d.values, c.values) << line;
    EXPECT_EQ(d.region.bounds(), c.bounds) << line;
  }
}

// The description carries a panel's script name in text and a dial's shape regions in shapes, in
// the order of the line. Neither appears among the values, so these fields need a check of their
// own.
TEST_F(SkinScriptTest, PanelShapesAndPolygonsReachTheDescription) {
  Recorder r;
  ASSERT_TRUE(DispatchSkinScriptLine(&r.context, u"PANEL EQPANEL,eq.txt,0,101,240,101,1,5,6"));
  ASSERT_TRUE(DispatchSkinScriptLine(
      &r.context, u"DIAL D,1,2,RECT[0;0;9;9],0,270,0,100,0,2,POLY[0;0;8;0;8;8],0000FF,1,-1,RECT[2;2;4;4],-1,0,00FF00"));
  ASSERT_EQ(r.made.size(), 2u);
  EXPECT_EQ(r.made[0].text, u"eq.txt");
  ASSERT_EQ(r.made[1].shapes.size(), 2u);
  EXPECT_EQ(r.made[1].shapes[0].kind(), SkinRegion::kPoly);
  EXPECT_EQ(r.made[1].shapes[0].points().size(), 4u);
  EXPECT_EQ(r.made[1].shapes[1].bounds(), (RECT{2, 2, 4, 4}));
  // Each shape adds three numbers to the values while its region goes to shapes: the polygon gives
  // blue, 1, -1 and the rectangle -1, 0, green. The eighth value, 2, is the number of shapes that
  // follow.
  EXPECT_EQ(r.made[1].values,
            (std::vector<int32_t>{1, 2, 0, 270, 0, 100, 0, 2, static_cast<int32_t>(gdi::RGB(0, 0, 255)), 1, -1, -1, 0,
                                  static_cast<int32_t>(gdi::RGB(0, 255, 0))}));
}

TEST_F(SkinScriptTest, ResourceLinesSetTheSkinEvenWhenTheirCountIsWrong) {
  Recorder r;
  Skin& skin = r.skin;
  EXPECT_FALSE(DispatchSkinScriptLine(&r.context, u"TRANSPARENCY 1,2"));
  // Started at -1, so a getter that wrote nothing would show. The missing blue arrives as 0 even
  // though the line as a whole failed.
  int32_t red = -1, green = -1, blue = -1;
  skin.GetTransparencyColour(&red, &green, &blue);
  EXPECT_EQ(std::vector<int32_t>({red, green, blue}), std::vector<int32_t>({1, 2, 0}));

  EXPECT_TRUE(DispatchSkinScriptLine(&r.context, u"BACKGROUND 100,0,0,0,0"));
  EXPECT_EQ(skin.GetBackgroundId(), 100);
  // The line is too short and reports failure, but the id it does carry replaces the 100 set just
  // before.
  EXPECT_FALSE(DispatchSkinScriptLine(&r.context, u"BACKGROUND 7,1"));
  EXPECT_EQ(skin.GetBackgroundId(), 7);

  EXPECT_TRUE(DispatchSkinScriptLine(&r.context, u"PRAGMA_VALUE 3 9"));
  EXPECT_FALSE(DispatchSkinScriptLine(&r.context, u"PRAGMA_VALUE 4"));
  EXPECT_TRUE(DispatchSkinScriptLine(&r.context, u"PRAGMA_VALUE 11 1"));
  EXPECT_EQ(skin.GetPragmaValue(3), 9);
  EXPECT_EQ(skin.GetPragmaValue(4), 0);

  // The font record holds 31 characters of the face; "_" stands for a blank.
  EXPECT_FALSE(DispatchSkinScriptLine(&r.context, u"FONT 5,Deja_Vu_Sans_with_a_face_name_far_too_long,12,400,0"));
  EXPECT_EQ(r.context.message, u"wrong amount of tokens for FONT");
  EXPECT_TRUE(
      DispatchSkinScriptLine(&r.context, u"FONT 6,Deja_Vu_Sans_with_a_face_name_far_too_long,12,400,0,#00FF00"));
  UICache* cache = UICache::Instance();
  // The first FONT line failed for want of its colour, yet the font is registered all the same.
  // The assertion comes before the reads that depend on the entry.
  ASSERT_TRUE(cache->HasFont(5));
  EXPECT_EQ(cache->GetTextColour(5), kNoColour);  // the absent colour is none
  EXPECT_EQ(cache->GetTextColour(6), gdi::RGB(0, 255, 0));
  gdi::HDC dc = gdi::GetDC(nullptr);
  const gdi::LOGFONT font = cache->MakeLogFont(dc, cache->FindFontIndex(6));
  gdi::ReleaseDC(nullptr, dc);
  // A LOGFONT face name has room for 32 characters including the terminator, so the text ends
  // after 31, at the first letter of "far".
  EXPECT_EQ(std::u16string(font.lfFaceName), u"Deja Vu Sans with a face name f");
}

TEST_F(SkinScriptTest, MessagesStayWithinTheirRoom) {
  Recorder r;
  // The name has 250 + 4 = 254 characters, which still fits its field, so the line gets as far as
  // the extraction. The message would be 18 + 254 = 272 characters long and is cut to 259, which
  // loses the end of the name together with ".bmp".
  const std::u16string file = std::u16string(250, u'f') + u".bmp";
  EXPECT_FALSE(DispatchSkinScriptLine(&r.context, u"BITMAP 1," + file));
  EXPECT_EQ(r.context.message, (u"unable to extract " + file).substr(0, 259));
  // The 1 x 1 stand-in is cached under the id all the same.
  EXPECT_NE(UICache::Instance()->GetBitmap(1), nullptr);

  // At 260 characters the name no longer fits its field. The line is refused before any bitmap is
  // made, so in contrast to id 1 nothing is cached under id 2.
  EXPECT_FALSE(DispatchSkinScriptLine(&r.context, u"BITMAP 2," + std::u16string(260, u'f')));
  EXPECT_EQ(r.context.message, u"error parsing tokens for BITMAP");
  EXPECT_EQ(UICache::Instance()->GetBitmap(2), nullptr);
}

// ---- Whole scripts from a package ---------------------------------------------------------------------

// A zip package of the given files in a scratch folder.
class Package {
 public:
  // Writes the file and appends its name with a terminating zero character. The names thus build
  // up the list that the zip layer takes as one string.
  void Add(const std::string& name, const std::string& bytes) {
    WriteText(files_ / name, bytes);
    names_ += plat::text::Utf8ToUtf16(name) + u'\0';
  }
  void AddBmp(const std::string& name, int width, int height, const std::function<gdi::COLORREF(int, int)>& colour) {
    const std::vector<uint8_t> bytes = bmp_test::EncodeBmp24(width, height, colour);
    Add(name, std::string(bytes.begin(), bytes.end()));
  }
  std::u16string Make() {
    // The archive goes to a folder apart from the files being packed. Both folders belong to this
    // object, so the returned path is good only while the Package is alive.
    const std::u16string path = out_.u("skin.osz");
    // One more zero character ends the list, so two files give "a\0b\0\0". Passing c_str() works
    // because the end is found by that empty name and not by the string's length.
    const std::u16string names = names_ + u'\0';
    EXPECT_EQ(ZipAddFiles(path, files_.u() + u"/", names.c_str()), 0);
    return path;
  }

 private:
  TestDir files_, out_;
  std::u16string names_;
};

// Scripts and bitmaps are extracted to the temp folder under their own names, so a copy that was
// not cleaned up can be found there by name.
bool TempFolderHolds(const std::u16string& name) {
  return plat::files::GetFileAttributes(plat::folders::TempFolder() + u"/" + name) !=
         plat::files::INVALID_FILE_ATTRIBUTES;
}

// GetObject returns the number of bytes it wrote. For a handle that is not a bitmap the check
// fails and the zeroed record is returned, so the callers compare against 0 and not against
// garbage.
gdi::BITMAP SizeOf(gdi::HBITMAP bitmap) {
  gdi::BITMAP info{};
  EXPECT_EQ(gdi::GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  return info;
}

TEST_F(SkinScriptTest, AScriptRunsLineByLineAndReportsEachFailingLine) {
  Package package;
  package.AddBmp("a.bmp", 8, 8, [](int x, int) { return x < 4 ? gdi::RGB(255, 0, 0) : gdi::RGB(0, 0, 255); });
  package.Add("script.txt",
              "' a skin for the tests\r\n"
              "TRANSPARENCY 255,0,255 ' magenta\r\n"
              "\r\n\r\n"
              "BITMAP 1,a.bmp\n"
              "BITMAP 2,a.bmp,4,4\n"
              "Button X\n"
              "BITMAP 3,missing.bmp\n"
              "PRAGMA_VALUE 2 7\n"
              "BITMAP 4,alpha.png,26,14\n"
              "BITMAP 5,a.bmp,8,8\n");
  package.Add("alpha.png", ReadText(std::string(ORVANTO_FIXTURES) + "/images/alpha.png"));
  const std::u16string path = package.Make();
  std::vector<std::u16string> progress;
  // The hook appends to a local vector by reference. It is called once for each line and once at
  // the end.
  SetSkinScriptProgressHook([&](std::u16string_view text) { progress.emplace_back(text); });

  Skin skin(nullptr, nullptr);
  // A failing line is noted and the run goes on, so the result is true despite the two faults in
  // this script.
  ASSERT_TRUE(RunSkinScript(&skin, path, u"script.txt"));
  int32_t red = 0, green = 0, blue = 0;
  skin.GetTransparencyColour(&red, &green, &blue);
  EXPECT_EQ(std::vector<int32_t>({red, green, blue}), std::vector<int32_t>({255, 0, 255}));
  EXPECT_EQ(skin.GetPragmaValue(2), 7);
  EXPECT_EQ(LastSkinScriptMessages(),
            u"unknown first token, line 5.  Continue processing script?\n"
            u"unable to extract missing.bmp, line 6.  Continue processing script?\n");
  // Nine counted lines and the closing "Done." make ten calls.
  ASSERT_EQ(progress.size(), 10u);
  EXPECT_EQ(progress[0], u"Skin Loading ... 1");
  EXPECT_EQ(progress[8], u"Skin Loading ... 9");
  EXPECT_EQ(progress[9], u"Done.");

  // A second size of a cached file: the new id gets a copy, and the bitmap of the first stays valid.
  gdi::HBITMAP first = skin.GetBitmap(1), second = skin.GetBitmap(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(SizeOf(first).bmWidth, 8);
  // The script asked for 4 x 4 from an 8 x 8 picture. Its left half is red and its right half
  // blue, so after the shrink column 0 must still be red and column 3 blue.
  EXPECT_EQ(SizeOf(second).bmWidth, 4);
  // Looking the file up by name still gives the original, so later lines that use a.bmp start from
  // the full picture and not from the reduced copy.
  EXPECT_EQ(UICache::Instance()->FindNamedBitmap(u"a.bmp"), first);
  EXPECT_EQ(skin.GetBitmap(5), first);  // the cached file at its own size, under one more id
  const skin_test::RgbImage pixels = skin_test::Pixels(second);
  EXPECT_EQ(gdi::GetRValue(skin_test::PixelAt(pixels, 0, 0)), 255);
  EXPECT_EQ(gdi::GetBValue(skin_test::PixelAt(pixels, 3, 0)), 255);
  EXPECT_EQ(SizeOf(skin.GetBitmap(3)).bmWidth, 1);  // the stand-in for the missing file

  // A picture's own mask is resized with it and stays a mask of 1 bit per pixel.
  EXPECT_EQ(SizeOf(skin.GetBitmap(4)).bmWidth, 26);
  ASSERT_NE(skin.GetMask(4), nullptr);
  const gdi::BITMAP mask = SizeOf(skin.GetMask(4));
  EXPECT_EQ(mask.bmWidth, 26);
  // The sign of a bitmap's height tells the order of its rows and not its size, so just the amount
  // is compared.
  EXPECT_EQ(std::abs(mask.bmHeight), 14);
  EXPECT_EQ(mask.bmBitsPixel, 1);

  // The copies extracted for the run are gone.
  EXPECT_FALSE(TempFolderHolds(u"script.txt"));
  EXPECT_FALSE(TempFolderHolds(u"a.bmp"));
}

TEST_F(SkinScriptTest, BitmapsAreRecolouredWhenTheSettingsSaySo) {
  const gdi::COLORREF red = gdi::RGB(255, 0, 0);
  Package package;
  package.AddBmp("a.bmp", 2, 2, [&](int, int) { return red; });
  package.Add("script.txt", "BITMAP 1,a.bmp\n");
  const std::u16string path = package.Make();
  // Has to come before the run, because bitmaps are recoloured as they are loaded into the cache.
  SetAdjustment(1, 120, 0);
  Skin skin(nullptr, nullptr);
  ASSERT_TRUE(RunSkinScript(&skin, path, u"script.txt"));
  const gdi::COLORREF shifted = skin_test::PixelAt(skin_test::Pixels(skin.GetBitmap(1)), 0, 0);
  const gdi::COLORREF expected = AdjustColour(red, 120, 0);
  // Guards the comparisons below: if the adjustment had left red as it was, matching the expected
  // colour would prove nothing about recolouring.
  EXPECT_NE(gdi::GetRValue(shifted), 255);
  EXPECT_NEAR(gdi::GetRValue(shifted), gdi::GetRValue(expected), 8);
  EXPECT_NEAR(gdi::GetGValue(shifted), gdi::GetGValue(expected), 8);
  EXPECT_NEAR(gdi::GetBValue(shifted), gdi::GetBValue(expected), 8);
}

TEST_F(SkinScriptTest, WithoutItsScriptAPackageIsAClassicSkinExceptOnASmartphone) {
  Package package;
  package.Add("readme.txt", "no script here");
  const std::u16string path = package.Make();
  plat::device::Profile phone;
  phone.platform = plat::device::Platform::Smartphone;
  {
    // The inner block limits the phone profile. It ends before the second half, which runs the
    // very same package on the normal device.
    plat::device::ScopedProfile scoped(phone);
    Skin skin(nullptr, nullptr);
    EXPECT_FALSE(RunSkinScript(&skin, path, u"script.txt"));
  }
  Skin skin(nullptr, nullptr);
  // The archive holds none of the classic bitmaps, yet the run counts as successful. Falling back
  // depends on the script being absent and not on what else the package contains.
  EXPECT_TRUE(RunSkinScript(&skin, path, u"script.txt"));
  EXPECT_EQ(skin.GetPragmaValue(1), 1);  // the classic script's
  EXPECT_EQ(skin.GetBackgroundId(), 100);
}

// Panels load their own scripts once each: a script already being loaded (its own, or one above it) is
// refused, a missing one is reported and never replaced by the classic-skin script, and one skin loads at
// most kMaxSkinPanelLoads panel scripts. Four panels naming their own script would otherwise nest to the
// depth limit, 4^8 loads, minutes of work.
TEST_F(SkinScriptTest, PanelScriptsLoadOnceEachAndAMissingOneIsReported) {
  Package package;
  package.Add("script.txt",
              "PANEL SELF1,script.txt,0,0,10,10,1,0,0\n"
              "PANEL SELF2,SCRIPT.TXT,0,0,10,10,1,0,0\n"
              "PANEL SELF3,script.txt,0,0,10,10,1,0,0\n"
              "PANEL SELF4,script.txt,0,0,10,10,1,0,0\n"
              "PANEL EQ,eq.txt,0,0,10,10,1,0,0\n"
              "PANEL GONE,missing.txt,0,0,10,10,1,0,0\n");
  // eq.txt names the script that holds it: a loop of two.
  package.Add("eq.txt", "BUTTON EQON,1,1,RECT[0;0;5;5],0,0,5,5,0,0,0,0\nPANEL BACK,script.txt,0,0,10,10,1,0,0\n");
  // Two panels more than one skin may load, one to a line, so exactly the last two lines have to
  // be refused.
  std::string many;
  for (int i = 0; i < kMaxSkinPanelLoads + 2; ++i) many += "PANEL P" + std::to_string(i) + ",leaf.txt,0,0,1,1,1,0,0\n";
  package.Add("many.txt", many);
  package.Add("leaf.txt", "BUTTON LEAF,1,1,RECT[0;0;1;1],0,0,1,1,0,0,0,0\n");
  const std::u16string path = package.Make();

  Skin skin(nullptr, nullptr);
  ASSERT_TRUE(skin.LoadFile(path));
  EXPECT_EQ(LastSkinScriptMessages(),
            u"panel script is already being loaded: script.txt, line 1.  Continue processing script?\n"
            u"panel script is already being loaded: SCRIPT.TXT, line 2.  Continue processing script?\n"
            u"panel script is already being loaded: script.txt, line 3.  Continue processing script?\n"
            u"panel script is already being loaded: script.txt, line 4.  Continue processing script?\n"
            u"eq.txt: panel script is already being loaded: script.txt, line 2.  Continue processing script?\n"
            u"unable to extract missing.txt, line 6.  Continue processing script?\n");
  // A refused or missing script costs the panel its contents but not its place, so all six panels
  // exist.
  ASSERT_EQ(skin.GetElementCount(), 6);
  auto nested = [&](std::u16string_view name) {
    return static_cast<SkinPanel*>(skin.FindElement(kSkinKindPanel, name))->GetNestedSkin();
  };
  EXPECT_EQ(nested(u"SELF1")->GetElementCount(), 0);
  // The button and the BACK panel. The latter is there even though its own script was refused.
  EXPECT_EQ(nested(u"EQ")->GetElementCount(), 2);
  EXPECT_NE(nested(u"EQ")->FindElement(kSkinKindButton, u"EQON"), nullptr);
  // Not the classic skin, whose script sets pragma 1 and names background 100.
  EXPECT_EQ(nested(u"GONE")->GetElementCount(), 0);
  EXPECT_EQ(nested(u"GONE")->GetBackgroundId(), -1);

  Skin crowded(nullptr, nullptr);
  ASSERT_TRUE(crowded.LoadScript(path, u"many.txt"));
  // Every leaf script makes exactly one button, so adding up the nested element counts gives the
  // number of scripts that really ran.
  int loaded = 0;
  for (int i = 0; i < crowded.GetElementCount(); ++i) {
    // The index counts among elements of one kind. It can run up to the total count here because
    // this script makes nothing but panels.
    auto* panel = static_cast<SkinPanel*>(crowded.GetElementOfKind(kSkinKindPanel, i));
    ASSERT_NE(panel, nullptr);
    loaded += panel->GetNestedSkin()->GetElementCount();
  }
  EXPECT_EQ(loaded, kMaxSkinPanelLoads);
  const std::u16string refused = u"too many panel scripts: leaf.txt, line ";
  // Each panel stands on its own line, so with a limit of N the first refusal falls on line N + 1
  // and the second on N + 2.
  EXPECT_EQ(LastSkinScriptMessages(),
            refused + plat::text::Utf8ToUtf16(std::to_string(kMaxSkinPanelLoads + 1)) +
                u".  Continue processing script?\n" + refused +
                plat::text::Utf8ToUtf16(std::to_string(kMaxSkinPanelLoads + 2)) + u".  Continue processing script?\n");
}

// ---- A classic skin archive ---------------------------------------------------------------------------

constexpr gdi::COLORREF kMain = gdi::RGB(200, 40, 40);
constexpr gdi::COLORREF kEqualizer = gdi::RGB(40, 200, 40);
constexpr gdi::COLORREF kPlaylist = gdi::RGB(40, 40, 200);
constexpr gdi::COLORREF kMinus = gdi::RGB(248, 248, 0);
constexpr gdi::COLORREF kBlank = gdi::RGB(0, 0, 0);

// Neighbouring digits differ by 24 in red and in green, three times the tolerance, so a digit in
// the wrong cell is noticed. The range stays within a byte: 0 gives (16, 240) and 9 gives (232,
// 24).
gdi::COLORREF DigitColour(int d) {
  return gdi::RGB(static_cast<uint8_t>(16 + 24 * d), static_cast<uint8_t>(240 - 24 * d), 128);
}

// Each channel within one step of the screen's 5-6-5 form.
void ExpectNear(gdi::COLORREF actual, gdi::COLORREF expected, const std::string& where) {
  EXPECT_NEAR(gdi::GetRValue(actual), gdi::GetRValue(expected), 8) << where;
  EXPECT_NEAR(gdi::GetGValue(actual), gdi::GetGValue(expected), 8) << where;
  EXPECT_NEAR(gdi::GetBValue(actual), gdi::GetBValue(expected), 8) << where;
}

// The bitmaps of a classic skin archive at their classic sizes, in plain colours; the digits of one of
// the two digit files.
std::u16string MakeClassicArchive(Package& package, bool extendedDigits) {
  auto plain = [](gdi::COLORREF c) { return [c](int, int) { return c; }; };
  package.AddBmp("main.bmp", 275, 116, plain(kMain));
  package.AddBmp("eqmain.bmp", 275, 315, plain(kEqualizer));
  package.AddBmp("pledit.bmp", 280, 186, plain(kPlaylist));
  // Grey marks the files whose contents are not looked at below. They are present so that the
  // script finds them and reports no missing file.
  const gdi::COLORREF grey = gdi::RGB(128, 128, 128);
  package.AddBmp("cbuttons.bmp", 136, 36, plain(grey));
  package.AddBmp("shufrep.bmp", 92, 85, plain(grey));
  package.AddBmp("posbar.bmp", 307, 10, plain(grey));
  package.AddBmp("volume.bmp", 68, 433, plain(grey));
  package.AddBmp("text.bmp", 155, 18, plain(grey));
  package.AddBmp("monoster.bmp", 58, 24, plain(grey));
  package.AddBmp(extendedDigits ? "nums_ex.bmp" : "numbers.bmp", extendedDigits ? 108 : 99, 13, [](int x, int) {
    // Digits are 9 pixels wide, so x / 9 names the digit up to x = 89. A blank cell follows from
    // 90 to 98. The minus from 99 on exists just in the 108-pixel file, since the other one ends
    // at 99.
    return x < 90 ? DigitColour(x / 9) : x < 99 ? kBlank : kMinus;
  });
  return package.Make();
}

TEST_F(SkinScriptTest, AClassicArchiveBecomesA240x320SkinWithEitherDigitFile) {
  for (const bool extendedDigits : {false, true}) {
    SCOPED_TRACE(extendedDigits ? "nums_ex.bmp" : "numbers.bmp");
    Package package;
    const std::u16string path = MakeClassicArchive(package, extendedDigits);
    Skin skin(nullptr, nullptr);
    ASSERT_TRUE(RunSkinScript(&skin, path, u"script.txt"));
    // The digit file the archive lacks and mb.bmp, the strip the composition builds, are not faults.
    EXPECT_EQ(LastSkinScriptMessages(), u"");

    // The screen: the main window above the equalizer above the playlist frame.
    gdi::HBITMAP main = skin.GetBackgroundBitmap();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, UICache::Instance()->FindNamedBitmap(u"main.bmp"));
    // The 275-pixel archive picture has become a bitmap of screen size, and the cached main.bmp is
    // this composed one, as the lookup by name shows.
    EXPECT_EQ(SizeOf(main).bmWidth, 240);
    EXPECT_EQ(std::abs(SizeOf(main).bmHeight), 320);
    const skin_test::RgbImage screen = skin_test::Pixels(main);
    ExpectNear(skin_test::PixelAt(screen, 120, 50), kMain, "main window");
    ExpectNear(skin_test::PixelAt(screen, 120, 150), kEqualizer, "equalizer");
    ExpectNear(skin_test::PixelAt(screen, 10, 210), kPlaylist, "playlist title");
    ExpectNear(skin_test::PixelAt(screen, 5, 250), kPlaylist, "playlist left edge");
    ExpectNear(skin_test::PixelAt(screen, 230, 250), kPlaylist, "playlist right edge");
    ExpectNear(skin_test::PixelAt(screen, 120, 310), kPlaylist, "playlist bottom");
    ExpectNear(skin_test::PixelAt(screen, 120, 250), kMain, "the playlist's inside, the stretched main window");

    // The digits: 11-pixel cells in character set 0's order, whichever file delivered them.
    gdi::HBITMAP digits = skin.GetBitmap(203);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(SizeOf(digits).bmWidth, 636);
    EXPECT_EQ(std::abs(SizeOf(digits).bmHeight), 13);
    const skin_test::RgbImage strip = skin_test::Pixels(digits);
    ExpectNear(skin_test::PixelAt(strip, 4, 6), kBlank, "blank");
    for (int d = 0; d < 10; ++d) {
      // Counted in cells of 11 pixels, 301 is the fifth column of cell 27, which runs from 297 to
      // 307, and 307 is its last column. A 9-pixel digit leaves two columns over, so the second
      // sample must be blank. For digit 3 the samples move to 334 and 340.
      ExpectNear(skin_test::PixelAt(strip, 301 + 11 * d, 6), DigitColour(d), "digit " + std::to_string(d));
      ExpectNear(skin_test::PixelAt(strip, 307 + 11 * d, 6), kBlank, "gap after digit " + std::to_string(d));
    }
    // 543 is the fifth column of cell 49, which starts at 539. Only nums_ex.bmp brings a minus, so
    // with numbers.bmp the cell stays blank.
    ExpectNear(skin_test::PixelAt(strip, 543, 6), extendedDigits ? kMinus : kBlank, "minus");
    // The main window's colour occurs in no other file of the archive, so this cell must have been
    // filled from main.bmp and not from the digit file.
    ExpectNear(skin_test::PixelAt(strip, 630, 6), kMain, "colon");

    EXPECT_EQ(skin.GetPragmaValue(1), 1);
    EXPECT_NE(skin.FindElement(kSkinKindButton, u"PLAY"), nullptr);
    EXPECT_NE(skin.FindElement(kSkinKindButton, u"OPEN"), nullptr);
    EXPECT_NE(skin.FindElement(kSkinKindOnOff, u"REPEAT"), nullptr);
    // Bitmaps are cached by file name, and both archives contain the same names. Without this the
    // second round could be given the first archive's composed bitmaps.
    UICache::Release();
  }
}

TEST_F(SkinScriptTest, TheBuiltInTextsAreRegisteredAsTheyStandInTheTree) {
  // The texts can be looked up only once they are registered, so this comes before the search.
  RegisterSkinScriptResources();
  for (const auto& [id, file] : {std::pair<uint32_t, const char*>{142, "wszscript.txt"}, {143, "wszpragma.txt"}}) {
    const auto data = plat::resources::FindResource(plat::resources::kProgram, "TEXT", id);
    ASSERT_TRUE(data.has_value()) << id;
    // Compares byte for byte, line ends included, so a change to one of the text files must reach
    // the built-in copy as well. The assertion above protects the access to data.
    EXPECT_EQ(std::string(data->begin(), data->end()),
              ReadText(std::string(ORVANTO_FIXTURES) + "/../../Source/skin/resources/" + file))
        << id;
  }
}

}  // namespace
}  // namespace orv::skin_skin_script_test
