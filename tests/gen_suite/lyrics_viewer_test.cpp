// The lyrics viewer's layout in the built-in box font (every character 5 pixels wide) and its answers to
// the player's requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gen_suite/lyrics_viewer.h"
#include "gen_suite_fixture.h"
#include "platform/gdi/gdi.h"
#include "pluginapi/host_requests.h"

namespace gen_suite::testing::gen_suite_lyrics_viewer_test {
namespace {

namespace gdi = plat::gdi;

class LyricsLayout : public ::testing::Test {
 protected:
  // Sets up a memory device context with the box font selected. The measured width is asserted
  // here because the line widths in the tests rely on five pixels a character: four characters, 20
  // pixels.
  void SetUp() override {
    gdi::ConfigureScreen(240, 320, 16);
    dc = gdi::CreateCompatibleDC(nullptr);
    gdi::LOGFONT look;
    look.lfHeight = -10;
    look.lfWeight = 400;
    // The size includes the terminating zero, so the face name is closed.
    std::memcpy(look.lfFaceName, u"OrvantoTest", sizeof u"OrvantoTest");
    font = gdi::CreateFontIndirect(&look);
    old = gdi::SelectObject(dc, font);
    gdi::SIZE size{};
    ASSERT_TRUE(gdi::GetTextExtentPoint32(dc, u"ab c", 4, &size));
    ASSERT_EQ(size.cx, 20);
  }
  void TearDown() override {
    // The old font goes back first, since a font must not be deleted while a device context still
    // has it selected.
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(font);
    gdi::DeleteDC(dc);
  }
  gdi::HDC dc = nullptr;
  gdi::HFONT font = nullptr;
  gdi::HGDIOBJ old = nullptr;
};

TEST_F(LyricsLayout, BreaksNormalisesAndKeepsLongWordsWhole) {
  struct Case {
    const char* what;
    std::u16string text;
    std::vector<std::u16string> lines;
  };
  // 50 pixels: ten characters.
  const Case cases[] = {
      {"a bar is a blank, four line breaks one empty line", u"a|b\r\n\r\n\r\n\r\nc", {u"a b", u"", u"c"}},
      {"a line twice as wide breaks at the last blank that fits, and again",
       u"one two three four five six",
       {u"one two", u"three four", u"five six"}},
      {"one long word stays whole", u"abcdefghijklmnopqrstuvwxyz", {u"abcdefghijklmnopqrstuvwxyz"}},
      {"a long word after a short one moves down whole", u"ab abcdefghijklmno", {u"ab", u"abcdefghijklmno"}},
      {"one character", u"x", {u"x"}},
      {"exactly the width", u"abcde fghi", {u"abcde fghi"}},
      {"lines are trimmed; a final break leaves an empty line", u"  lead and trail  \n", {u"lead and", u"trail", u""}},
      {"a lone CR breaks; two empty lines stay two", u"a\rb\n\nc\n\n\n\n\nd", {u"a", u"b", u"", u"c", u"", u"d"}},
      {"empty", u"", {u""}},
  };
  for (const Case& c : cases) EXPECT_EQ(LayoutLyrics(dc, 50, c.text), c.lines) << c.what;
}

TEST_F(LyricsLayout, ALongParagraphBreaksEveryLineWithinTheWidth) {
  // Words of nine and four letters shift the break point from line to line. A line of 240 pixels
  // holds 48 characters.
  std::u16string text;
  for (int i = 0; i < 400; ++i) text += i % 7 == 0 ? u"seventeen " : u"word ";
  const std::vector<std::u16string> lines = LayoutLyrics(dc, 240, text);
  std::u16string joined;
  for (const std::u16string& line : lines) {
    EXPECT_LE(line.size() * 5, 240u) << "'" << std::string(line.begin(), line.end()) << "'";
    // One blank is put back for the one lost at each break. The text ends in a blank, so the last
    // line needs it as well and the joined text matches exactly.
    joined += line + u" ";
  }
  // Nothing lost but blanks at the breaks.
  EXPECT_EQ(joined, text);
}

TEST_F(GenSuiteTest, TheLyricsViewerProbesAndFollowsOnlyTheCurrentTrackMenu) {
  // A probe asks whether a request code is wanted, without carrying it out: 0 means yes, a
  // negative answer no.
  for (std::uint32_t code : {0u, 33u, 34u, 35u, 36u, 100u})
    EXPECT_EQ(LyricsViewerOnRequest(code | orv::HOSTREQ_PROBE, nullptr, 0, nullptr, nullptr), 0) << code;
  for (std::uint32_t code : {1u, 37u, 40u, 101u})
    EXPECT_LT(LyricsViewerOnRequest(code | orv::HOSTREQ_PROBE, nullptr, 0, nullptr, nullptr), 0) << code;
  // The same query is refused for one menu kind and accepted for another, so the answer depends on
  // the word passed in.
  std::uint32_t kind = 122;
  EXPECT_LT(LyricsViewerOnRequest(orv::HOSTREQ_MENU_QUERY, &kind, 4, nullptr, nullptr), 0);
  kind = 1;
  EXPECT_EQ(LyricsViewerOnRequest(orv::HOSTREQ_MENU_QUERY, &kind, 4, nullptr, nullptr), 0);
  // Another plug-in's item is left alone; no dialog is open, so a track start posts nothing.
  std::uint32_t word = 4401, size = 4;
  EXPECT_LT(LyricsViewerOnRequest(orv::HOSTREQ_MENU_COMMAND, nullptr, 0, &word, &size), 0);
  // A refused command must leave the caller's word as it was, for the plug-in it belongs to.
  EXPECT_EQ(word, 4401u);
  EXPECT_LT(LyricsViewerOnRequest(orv::HOSTREQ_TRACK_STARTING, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(LyricsDialog(), nullptr);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_lyrics_viewer_test
