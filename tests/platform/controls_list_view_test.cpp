// The list view and its header: items and columns through their messages, taps and keys injected as the
// presenter injects them with the notifications the parent sees, a long list that scrolls and
// hit-tests, custom draw, and the golden image of report and icon modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi_test_support.h"
#include "platform/controls/controls.h"
#include "platform/controls/header.h"
#include "platform/controls/list_view.h"
#include "platform/controls/list_view_sample.h"
#include "platform/controls/look.h"
#include "platform/controls/scroll_bar.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi/surface.h"
#include "platform/text/utf.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"
#include "test_paths.h"

namespace platform_controls_list_view_test {

using namespace plat::ui;
using namespace plat::controls;
namespace gdi = plat::gdi;

namespace {

std::vector<std::string> notes;
int refuseItem = -1;                // LVN_ITEMCHANGING for this item is refused
LRESULT gestureAnswer = 0;          // the answer to NM_RECOGNIZEGESTURE
LRESULT prepaintAnswer = 0;         // the answer to CDDS_PREPAINT
LRESULT itemAnswer = 0;             // ... to CDDS_ITEMPREPAINT
LRESULT cellAnswer = 0;             // ... to a sub-item's stage
std::u16string dispText = u"late";  // what LVN_GETDISPINFO gives
bool dispKeep = false;
bool logDraw = false;

std::string N(int v) { return std::to_string(v); }

LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_NOTIFY) return DefWindowProc(w, m, wp, lp);
  auto* h = reinterpret_cast<NMHDR*>(lp);
  const auto* lv = reinterpret_cast<NMLISTVIEW*>(lp);
  const auto* act = reinterpret_cast<NMITEMACTIVATE*>(lp);
  switch (h->code) {
    case LVN_ITEMCHANGING:
      notes.push_back("changing " + N(lv->iItem) + " " + N(lv->uNewState) + "/" + N(lv->uOldState));
      return lv->iItem == refuseItem ? 1 : 0;
    case LVN_ITEMCHANGED:
      notes.push_back("changed " + N(lv->iItem) + " " + N(lv->uNewState) + "/" + N(lv->uOldState));
      return 0;
    case LVN_INSERTITEM: notes.push_back("insert " + N(lv->iItem)); return 0;
    case LVN_DELETEITEM:
      notes.push_back("delete " + N(lv->iItem) + " param " + N(static_cast<int>(lv->lParam)));
      return 0;
    case LVN_DELETEALLITEMS: notes.push_back("deleteall"); return 0;
    case LVN_COLUMNCLICK: notes.push_back("column " + N(lv->iSubItem)); return 0;
    case LVN_ITEMACTIVATE:
      notes.push_back("activate " + N(act->iItem) + " at " + N(act->ptAction.x) + "," + N(act->ptAction.y));
      return 0;
    case LVN_KEYDOWN: notes.push_back("key " + N(reinterpret_cast<NMLVKEYDOWN*>(lp)->wVKey)); return 0;
    case NM_CLICK: notes.push_back("click " + N(act->iItem)); return 0;
    case NM_DBLCLK: notes.push_back("dblclk " + N(act->iItem)); return 0;
    case NM_SETFOCUS: notes.push_back("setfocus"); return 0;
    case NM_RECOGNIZEGESTURE: return gestureAnswer;
    case GN_CONTEXTMENU: notes.push_back("hold"); return 0;
    case LVN_GETDISPINFOW: {
      auto* di = reinterpret_cast<NMLVDISPINFO*>(lp);
      notes.push_back("dispinfo " + N(di->item.iItem) + "." + N(di->item.iSubItem));
      if (di->item.mask & LVIF_TEXT) {
        const size_t n = std::min(dispText.size(), static_cast<size_t>(di->item.cchTextMax - 1));
        std::copy_n(dispText.data(), n, di->item.pszText);
        di->item.pszText[n] = 0;
      }
      if (di->item.mask & LVIF_IMAGE) di->item.iImage = 1;
      if (dispKeep) di->item.mask |= LVIF_DI_SETITEM;
      return 0;
    }
    case NM_CUSTOMDRAW: {
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lp);
      const uint32_t stage = cd->nmcd.dwDrawStage;
      if (logDraw) {
        notes.push_back("draw " + N(static_cast<int>(stage)) + " " + N(static_cast<int>(cd->nmcd.dwItemSpec)) + "." +
                        N(cd->iSubItem));
      }
      if (stage == CDDS_PREPAINT) return prepaintAnswer;
      if (stage == CDDS_ITEMPREPAINT) return itemAnswer;
      if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) return cellAnswer;
      return 0;
    }
  }
  return 0;
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitCommonControls());
    WNDCLASS wc;
    wc.lpfnWndProc = ParentProc;
    wc.hbrBackground = reinterpret_cast<void*>(static_cast<intptr_t>(gdi::COLOR_WINDOW + 1));
    wc.lpszClassName = u"ListViewTestParent";
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, wc.lpszClassName, &existing)) RegisterClass(&wc);
    gdi::ConfigureScreen(240, 320, 16);
    parent_ =
        CreateWindowEx(0, u"ListViewTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    notes.clear();
    refuseItem = -1;
    gestureAnswer = 1;  // no tap-and-hold watch unless a test wants it
    prepaintAnswer = itemAnswer = cellAnswer = 0;
    dispKeep = logDraw = false;
  }
  void TearDown() override {
    DestroyWindow(parent_);
    Pump();
  }

  // A report list at (10, 10) of 200 x 200 with the given columns and rows named "item N".
  HWND MakeList(uint32_t style, int columns, int rows, uint32_t exStyle = 0) {
    HWND list = CreateWindowEx(0, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 200, parent_,
                               reinterpret_cast<void*>(uintptr_t{77}), nullptr, nullptr);
    EXPECT_NE(list, nullptr);
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, exStyle);
    for (int c = 0; c < columns; ++c) {
      LVCOLUMN col;
      col.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_FMT;
      col.cx = 60;
      col.fmt = c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
      std::u16string title = u"col" + std::u16string(1, static_cast<char16_t>(u'0' + c));
      col.pszText = title.data();
      EXPECT_EQ(SendMessage(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&col)), c);
    }
    for (int i = 0; i < rows; ++i) Insert(list, i, u"item " + plat::text::Utf8ToUtf16(N(i)), i * 10);
    Pump();
    notes.clear();
    return list;
  }
  static int Insert(HWND list, int at, std::u16string text, LPARAM param) {
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = at;
    item.pszText = text.data();
    item.lParam = param;
    return static_cast<int>(SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  }
  static std::u16string Text(HWND list, int i, int column = 0, int capacity = 64) {
    std::vector<char16_t> buffer(static_cast<size_t>(capacity) + 1, u'#');
    LVITEM item;
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = capacity;
    SendMessage(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    return buffer.data();
  }
  static UINT StateOf(HWND list, int i) {
    return static_cast<UINT>(SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), 0xFFFF));
  }
  static RECT ItemRect(HWND list, int i, int code = LVIR_BOUNDS) {
    RECT r;
    r.left = code;
    EXPECT_TRUE(SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
    return r;
  }
  // A tap at client point (x, y) of `window`.
  static void Tap(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    InjectStylus(StylusAction::Down, p);
    InjectStylus(StylusAction::Up, p);
    Pump();
  }
  static void Press(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
    Pump();
  }

  HWND parent_ = nullptr;
};

TEST_F(ListViewTest, ItemsAndColumnsThroughTheirMessages) {
  HWND list = MakeList(LVS_REPORT, 3, 4);
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 4);
  // Insert past the end appends; the parent hears of it.
  EXPECT_EQ(Insert(list, 99, u"last", 7), 4);
  EXPECT_EQ(notes, std::vector<std::string>{"insert 4"});

  // Sub-item texts; a buffer too small gets a terminated start.
  LVITEM item;
  item.iSubItem = 2;
  std::u16string size = u"1024 bytes";
  item.pszText = size.data();
  EXPECT_TRUE(SendMessage(list, LVM_SETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(Text(list, 1, 2), u"1024 bytes");
  EXPECT_EQ(Text(list, 1, 2, 4), u"102");
  EXPECT_EQ(Text(list, 1, 1), u"");
  EXPECT_EQ(Text(list, 3), u"item 3");

  // LVM_GETITEM reads text, lParam, indent and state together.
  char16_t buffer[32];
  LVITEM get;
  get.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE | LVIF_INDENT;
  get.iItem = 2;
  get.pszText = buffer;
  get.cchTextMax = 32;
  get.stateMask = 0xFFFF;
  ASSERT_TRUE(SendMessage(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)));
  EXPECT_EQ(std::u16string(buffer), u"item 2");
  EXPECT_EQ(get.lParam, 20);
  EXPECT_EQ(get.state, 0u);
  EXPECT_FALSE(SendMessage(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&(get.iItem = 9, get))));

  // A callback text is asked for; LVIF_DI_SETITEM makes the list keep the answer.
  LVITEM set;
  set.mask = LVIF_TEXT;
  set.iItem = 0;
  set.pszText = LPSTR_TEXTCALLBACK;
  ASSERT_TRUE(SendMessage(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&set)));
  notes.clear();
  EXPECT_EQ(Text(list, 0), u"late");
  EXPECT_EQ(Text(list, 0), u"late");
  dispKeep = true;
  EXPECT_EQ(Text(list, 0), u"late");
  EXPECT_EQ(Text(list, 0), u"late");
  EXPECT_EQ(notes, (std::vector<std::string>{"dispinfo 0.0", "dispinfo 0.0", "dispinfo 0.0"}));
  // So is a callback image.
  set.mask = LVIF_IMAGE;
  set.iImage = I_IMAGECALLBACK;
  ASSERT_TRUE(SendMessage(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&set)));
  LVITEM image;
  image.mask = LVIF_IMAGE;
  image.iItem = 0;
  ASSERT_TRUE(SendMessage(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&image)));
  EXPECT_EQ(image.iImage, 1);

  // Find: exact and partial, case-insensitive, from after the start, wrapping; by lParam.
  struct Find {
    UINT flags;
    const char16_t* text;
    LPARAM param;
    int start, expected;
  };
  const Find finds[] = {
      {LVFI_STRING, u"ITEM 2", 0, -1, 2}, {LVFI_STRING, u"item", 0, -1, -1},           {LVFI_PARTIAL, u"item", 0, 1, 2},
      {LVFI_PARTIAL, u"late", 0, 0, -1},  {LVFI_PARTIAL | LVFI_WRAP, u"lat", 0, 0, 0}, {LVFI_PARAM, nullptr, 30, -1, 3},
  };
  for (const Find& f : finds) {
    LVFINDINFO info;
    info.flags = f.flags;
    info.psz = f.text;
    info.lParam = f.param;
    EXPECT_EQ(SendMessage(list, LVM_FINDITEMW, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(&info)),
              f.expected)
        << f.flags << " from " << f.start;
  }

  // Sort by lParam, descending: the texts follow their items.
  auto descending = [](LPARAM a, LPARAM b, LPARAM) -> int { return static_cast<int>(b - a); };
  ASSERT_TRUE(SendMessage(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(+descending)));
  EXPECT_EQ(Text(list, 0), u"item 3");
  EXPECT_EQ(Text(list, 2, 2), u"1024 bytes");
  EXPECT_EQ(Text(list, 3), u"last");

  // Columns: width, format, auto-size of the last column to the rest of the list.
  LVCOLUMN col;
  col.mask = LVCF_WIDTH | LVCF_FMT;
  ASSERT_TRUE(SendMessage(list, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&col)));
  EXPECT_EQ(col.cx, 60);
  EXPECT_EQ(col.fmt, LVCFMT_RIGHT);
  EXPECT_TRUE(SendMessage(list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(90, 0)));
  EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), 90);
  EXPECT_TRUE(SendMessage(list, LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(static_cast<uint16_t>(LVSCW_AUTOSIZE_USEHEADER), 0)));
  EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 2, 0), 200 - 90 - 60);
  EXPECT_FALSE(SendMessage(list, LVM_GETCOLUMNWIDTH, 3, 0));

  // Delete one (the parent gets its lParam while it still exists), then all.
  notes.clear();
  EXPECT_TRUE(SendMessage(list, LVM_DELETEITEM, 4, 0));
  EXPECT_FALSE(SendMessage(list, LVM_DELETEITEM, 4, 0));
  EXPECT_TRUE(SendMessage(list, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(notes, (std::vector<std::string>{"delete 4 param 0", "deleteall", "delete 0 param 30", "delete 1 param 20",
                                             "delete 2 param 10", "delete 3 param 7"}));
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(ListViewTest, StateChangesNotifyAndCanBeRefused) {
  HWND list = MakeList(LVS_REPORT | LVS_SINGLESEL, 1, 4);
  LVITEM s;
  s.stateMask = s.state = LVIS_SELECTED | LVIS_FOCUSED;
  ASSERT_TRUE(SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&s)));
  // A second selection under single selection takes the first one's selection and focus away.
  ASSERT_TRUE(SendMessage(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&s)));
  EXPECT_EQ(notes, (std::vector<std::string>{"changing 1 3/0", "changed 1 3/0", "changing 3 3/0", "changing 1 2/3",
                                             "changed 1 2/3", "changing 1 0/2", "changed 1 0/2", "changed 3 3/0"}));
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 3);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 3, LVNI_SELECTED), -1);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 3, LVNI_ABOVE), 2);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 3, LVNI_BELOW), -1);
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), 3);

  // A refused change leaves the state as it was and is not reported as made.
  notes.clear();
  refuseItem = 0;
  EXPECT_FALSE(SendMessage(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&s)));
  EXPECT_EQ(StateOf(list, 0), 0u);
  EXPECT_EQ(notes.back(), "changing 0 3/0");
  // The same state again changes nothing and says nothing.
  notes.clear();
  EXPECT_TRUE(SendMessage(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&s)));
  EXPECT_TRUE(notes.empty());
  // Item -1: every item.
  s.state = 0;
  s.stateMask = LVIS_CUT;
  s.state = LVIS_CUT;
  ASSERT_TRUE(SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&s)));
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 1, LVNI_CUT), 2);
}

TEST_F(ListViewTest, TapsGiveTheNotificationsInOrder) {
  HWND list = MakeList(LVS_REPORT | LVS_SINGLESEL, 2, 5, LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE);
  const RECT r1 = ItemRect(list, 1), r3 = ItemRect(list, 3);
  const int y1 = (r1.top + r1.bottom) / 2, y3 = (r3.top + r3.bottom) / 2;
  const std::string at1 = "at 100," + N(y1), at3 = "at 100," + N(y3);
  struct Step {
    int y;
    std::vector<std::string> expected;
  };
  const Step steps[] = {
      // The first tap also gives the list the focus.
      {y1, {"setfocus", "changing 1 3/0", "changed 1 3/0", "click 1", "activate 1 " + at1}},
      // Another row: the old one loses selection, then focus; the new one gains both.
      {y3,
       {"changing 1 1/3", "changed 1 1/3", "changing 3 3/0", "changing 1 0/1", "changed 1 0/1", "changed 3 3/0",
        "click 3", "activate 3 " + at3}},
      // The same row again at once: a double tap, which one-click activation does not activate again.
      {y3, {"dblclk 3"}},
      // Below the last row: the selection goes, the click names no item, nothing is activated.
      {190, {"changing 3 1/3", "changed 3 1/3", "click -1"}},
  };
  for (const Step& step : steps) {
    notes.clear();
    Tap(list, 100, step.y);
    EXPECT_EQ(notes, step.expected) << "tap at y " << step.y;
  }

  // Without one-click activation a double tap activates: dblclk, then activate.
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, 0);
  notes.clear();
  Tap(list, 100, y1);
  Tap(list, 100, y1);
  EXPECT_EQ(notes, (std::vector<std::string>{"changing 1 3/0", "changing 3 0/1", "changed 3 0/1", "changed 1 3/0",
                                             "click 1", "dblclk 1", "activate 1 " + at1}));

  // A refused selection: the tap still clicks, the row stays unselected.
  refuseItem = 2;
  notes.clear();
  const RECT r2 = ItemRect(list, 2);
  Tap(list, 100, (r2.top + r2.bottom) / 2);
  EXPECT_EQ(StateOf(list, 2) & LVIS_SELECTED, 0u);
  EXPECT_EQ(notes.back(), "click 2");
}

TEST_F(ListViewTest, CheckBoxesToggleByTapAndSpace) {
  HWND list = MakeList(LVS_REPORT, 1, 3, LVS_EX_CHECKBOXES);
  EXPECT_EQ(StateOf(list, 0) & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
  LVHITTESTINFO hit;
  const RECT box = ItemRect(list, 1, LVIR_BOUNDS);
  hit.pt = {box.left + CurrentLook().padding + 2, (box.top + box.bottom) / 2};
  ASSERT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_EQ(hit.flags, LVHT_ONITEMSTATEICON);
  // A tap on the box ticks it without selecting the row; the parent sees the state-image bits change.
  Tap(list, hit.pt.x, hit.pt.y);
  EXPECT_EQ(notes, (std::vector<std::string>{"setfocus", "changing 1 8192/4096", "changed 1 8192/4096", "click 1"}));
  EXPECT_EQ(StateOf(list, 1), INDEXTOSTATEIMAGEMASK(2));
  // The parent may refuse a tick (the file dialog does for folders).
  refuseItem = 1;
  Tap(list, hit.pt.x, hit.pt.y);
  EXPECT_EQ(StateOf(list, 1), INDEXTOSTATEIMAGEMASK(2));
  refuseItem = -1;
  // Space toggles the focused row's box.
  Tap(list, 50, (box.top + box.bottom) / 2);
  Press(VK_SPACE);
  EXPECT_EQ(StateOf(list, 1) & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndReturnActivates) {
  HWND list = MakeList(LVS_REPORT | LVS_SINGLESEL, 1, 30);
  SetFocus(list);
  Pump();
  struct Step {
    UINT vk;
    int focused;
  };
  const int page = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(page, 3);
  const Step steps[] = {
      {VK_DOWN, 0},
      {VK_DOWN, 1},
      {VK_UP, 0},
      {VK_UP, 0},
      {0x22 /* page down */, page},
      {VK_END, 29},
      {VK_DOWN, 29},
      {0x21 /* page up */, 29 - page},
      {VK_HOME, 0},
  };
  for (const Step& s : steps) {
    notes.clear();
    Press(s.vk);
    EXPECT_EQ(notes.front(), "key " + N(static_cast<int>(s.vk)));
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), s.focused) << s.vk;
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), s.focused) << s.vk;
    const int top = static_cast<int>(SendMessage(list, LVM_GETTOPINDEX, 0, 0));
    EXPECT_TRUE(s.focused >= top && s.focused < top + page) << "row " << s.focused << " visible from " << top;
  }
  Press(VK_DOWN);
  notes.clear();
  Press(VK_RETURN);
  const RECT r = ItemRect(list, 1);
  EXPECT_EQ(notes, (std::vector<std::string>{"key 13", "activate 1 at " + N(r.left) + "," + N(r.top)}));
  EXPECT_EQ(SendMessage(list, WM_GETDLGCODE, 0, 0) & 1, 1);  // the arrows stay with the list in a dialog
}

TEST_F(ListViewTest, AThousandRowsScrollAndHitTest) {
  HWND list = MakeList(LVS_REPORT | LVS_NOCOLUMNHEADER | WS_BORDER, 1, 1000);
  const RECT first = ItemRect(list, 0);
  const int rowHeight = first.bottom - first.top;
  ASSERT_GT(rowHeight, 0);
  EXPECT_EQ(first.top, CurrentLook().frame);  // no header
  const int page = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
  EXPECT_EQ(page, (200 - 2 * CurrentLook().frame) / rowHeight);

  // Ensure-visible of the last row scrolls it to the bottom; the scroll bar state follows.
  ASSERT_TRUE(SendMessage(list, LVM_ENSUREVISIBLE, 999, 0));
  EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 1000 - page);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
  EXPECT_EQ(si.nMax, 999);
  EXPECT_EQ(si.nPage, static_cast<uint32_t>(page));
  EXPECT_EQ(si.nPos, 1000 - page);

  // Hit tests at row boundaries, a row's rectangle, and nowhere.
  struct Hit {
    int y, item;
  };
  const Hit hits[] = {{first.top, 1000 - page},
                      {first.top + rowHeight - 1, 1000 - page},
                      {first.top + rowHeight, 1001 - page},
                      {first.top + (page - 1) * rowHeight, 999}};
  for (const Hit& h : hits) {
    LVHITTESTINFO info;
    info.pt = {20, h.y};
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), h.item) << "y " << h.y;
    EXPECT_EQ(info.flags, LVHT_ONITEMLABEL);
    EXPECT_EQ(ItemRect(list, h.item).top, first.top + (h.item - (1000 - page)) * rowHeight);
  }
  LVHITTESTINFO outside;
  outside.pt = {20, 250};
  EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&outside)), -1);
  EXPECT_EQ(outside.flags, LVHT_NOWHERE);

  // WM_VSCROLL codes, LVM_SCROLL in pixels, and a tap on the bar's track above the thumb.
  SendMessage(list, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0);
  SendMessage(list, WM_VSCROLL, SB_PAGEDOWN, 0);
  SendMessage(list, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), page + 1);
  SendMessage(list, WM_VSCROLL, MAKELPARAM(SB_THUMBTRACK, 500), 0);
  EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 500);
  SendMessage(list, LVM_SCROLL, 0, 3 * rowHeight);
  EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 503);
  RECT bar;  // the window's own bar, right of the client area
  ASSERT_TRUE(GetScrollBarRect(list, SB_VERT, &bar));
  Tap(list, bar.left + 3, bar.top + (bar.right - bar.left) + 2);
  EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 503 - page);
  // A tap on a row after scrolling selects the row under the stylus.
  const int top = static_cast<int>(SendMessage(list, LVM_GETTOPINDEX, 0, 0));
  Tap(list, 20, first.top + 2 * rowHeight + 1);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), top + 2);
}

TEST_F(ListViewTest, HeaderTapsBecomeColumnClicks) {
  HWND list = MakeList(LVS_REPORT, 3, 2);
  auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(IsWindowVisible(header));
  EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 3);
  RECT r;
  ASSERT_TRUE(SendMessage(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
  EXPECT_EQ(r.left, 60);
  EXPECT_EQ(r.right, 120);
  Tap(header, 70, 5);
  Tap(header, 5, 5);
  EXPECT_EQ(notes, (std::vector<std::string>{"column 1", "column 0"}));
  // The first row starts below the header.
  RECT headerRect, row;
  GetWindowRect(header, &headerRect);
  row = ItemRect(list, 0);
  EXPECT_EQ(row.top, headerRect.bottom - headerRect.top);

  // No header: hidden, and rows start at the top.
  SetWindowLong(list, GWL_STYLE, GetWindowLong(list, GWL_STYLE) | LVS_NOCOLUMNHEADER);
  InvalidateRect(list, nullptr, false);
  Pump();
  EXPECT_FALSE(IsWindowVisible(header));
  EXPECT_EQ(ItemRect(list, 0).top, 0);
}

TEST_F(ListViewTest, TapAndHoldGivesTheContextMenuNotificationAndNoClick) {
  HWND list = MakeList(LVS_REPORT | LVS_SINGLESEL, 1, 3, LVS_EX_ONECLICKACTIVATE);
  gestureAnswer = 0;
  const RECT r = ItemRect(list, 1);
  POINT p{20, (r.top + r.bottom) / 2};
  ClientToScreen(list, &p);
  InjectStylus(StylusAction::Down, p);
  Pump();  // held past the hold time inside the list's stylus handling
  InjectStylus(StylusAction::Up, p);
  Pump();
  EXPECT_EQ(notes, (std::vector<std::string>{"setfocus", "changing 1 3/0", "changed 1 3/0", "hold"}));
}

TEST_F(ListViewTest, CustomDrawStagesAndSkipDefault) {
  HWND list = MakeList(LVS_REPORT, 2, 2);
  logDraw = true;
  prepaintAnswer = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
  itemAnswer = CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
  InvalidateRect(list, nullptr, false);
  Pump();
  const int sub = static_cast<int>(CDDS_ITEMPREPAINT | CDDS_SUBITEM);
  const auto stage = [](uint32_t s, int item, int column) {
    return "draw " + N(static_cast<int>(s)) + " " + N(item) + "." + N(column);
  };
  std::vector<std::string> expected{stage(CDDS_PREPAINT, 0, 0)};
  for (int i = 0; i < 2; ++i) {
    expected.push_back(stage(CDDS_ITEMPREPAINT, i, 0));
    expected.push_back("draw " + N(sub) + " " + N(i) + ".0");
    expected.push_back("draw " + N(sub) + " " + N(i) + ".1");
    expected.push_back(stage(CDDS_ITEMPOSTPAINT, i, 0));
  }
  expected.push_back(stage(CDDS_POSTPAINT, 0, 0));
  EXPECT_EQ(notes, expected);

  // Skipping the items leaves the list's background where their text would be.
  logDraw = false;
  itemAnswer = CDRF_SKIPDEFAULT;
  InvalidateRect(list, nullptr, false);
  Pump();
  const RECT row = ItemRect(list, 0);
  auto surface = gdi::ScreenSurface();
  std::lock_guard lock(surface->mutex);
  const gdi::COLORREF window = gdi::GetSysColor(gdi::COLOR_WINDOW);
  for (int x = row.left; x < 60; ++x) {
    for (int y = row.top; y < row.bottom; ++y) ASSERT_EQ(gdi::ReadColor(*surface, 10 + x, 10 + y), window);
  }
}

TEST_F(ListViewTest, IconModeLaysOutCellsAndHitTests) {
  HWND list = CreateWindowEx(0, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 200, 200, parent_, nullptr,
                             nullptr, nullptr);
  gdi::HIMAGELIST images = gdi::ImageList_Create(32, 32, gdi::ILC_COLOR16, 1, 1);
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  for (int i = 0; i < 7; ++i) Insert(list, i, u"icon", i);
  const RECT a = ItemRect(list, 0), b = ItemRect(list, 1);
  const int perLine = 200 / (b.left - a.left);
  ASSERT_GE(perLine, 2);
  const RECT down = ItemRect(list, perLine);
  EXPECT_EQ(down.left, a.left);
  EXPECT_EQ(down.top, a.bottom);
  LVHITTESTINFO info;
  info.pt = {b.left + 5, b.top + 5};
  EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), 1);
  EXPECT_EQ(info.flags, LVHT_ONITEMICON);
  // Right and Down move by one cell and by one line.
  SetFocus(list);
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  Press(VK_DOWN);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1 + perLine);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 1, LVNI_BELOW), 1 + perLine);
  DestroyWindow(list);
  gdi::ImageList_Destroy(images);
}

// The golden images: report mode with a header arrow, check boxes, a selected row and bold group rows
// from custom draw; large-icon mode with a selected icon.
class ListViewGolden : public ::testing::TestWithParam<int> {};

TEST_P(ListViewGolden, MatchesTheGoldenImage) {
  const int scale = GetParam();
  plat::device::Profile profile;
  profile.width = 240 * scale;
  profile.height = 320 * scale;
  profile.dpi = 96 * scale;
  plat::device::ScopedProfile scoped(profile);
  gdi::ConfigureScreen(profile.width, profile.height, 16);
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.hbrBackground = reinterpret_cast<void*>(static_cast<intptr_t>(gdi::COLOR_BTNFACE + 1));
  wc.lpszClassName = u"ListViewGoldenBack";
  WNDCLASS existing;
  if (!GetClassInfo(nullptr, wc.lpszClassName, &existing)) RegisterClass(&wc);
  HWND back = CreateWindowEx(0, wc.lpszClassName, u"", WS_VISIBLE, 0, 0, profile.width, profile.height, nullptr,
                             nullptr, nullptr, nullptr);
  CreateListViewSample(back, {0, 0, profile.width, profile.height});
  Pump();
  const gdi::RgbImage image = gdi::ToRgbImage(*gdi::ScreenSurface());
  DestroyWindow(back);
  Pump();
  gdi_test::ExpectMatchesGolden(image, std::string(ORVANTO_FIXTURES "/controls/list-view-") +
                                           std::to_string(profile.width) + "x" + std::to_string(profile.height) +
                                           ".png");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ListViewGolden, ::testing::Values(1, 2));

}  // namespace

}  // namespace platform_controls_list_view_test
