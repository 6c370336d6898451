// The list box: its messages, and stylus and keys with the notifications the parent receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/listbox.h"
#include "platform/controls/scroll_bar.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"
#include "support/controls_harness.h"

namespace platform_controls_listbox_test {

using namespace plat::ui;
using namespace plat::controls;
using text_controls_test::Command;
using text_controls_test::commands;
using text_controls_test::ControlsTest;

namespace {

class ControlsListBox : public ControlsTest {
 protected:
  // Every list in these tests gets a border and is visible at once. The second list of a test is
  // placed from y = 120, below the default rectangle that ends at 110, so taps on one cannot land
  // on the other. The id is what the recorded commands carry.
  HWND MakeList(uint32_t style, RECT r = {10, 10, 150, 110}, int id = 1023) {
    return Make(WC_LISTBOX, style | WS_CHILD | WS_VISIBLE | WS_BORDER, u"", r, id);
  }
  static LRESULT Add(HWND list, const char16_t* text) {
    return SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  // LB_GETTEXT is given no buffer size, so an item read here must be at most 63 characters long.
  static std::u16string ItemText(HWND list, int index) {
    char16_t buffer[64] = {};
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return buffer;
  }
  // The middle of an item, in client coordinates.
  static POINT ItemPoint(HWND list, int index) {
    RECT r;
    SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

TEST_F(ControlsListBox, ItemsTextDataAndSelection) {
  HWND sorted = MakeList(LBS_SORT);
  // LB_ADDSTRING answers the index where the item landed. "Apple" goes in front of "pear" at 0,
  // "banana" between them at 1, and "apple" behind its equal at 1, which leaves Apple, apple,
  // banana, pear.
  EXPECT_EQ(Add(sorted, u"pear"), 0);
  EXPECT_EQ(Add(sorted, u"Apple"), 0);
  EXPECT_EQ(Add(sorted, u"banana"), 1);
  EXPECT_EQ(Add(sorted, u"apple"), 1);  // equal ones keep their order of arrival
  EXPECT_EQ(ItemText(sorted, 0), u"Apple");
  EXPECT_EQ(ItemText(sorted, 3), u"pear");

  HWND list = MakeList(0, {10, 120, 150, 200}, 5);
  for (const char16_t* t : {u"one", u"two", u"three"}) Add(list, t);
  // The answer is the new index. After this the list is one, between, two, three. Index -1
  // appends, giving 4, while 9 is past the end of five items and is refused.
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"between")), 1);
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"last")), 4);
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 1, 0), 7);
  EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 5, 0), LB_ERR);
  // The value is hung on "two", so that the checks further down can follow it while items are
  // inserted and deleted in front of it.
  EXPECT_EQ(SendMessage(list, LB_SETITEMDATA, 2, 0x1234), LB_OKAY);
  EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 2, 0), 0x1234);
  EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 7, 0), LB_ERR);

  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 3, 0), 3);
  // Inserting before the selection and deleting it move or drop it.
  SendMessage(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"first"));
  // The selection was "three" at 3. An item put in at 0 pushes it to 4, and deleting that item
  // brings it back to 3. LB_DELETESTRING answers how many items remain, here 5.
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 0, 0), 5);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 2, 0), 0x1234);  // the data went with its item
  // This deletes the selected item itself, so no neighbour inherits the selection. What remains is
  // one, between, two, last.
  SendMessage(list, LB_DELETESTRING, 3, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 99, 0), LB_ERR);
  // Index -1 clears the selection, and LB_ERR is the normal answer to that as well as to an index
  // out of range.
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);

  // one, between, two, last: a prefix search starts after `start` and wraps; case does not count.
  struct Case {
    int start;
    const char16_t* text;
    UINT message;
    LRESULT found;
  };
  // With start 2 the search looks at 3, 0 and 1 before it comes back to "two" at 2. "tw" begins
  // "two" but is not the whole text, so the exact search fails.
  const Case cases[] = {
      {-1, u"T", LB_FINDSTRING, 2},         {2, u"t", LB_FINDSTRING, 2},  // wraps round to itself
      {0, u"ONE", LB_FINDSTRING, 0},        {-1, u"tw", LB_FINDSTRINGEXACT, LB_ERR},
      {-1, u"LAST", LB_FINDSTRINGEXACT, 3}, {-1, u"zzz", LB_SELECTSTRING, LB_ERR},
      {0, u"b", LB_SELECTSTRING, 1},
  };
  // The order of the table matters: its last row selects "between", which the check after the loop
  // relies on.
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessage(list, c.message, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(c.text)), c.found)
        << static_cast<int>(c.start) << " " << plat::text::Utf16ToUtf8(c.text);
  }
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);  // LB_SELECTSTRING selected it
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"o")), LB_ERR);
  EXPECT_TRUE(commands.empty());  // nothing the program does is told back to it
}

TEST_F(ControlsListBox, StylusAndKeysNotifyTheParent) {
  HWND list = MakeList(LBS_NOTIFY);
  for (const char16_t* t : {u"alpha", u"beta", u"gamma"}) Add(list, t);
  const POINT beta = ItemPoint(list, 1);
  TapAt(list, beta.x, beta.y);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
  // The repeated tap is reported as LBN_DBLCLK in place of another LBN_SELCHANGE, because the
  // selection does not move.
  TapAt(list, beta.x, beta.y);  // a second tap at once on the same item: a double tap
  Key(VK_DOWN);
  Key(VK_DOWN);  // already at the end: nothing changes
  Key(VK_HOME);
  TapAt(list, 20, 95);  // below the last item: nothing
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
  // In order: the first tap brings the focus and then selects beta, the second is the double tap,
  // the first Down moves 1 to 2, and Home moves 2 to 0. The Down at the end and the tap below the
  // items add nothing.
  const std::vector<Command> expected = {
      {1023, LBN_SETFOCUS}, {1023, LBN_SELCHANGE}, {1023, LBN_DBLCLK}, {1023, LBN_SELCHANGE}, {1023, LBN_SELCHANGE},
  };
  EXPECT_EQ(commands, expected);

  // Without LBS_NOTIFY only the focus is told.
  HWND quiet = MakeList(0, {10, 120, 150, 200}, 9);
  Add(quiet, u"one");
  Add(quiet, u"two");
  // Dropping what the first list reported leaves just the tap and the key below to compare.
  commands.clear();
  const POINT two = ItemPoint(quiet, 1);
  // The tap takes the focus from the first list, hence its LBN_KILLFOCUS ahead of this list's
  // LBN_SETFOCUS. The selection still moves, to 1 by the tap and to 0 by the key, but silently.
  TapAt(quiet, two.x, two.y);
  Key(VK_UP);
  EXPECT_EQ(SendMessage(quiet, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(commands, (std::vector<Command>{{1023, LBN_KILLFOCUS}, {9, LBN_SETFOCUS}}));
}

TEST_F(ControlsListBox, DraggingMovesTheSelectionAndItIsToldOnLift) {
  HWND list = MakeList(LBS_NOTIFY);
  for (const char16_t* t : {u"a", u"b", u"c", u"d"}) Add(list, t);
  POINT from = ItemPoint(list, 0), to = ItemPoint(list, 2);
  // Injected stylus points are in screen coordinates, while ItemPoint answers client ones.
  ClientToScreen(list, &from);
  ClientToScreen(list, &to);
  InjectStylus(StylusAction::Down, from);
  InjectStylus(StylusAction::Move, to);
  // Injected input waits in the queue, so it must be pumped before the selection is read. The
  // stylus is still down here and the selection has already followed it.
  text_controls_test::Pump();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
  InjectStylus(StylusAction::Up, to);
  text_controls_test::Pump();
  // The move from item 0 to item 2 gives a single LBN_SELCHANGE for the whole drag.
  EXPECT_EQ(commands, (std::vector<Command>{{1023, LBN_SETFOCUS}, {1023, LBN_SELCHANGE}}));
}

TEST_F(ControlsListBox, KeepsTheSelectionInViewAndScrollsByItsBar) {
  HWND list = MakeList(LBS_NOTIFY | WS_VSCROLL);
  // The list is not sorted, so item i stays at index i whatever its last character is.
  for (int i = 0; i < 30; ++i) Add(list, (u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i))).c_str());
  // The tap gives the list the focus, without which the End key would not reach it.
  TapAt(list, 20, 5);
  Key(VK_END);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 29);
  const auto top = SendMessage(list, LB_GETTOPINDEX, 0, 0);
  // Index 29 has to be visible, so a top index above 20 means that at most nine rows fit.
  EXPECT_GT(top, 20);
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
  EXPECT_EQ(info.nPos, top);
  // The range of the bar counts items from 0, so 30 items end at 29.
  EXPECT_EQ(info.nMax, 29);
  RECT r;  // the window's own bar, right of the client area
  ASSERT_TRUE(GetScrollBarRect(list, SB_VERT, &r));
  // The arrow steps by one line, so the top index drops by exactly one.
  TapAt(list, r.right - 3, 3);  // the bar's up arrow
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), top - 1);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 29);  // scrolling leaves the selection
  SendMessage(list, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);
}

}  // namespace

}  // namespace platform_controls_listbox_test
