// The item's geometry, selection, seeking, title scrolling, time text, colours and skin file order.
#include <gtest/gtest.h>

#include <vector>

#include "orvantotoday/layout.h"
#include "platform/ui/input.h"

namespace orvantotoday_layout_test {

namespace {

using namespace today;
namespace ui = plat::ui;

// Builds measures with the same resolution on both axes. The rows below pair 96 dpi with width 240
// and 192 dpi with width 480, so the second is the first at double size.
Measures At(int dpi, int font, int width, bool v421 = true) {
  Measures m;
  m.dpiX = m.dpiY = dpi;
  m.fontHeight = font;
  m.width = width;
  m.v421 = v421;
  return m;
}

TEST(TodayLayout, RectanglesAndHeightAt96And192Dpi) {
  struct Case {
    Measures m;
    Shown s;
    // Edges are left, top, right, bottom. A hidden seek bar or button row is expected as {-1, -1,
    // 0, 0}.
    RECT title, time, icon, seek, buttons;
    // The two values are independent: without the seek bar the height drops from 77 to 65, while
    // contentBottom stays 76. Hiding the title lowers contentBottom by 19, the height of one text
    // row.
    int contentBottom, height;
  };
  // clang-format off
  const Case cases[] = {
      {At(96, 13, 240), {true, true, true, true}, {28, 3, 174, 22}, {192, 3, 232, 22}, {2, 2, 18, 18},
       {28, 22, 232, 41}, {42, 42, 212, 75}, 76, 77},
      {At(192, 26, 480), {true, true, true, true}, {56, 6, 348, 45}, {384, 6, 464, 45}, {4, 4, 36, 36},
       {56, 45, 464, 83}, {84, 85, 424, 151}, 153, 155},
      {At(96, 13, 240), {true, false, true, true}, {28, 3, 174, 22}, {192, 3, 232, 22}, {2, 2, 18, 18},
       {-1, -1, 0, 0}, {42, 24, 212, 57}, 76, 65},
      {At(96, 13, 240, false), {true, true, false, true}, {30, 0, 176, 19}, {192, 0, 232, 19}, {2, 1, 18, 17},
       {30, 19, 232, 38}, {-1, -1, 0, 0}, 73, 38},
      // Title off while running: title and time collapse to their corners.
      {At(96, 13, 240), {false, true, true, true}, {28, 3, 28, 3}, {192, 3, 192, 3}, {2, 2, 18, 18},
       {28, 3, 232, 22}, {42, 23, 212, 56}, 57, 58},
      {At(96, 13, 240), {false, false, false, true}, {28, 3, 28, 3}, {192, 3, 192, 3}, {2, 2, 18, 18},
       {-1, -1, 0, 0}, {-1, -1, 0, 0}, 57, 20},
      // Not running: one line.
      {At(96, 13, 240), {true, true, true, false}, {28, 3, 174, 22}, {192, 3, 232, 22}, {2, 2, 18, 18},
       {28, 22, 232, 41}, {42, 42, 212, 75}, 76, 20},
      {At(192, 26, 480), {true, true, true, false}, {56, 6, 348, 45}, {384, 6, 464, 45}, {4, 4, 36, 36},
       {56, 45, 464, 83}, {84, 85, 424, 151}, 153, 40},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Names the row in each failure, since seven checks share the loop body.
    SCOPED_TRACE(::testing::Message() << "dpi " << c.m.dpiX << " title " << c.s.title << " seek " << c.s.seek
                                      << " buttons " << c.s.buttons << " running " << c.s.running);
    const Layout l = ComputeLayout(c.m, c.s);
    EXPECT_EQ(l.title, c.title);
    EXPECT_EQ(l.time, c.time);
    EXPECT_EQ(l.icon, c.icon);
    EXPECT_EQ(l.seek, c.seek);
    EXPECT_EQ(l.buttons, c.buttons);
    EXPECT_EQ(l.contentBottom, c.contentBottom);
    EXPECT_EQ(ItemHeight(c.m, c.s), c.height);
  }
}

TEST(TodayLayout, FiveButtonsShareTheRowWithoutLeavingIt) {
  const Measures m = At(96, 13, 240);
  const RECT row{42, 42, 212, 75};
  // The row is 212 - 42 = 170 wide, which gives each of five buttons 34. A button itself takes 32,
  // so the last one ends at 178 + 32 = 210, inside the row.
  const int lefts[5] = {42, 76, 110, 144, 178};
  for (int i = 0; i < 5; ++i) {
    const RECT b = ButtonRect(m, row, i);  // x, y, width, height
    EXPECT_EQ(b.left, lefts[i]);
    EXPECT_EQ(b.top, 42);
    EXPECT_EQ(b.right, 32);
    EXPECT_EQ(b.bottom, 33);
    EXPECT_LE(b.left + b.right, row.right);
  }
}

TEST(TodaySelection, PartsIndexesAndNavigation) {
  // index, has selection, running, show seek -> part
  const struct {
    // Index 0 is the item, 1 the seek bar if shown, and the five buttons follow. Without the seek
    // bar the buttons move down by one, so 2350 is index 1 instead of 2. An index past the end, or
    // above 0 with no player running, gives no part.
    int index;
    bool selected, running, seek;
    int part;
  } parts[] = {
      {0, false, true, true, kPartNone}, {0, true, true, true, kPartItem},  {1, true, true, true, kSeekBarId},
      {2, true, true, true, 2350},       {6, true, true, true, 2354},       {7, true, true, true, kPartNone},
      {1, true, true, false, 2350},      {5, true, true, false, 2354},      {6, true, true, false, kPartNone},
      {1, true, false, true, kPartNone}, {0, true, false, true, kPartItem},
  };
  for (const auto& c : parts)
    EXPECT_EQ(FocusedPart(c.index, c.selected, c.running, c.seek), c.part) << "index " << c.index;

  // One for the item, one for the seek bar and five for the buttons. With no player running only
  // the item counts.
  EXPECT_EQ(SelectablePartCount(true, true, true), 7);
  EXPECT_EQ(SelectablePartCount(true, false, true), 6);
  EXPECT_EQ(SelectablePartCount(false, true, true), 1);
  EXPECT_EQ(IndexOfChild(kSeekBarId, true), 1);
  EXPECT_EQ(IndexOfChild(2350, true), 2);
  EXPECT_EQ(IndexOfChild(2350, false), 1);
  // An id that belongs to no selectable child falls back to the item itself.
  EXPECT_EQ(IndexOfChild(2321, true), 0);

  const struct {
    int index;
    uint32_t key;
    bool running, seek;
    // The new index, whether the seek bar is to seek, and whether the key was used up. An unused
    // key leaves an index outside the range, -1 above the item or one past the last part, and the
    // screen moves its selection on.
    Navigation out;
  } moves[] = {
      {6, ui::VK_RIGHT, true, true, {7, false, false}},  // past the last button: the screen moves on
      {6, ui::VK_DOWN, true, true, {7, false, false}},
      {3, ui::VK_LEFT, true, true, {2, false, true}},
      {2, ui::VK_LEFT, true, true, {2, false, true}},  // the first button keeps the selection
      {1, ui::VK_LEFT, true, true, {1, true, true}},   // the seek bar seeks
      {1, ui::VK_RIGHT, true, true, {1, true, true}},
      {0, ui::VK_LEFT, true, true, {0, false, true}},
      {0, ui::VK_UP, true, true, {-1, false, false}},
      {0, ui::VK_DOWN, false, true, {1, false, false}},  // not running: only the item itself
      {5, ui::VK_RIGHT, true, false, {6, false, false}},
  };
  for (const auto& c : moves) {
    const Navigation n = Navigate(c.index, c.key, c.running, c.seek, true);
    EXPECT_EQ(n.index, c.out.index) << "index " << c.index << " key " << c.key;
    EXPECT_EQ(n.seek, c.out.seek) << "index " << c.index << " key " << c.key;
    EXPECT_EQ(n.taken, c.out.taken) << "index " << c.index << " key " << c.key;
  }
}

TEST(TodaySeekKeys, TargetsClampToTheItem) {
  // Position and length are in milliseconds, the target in seconds, one key press being 10 s.
  // 20500 counts as 20 and gives 30; 55000 would give 65 and is held at 59, the last whole second
  // of the item. -1 means no seek: already at the end, no length, a negative position or another
  // key.
  const struct {
    int position, length;
    uint32_t key;
    int target;
  } cases[] = {
      {20500, 60000, ui::VK_RIGHT, 30}, {5000, 60000, ui::VK_LEFT, 0}, {55000, 60000, ui::VK_RIGHT, 59},
      {59000, 60000, ui::VK_RIGHT, -1}, {0, 60000, ui::VK_LEFT, -1},   {30000, 0, ui::VK_RIGHT, -1},
      {-1000, 60000, ui::VK_RIGHT, -1}, {30000, 60000, ui::VK_UP, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SeekKeyTarget(c.position, c.length, c.key), c.target) << c.position << "/" << c.length;
}

TEST(TodayTitle, WideTitleBouncesWithThreeTickPausesAndNarrowOneStands) {
  const RECT t{0, 0, 100, 20};  // step 10
  TitleScroll scroll;
  int measured = 0;
  // Counts its calls, so the test can tell whether the width is measured again on each tick.
  auto measure = [&measured] {
    ++measured;
    return 128;  // width 130, so the offset runs 0..30
  };
  std::vector<int> offsets;
  for (int tick = 0; tick < 12; ++tick) {
    EXPECT_TRUE(TitleScrollStep(scroll, false, measure, t));
    offsets.push_back(scroll.offset);
  }
  // The third tick reaches 30 and the offset stands there through the sixth. It is back at 0 on
  // the ninth and sets off again on the twelfth.
  EXPECT_EQ(offsets, (std::vector<int>{10, 20, 30, 30, 30, 30, 20, 10, 0, 0, 0, 10}));
  // Twelve ticks took one measurement, because the width is kept in the scroll state.
  EXPECT_EQ(measured, 1);
  // The second argument puts the scroll back to its start and forgets the width.
  EXPECT_FALSE(TitleScrollStep(scroll, true, measure, t));
  EXPECT_EQ(scroll.offset, 0);
  EXPECT_EQ(scroll.width, 0);

  TitleScroll narrow;
  for (int tick = 0; tick < 3; ++tick) {
    // A measured width equal to the rectangle's 100 still counts as fitting, so the title does not
    // move.
    EXPECT_FALSE(TitleScrollStep(
        narrow, false, [] { return 100; }, t));
    EXPECT_EQ(narrow.offset, 0);
  }
}

TEST(TodayTime, PositionOrTimeLeft) {
  EXPECT_EQ(FormatTime(65000, 200000, false), u"01:05");
  // 200 s - 65 s = 135 s, which is 2 minutes 15.
  EXPECT_EQ(FormatTime(65000, 200000, true), u"02:15");
  EXPECT_EQ(FormatTime(65000, 0, true), u"01:05");  // no length: the position
  // Minutes are not carried into hours, so the text grows to three digits.
  EXPECT_EQ(FormatTime(6000000, 0, false), u"100:00");
  EXPECT_EQ(FormatTime(201500, 200000, true), u"00:00");  // past the length: never "00:-1"
}

TEST(TodayColours, ContrastWhenTooClose) {
  // Channels 0x1F apart are too close, 0x20 apart are not. The third row differs in a single
  // channel, 0x9F + 1 = 0xA0, and that is enough to tell the colours apart.
  EXPECT_TRUE(IsColourTooClose(0x808080, 0x9F9F9F));
  EXPECT_FALSE(IsColourTooClose(0x808080, 0xA0A0A0));
  EXPECT_FALSE(IsColourTooClose(0x808080, 0x80809F + 1));
  // A bright channel loses 0x70: C0 becomes 50, and in 20FF10 only FF changes, to 8F. A colour
  // with no bright channel gains 0x80 in each one, so 10 becomes 90.
  EXPECT_EQ(ContrastColour(0xC0C0C0), 0x505050u);
  EXPECT_EQ(ContrastColour(0x20FF10), 0x208F10u);
  EXPECT_EQ(ContrastColour(0x102030), 0x90A0B0u);
}

TEST(TodaySkinFiles, DpiThen96ThenPlainEachAsGifJpgBmp) {
  const std::vector<std::u16string> expected = {
      u"/p/ovtoday_buttons192.gif", u"/p/ovtoday_buttons192.jpg", u"/p/ovtoday_buttons192.bmp",
      u"/p/ovtoday_buttons96.gif",  u"/p/ovtoday_buttons96.jpg",  u"/p/ovtoday_buttons96.bmp",
      u"/p/ovtoday_buttons.gif",    u"/p/ovtoday_buttons.jpg",    u"/p/ovtoday_buttons.bmp"};
  // The folder is passed without a closing slash. The vectors are compared in order, so a changed
  // search order fails too.
  EXPECT_EQ(SkinCandidates(u"/p", u"ovtoday_buttons", 192), expected);
}

}  // namespace

}  // namespace orvantotoday_layout_test
