// Every scrolling control through the window's own vertical bar: taps on the bar (outside the client
// area) move the content by a line and by a page, and the bar's state follows the content.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/controls/combobox.h"
#include "platform/controls/edit.h"
#include "platform/controls/list_view.h"
#include "platform/controls/listbox.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/tree_view.h"
#include "support/controls_harness.h"

namespace platform_controls_bars_test {

namespace {

using namespace plat::controls;
using namespace plat::ui;
using text_controls_test::Pump;

constexpr int kRows = 40;
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

std::u16string Row(int i) { return u"row " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)); }

class ControlsBars : public text_controls_test::ControlsTest {
 protected:
  // Taps the middle of the bar's strip at `y` pixels from its top (negative: from its bottom).
  void TapBar(HWND w, int y) {
    RECT bar;
    ASSERT_TRUE(GetScrollBarRect(w, SB_VERT, &bar));
    TapAt(w, (bar.left + bar.right) / 2, y >= 0 ? bar.top + y : bar.bottom + y);
  }
};

TEST_F(ControlsBars, ALineAndAPageByTheBarMoveTheContent) {
  struct Case {
    const char* name;
    std::function<HWND()> make;      // answers the window that has the bar
    std::function<int(HWND)> first;  // the first row the control shows
  };
  HWND combo = nullptr;
  const std::vector<Case> cases = {
      {"edit",
       [&] {
         std::u16string text;
         for (int i = 0; i < kRows; ++i) text += Row(i) + u"\r\n";
         return Make(WC_EDIT, kChild | ES_MULTILINE | WS_VSCROLL, text.c_str(), {10, 10, 110, 90}, 1);
       },
       [](HWND w) { return static_cast<int>(SendMessage(w, EM_GETFIRSTVISIBLELINE, 0, 0)); }},
      {"list box",
       [&] {
         HWND list = Make(WC_LISTBOX, kChild | WS_VSCROLL, u"", {120, 10, 230, 90}, 2);
         for (int i = 0; i < kRows; ++i) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Row(i).c_str()));
         return list;
       },
       [](HWND w) { return static_cast<int>(SendMessage(w, LB_GETTOPINDEX, 0, 0)); }},
      {"tree view",
       [&] {
         HWND tree = Make(WC_TREEVIEW, kChild, u"", {120, 100, 230, 180}, 4);
         for (int i = 0; i < kRows; ++i) {
           std::u16string text = Row(i);
           TVINSERTSTRUCT in;
           in.hParent = TVI_ROOT;
           in.hInsertAfter = TVI_LAST;
           in.item.mask = TVIF_TEXT | TVIF_PARAM;
           in.item.pszText = text.data();
           in.item.lParam = i;
           SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in));
         }
         return tree;
       },
       [](HWND w) {
         TVITEM item;
         item.mask = TVIF_PARAM;
         item.hItem = reinterpret_cast<HTREEITEM>(SendMessage(w, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
         return SendMessage(w, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) ? static_cast<int>(item.lParam) : -1;
       }},
      {"list view",
       [&] {
         HWND list = Make(WC_LISTVIEW, kChild | LVS_REPORT | LVS_NOCOLUMNHEADER, u"", {120, 200, 230, 280}, 5);
         LVCOLUMN column;
         column.mask = LVCF_WIDTH;
         column.cx = 100;
         SendMessage(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
         for (int i = 0; i < kRows; ++i) {
           std::u16string text = Row(i);
           LVITEM item;
           item.mask = LVIF_TEXT;
           item.iItem = i;
           item.pszText = text.data();
           SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
         }
         return list;
       },
       [](HWND w) { return static_cast<int>(SendMessage(w, LVM_GETTOPINDEX, 0, 0)); }},
      {"combo box's dropped list",
       [&]() -> HWND {
         combo = Make(WC_COMBOBOX, kChild | CBS_DROPDOWNLIST, u"", {10, 100, 110, 120}, 3);
         for (int i = 0; i < kRows; ++i) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Row(i).c_str()));
         SendMessage(combo, CB_SHOWDROPDOWN, 1, 0);
         Pump();
         POINT below{20, 130};
         ClientToScreen(parent_, &below);
         return WindowFromPoint(below);
       },
       [](HWND w) { return static_cast<int>(SendMessage(w, LB_GETTOPINDEX, 0, 0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = c.make();
    ASSERT_NE(w, nullptr);
    Pump();
    ASSERT_NE(GetWindowLong(w, GWL_STYLE) & WS_VSCROLL, 0);
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &info));
    const int page = static_cast<int>(info.nPage);
    ASSERT_GT(page, 1);
    ASSERT_EQ(c.first(w), 0);
    RECT bar;
    ASSERT_TRUE(GetScrollBarRect(w, SB_VERT, &bar));
    const int arrow = bar.right - bar.left;

    TapBar(w, -arrow / 2);  // the lower arrow
    EXPECT_EQ(c.first(w), 1);
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &info));
    EXPECT_EQ(info.nPos, 1);

    TapBar(w, -arrow - 2);  // the channel below the thumb
    EXPECT_EQ(c.first(w), 1 + page);
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &info));
    EXPECT_EQ(info.nPos, 1 + page);

    TapBar(w, arrow / 2);  // the upper arrow
    EXPECT_EQ(c.first(w), page);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), page);
  }
  // The dropped list (last, as it holds the stylus) kept it through the taps on its bar: a tap outside
  // still closes it.
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
  TapAt(parent_, 60, 300);
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
}

}  // namespace

}  // namespace platform_controls_bars_test
