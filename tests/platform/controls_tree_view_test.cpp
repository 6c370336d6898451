// The tree view driven as the presenter drives it: injected taps and keys, with the parent's
// notifications compared with tables; programmatic messages; a large tree; golden pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/look.h"
#include "platform/controls/notify.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/tree_view.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "platform/ui/wheel.h"
#include "test_paths.h"

namespace platform_controls_tree_view_test {

using namespace plat::ui;
using namespace plat::controls;
namespace gdi = plat::gdi;

namespace {

// Exercises the tree view through messages and injected input, with a parent that writes each
// notification it gets as one line of text. A test clears logLines, acts, and compares the lines
// with a list, so order and repetition count as much as content. The names map turns item handles
// into the texts of the log, and answers decides what the parent replies and does while the tree
// waits for it. The fixture makes the parent and a focused tree under a fake clock, and its
// helpers turn items into points to tap. The last part draws whole scenes and compares them with
// stored pictures pixel by pixel.
std::vector<std::string> logLines;
// Filled by the fixture's Add and kept after an item is deleted, so notifications about a deletion
// can still be written with the item's name; TearDown empties it.
std::map<HTREEITEM, std::string> names;
// What the parent answers.
struct Answers {
  bool refuseSelChange = false;
  bool refuseExpand = false;
  bool refuseBeginEdit = false;
  // The other way round from the refusals above: a nonzero answer to TVN_ENDLABELEDIT accepts the
  // new text, while a nonzero answer to the others refuses.
  bool acceptLabel = true;
  int children = 1;  // TVN_GETDISPINFO's cChildren
  // Called while the tree is still handling the expansion, and only when it was not refused, so it
  // can add the children just in time.
  std::function<void(HTREEITEM)> onExpanding;
  std::function<void(HTREEITEM)> onCollapsed;
} answers;

// A dash stands for no item, as in "->a" when nothing was selected before; a question mark shows a
// handle that Add did not return.
std::string Name(HTREEITEM item) {
  if (item == nullptr) return "-";
  auto it = names.find(item);
  return it == names.end() ? "?" : it->second;
}

// Turns each WM_NOTIFY into one log line and replies from answers. The number at the end of a
// selection line is the action the tree gave: 0 for a change made by the program, 1 for the stylus
// and 2 for a key. A code with no case of its own is logged as well, so an unexpected notification
// breaks the comparison instead of passing unseen.
LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_NOTIFY) return DefWindowProc(w, m, wp, lp);
  const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
  // The same pointer seen as different structures, each beginning with the NMHDR; only the one
  // that belongs to the code may be read.
  const auto* tv = reinterpret_cast<const NMTREEVIEW*>(lp);
  const auto* di = reinterpret_cast<const NMTVDISPINFO*>(lp);
  switch (hdr->code) {
    case NM_CLICK: logLines.push_back("click"); return 0;
    case NM_RETURN: logLines.push_back("return"); return 0;
    case GN_CONTEXTMENU: {
      const auto* rg = reinterpret_cast<const NMRGINFO*>(lp);
      logLines.push_back("hold " + std::to_string(rg->ptAction.x) + "," + std::to_string(rg->ptAction.y));
      return 0;
    }
    case TVN_KEYDOWN:
      logLines.push_back("key " + std::to_string(reinterpret_cast<const NMTVKEYDOWN*>(lp)->wVKey));
      return 0;
    case TVN_SELCHANGING:
      logLines.push_back("selchanging " + Name(tv->itemOld.hItem) + ">" + Name(tv->itemNew.hItem) + " " +
                         std::to_string(tv->action));
      return answers.refuseSelChange;
    case TVN_SELCHANGED:
      logLines.push_back("selchanged " + Name(tv->itemOld.hItem) + ">" + Name(tv->itemNew.hItem) + " " +
                         std::to_string(tv->action));
      return 0;
    case TVN_ITEMEXPANDING:
      logLines.push_back((tv->action == TVE_EXPAND ? "expanding " : "collapsing ") + Name(tv->itemNew.hItem));
      // Returns before the callback, so a refused expansion adds no children.
      if (answers.refuseExpand) return 1;
      if (tv->action == TVE_EXPAND && answers.onExpanding) answers.onExpanding(tv->itemNew.hItem);
      return 0;
    case TVN_ITEMEXPANDED:
      logLines.push_back((tv->action == TVE_EXPAND ? "expanded " : "collapsed ") + Name(tv->itemNew.hItem));
      if (tv->action == TVE_COLLAPSE && answers.onCollapsed) answers.onCollapsed(tv->itemNew.hItem);
      return 0;
    case TVN_GETDISPINFO: {
      // Not const as above, because the answer is written into the tree's own structure.
      auto* info = reinterpret_cast<NMTVDISPINFO*>(lp);
      // Only the text and children bits are logged, so "64" means that the tree asked about
      // children alone.
      logLines.push_back("dispinfo " + Name(info->item.hItem) + " " +
                         std::to_string(info->item.mask & (TVIF_TEXT | TVIF_CHILDREN)));
      info->item.cChildren = answers.children;
      return 0;
    }
    case TVN_BEGINLABELEDIT:
      logLines.push_back("beginedit " + Name(di->item.hItem) + " " +
                         plat::text::Utf16ToUtf8(std::u16string(di->item.pszText)));
      return answers.refuseBeginEdit;
    case TVN_ENDLABELEDIT:
      // A null text is how the tree says that the edit was cancelled; it must be tested before a
      // string is made from it.
      logLines.push_back("endedit " + Name(di->item.hItem) + " " +
                         (di->item.pszText != nullptr ? plat::text::Utf16ToUtf8(std::u16string(di->item.pszText))
                                                      : std::string("(cancel)")));
      return answers.acceptLabel;
    default: logLines.push_back("notify " + std::to_string(static_cast<int>(hdr->code))); return 0;
  }
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Gives "(bad)" when the tree refuses the handle, which lets a test check stale handles by
// comparing text.
std::string TextOf(HWND tree, HTREEITEM item) {
  char16_t buffer[64] = {};
  TVITEM tv;
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = buffer;
  tv.cchTextMax = 64;
  if (!SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv))) return "(bad)";
  return plat::text::Utf16ToUtf8(buffer);
}

constexpr uint32_t kTreeStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT;

class TreeView : public ::testing::Test {
 protected:
  // The screen is configured before the parent is created to cover it, and the tree gets the focus
  // so that injected keys reach it. The log is cleared last, so it starts without anything that
  // creation and focus caused.
  void SetUp() override {
    ASSERT_TRUE(InitCommonControls());
    WNDCLASS wc;
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"TreeTestParent";
    wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_BTNFACE);
    RegisterClass(&wc);
    gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
    parent_ = CreateWindowEx(0, u"TreeTestParent", u"", WS_VISIBLE, 0, 0, plat::device::ScreenWidth(),
                             plat::device::ScreenHeight(), nullptr, nullptr, nullptr, nullptr);
    tree_ = MakeTree(kTreeStyle, {0, 0, 200, 200});
    SetFocus(tree_);
    Pump();
    logLines.clear();
    answers = Answers{};
  }
  void TearDown() override {
    // Takes the tree with it, as its child. Names and answers are dropped only after the pump,
    // since the parent's procedure uses them while messages still arrive.
    DestroyWindow(parent_);
    Pump();
    names.clear();
    answers = Answers{};
  }

  HWND MakeTree(uint32_t style, RECT r) {
    return CreateWindowEx(0, WC_TREEVIEW, u"Tree View Control", style, r.left, r.top, r.right - r.left,
                          r.bottom - r.top, parent_, reinterpret_cast<void*>(uintptr_t{9101}), nullptr, nullptr);
  }

  // Inserts an item and records its name. The default of -2 for children leaves TVIF_CHILDREN out,
  // so the tree goes by the children it really has; -1 could not serve for that, as it is
  // I_CHILDRENCALLBACK. The state doubles as its own mask, so only bits that are set are touched.
  // A refused insertion gives null.
  HTREEITEM Add(const char* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST, int children = -2,
                uint32_t state = 0, HWND tree = nullptr) {
    const std::u16string t = plat::text::Utf8ToUtf16(text);
    TVINSERTSTRUCT in;
    in.hParent = parent;
    in.hInsertAfter = after;
    in.item.mask = TVIF_TEXT | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    in.item.pszText = const_cast<char16_t*>(t.c_str());
    in.item.state = state;
    in.item.stateMask = state;
    in.item.iImage = 0;
    in.item.iSelectedImage = 1;
    if (children != -2) {
      in.item.mask |= TVIF_CHILDREN;
      in.item.cChildren = children;
    }
    auto h = reinterpret_cast<HTREEITEM>(
        SendMessage(tree != nullptr ? tree : tree_, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
    names[h] = text;
    return h;
  }

  // Codes that start from no item, such as the root, the selection or the first visible row, use
  // the null default.
  HTREEITEM Next(WPARAM code, HTREEITEM item = nullptr) {
    return reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }

  std::vector<std::string> Children(HTREEITEM parent) {
    std::vector<std::string> out;
    for (HTREEITEM c = Next(TVGN_CHILD, parent); c != nullptr; c = Next(TVGN_NEXT, c)) out.push_back(TextOf(tree_, c));
    return out;
  }

  // Gives the rectangle in client coordinates, of the label alone or of the whole row. An item
  // with no row on show, for example under a collapsed parent, gives an empty rectangle.
  RECT ItemRect(HTREEITEM item, bool label = true, HWND tree = nullptr) {
    RECT r;
    // TVM_GETITEMRECT expects the item's handle in the first bytes of the rectangle it will fill;
    // copying the bytes avoids writing a handle through a pointer of another type.
    std::memcpy(static_cast<void*>(&r), &item, sizeof item);
    if (!SendMessage(tree != nullptr ? tree : tree_, TVM_GETITEMRECT, label, reinterpret_cast<LPARAM>(&r))) return {};
    return r;
  }

  // A quick tap at a point of the tree (client coordinates); the clock moves on so no two taps pair up.
  void TapAt(POINT p, HWND tree = nullptr) {
    ClientToScreen(tree != nullptr ? tree : tree_, &p);
    InjectStylus(StylusAction::Down, p);
    // Queued before the pump, so the lift is already waiting when the tree handles the press. The
    // fake clock stands still until the tap is over, so it cannot turn into a hold.
    InjectStylus(StylusAction::Up, p);
    Pump();
    fake_.Advance(2000);
  }
  // The item must have a row on show; otherwise its rectangle is empty and the tap would land at
  // the tree's corner.
  void TapLabel(HTREEITEM item) {
    const RECT r = ItemRect(item);
    TapAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  void TapButton(HTREEITEM item) {
    const RECT r = ItemRect(item, true);
    // The button cell is one indent left of the content; without images the label starts the content.
    const int indent = 19 * (plat::device::Dpi() / 96);
    // At 96 dpi the indent is 19, so the tap lands 9 pixels left of the label; at 192 dpi it is 38
    // and the distance 19.
    TapAt({r.left - indent / 2, (r.top + r.bottom) / 2});
  }
  void Key(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
    Pump();
  }

  // Declared before the guard that installs it, so it is built first and outlives the guard.
  plat::time::FakeClock fake_;
  plat::time::ScopedTestClock scoped_{fake_};
  HWND parent_ = nullptr;
  HWND tree_ = nullptr;
};

}  // namespace

TEST_F(TreeView, InsertionOrderAndWalks) {
  HTREEITEM b = Add("b");
  HTREEITEM a = Add("a", TVI_ROOT, TVI_FIRST);
  HTREEITEM d = Add("d");
  // The order so far was a, b, d; inserting after b puts c between b and d.
  HTREEITEM c = Add("c", TVI_ROOT, b);  // after a sibling
  EXPECT_EQ(Children(TVI_ROOT), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Sorted insertion compares without regard to case and goes after equal texts.
  for (const char* text : {"Mango", "apple", "kiwi", "APPLE", "zebra", "Banana"}) Add(text, d, TVI_SORT);
  EXPECT_EQ(Children(d), (std::vector<std::string>{"apple", "APPLE", "Banana", "kiwi", "Mango", "zebra"}));

  EXPECT_EQ(Next(TVGN_ROOT), a);
  EXPECT_EQ(Next(TVGN_NEXT, a), b);
  EXPECT_EQ(Next(TVGN_PREVIOUS, b), a);
  EXPECT_EQ(Next(TVGN_PREVIOUS, a), nullptr);
  EXPECT_EQ(Next(TVGN_NEXT, d), nullptr);
  // A top item has no parent: the answer is null and not TVI_ROOT.
  EXPECT_EQ(Next(TVGN_PARENT, a), nullptr);
  EXPECT_EQ(Next(TVGN_PARENT, Next(TVGN_CHILD, d)), d);
  EXPECT_EQ(Next(TVGN_CHILD, c), nullptr);
  EXPECT_EQ(Next(TVGN_CARET), nullptr);
  // Four top items and the six sorted ones under d.
  EXPECT_EQ(SendMessage(tree_, TVM_GETCOUNT, 0, 0), 10);

  // A parent that is no item, or a stale handle, is refused rather than followed.
  HTREEITEM gone = Add("gone");
  EXPECT_TRUE(SendMessage(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(gone)));
  // Add gets null back from the refused insertion. It files that under the null handle, which Name
  // answers with a dash before it looks in the map.
  EXPECT_EQ(Add("orphan", gone), nullptr);
  EXPECT_EQ(Next(TVGN_NEXT, gone), nullptr);
  EXPECT_EQ(TextOf(tree_, gone), "(bad)");
  EXPECT_FALSE(SendMessage(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(gone)));
  // A text longer than the caller's buffer is cut and terminated.
  char16_t small[4];
  TVITEM tv;
  tv.mask = TVIF_TEXT;
  tv.hItem = Next(TVGN_CHILD, d);
  tv.pszText = small;
  // The size includes the terminator, so "apple" leaves three characters, "app".
  tv.cchTextMax = 4;
  ASSERT_TRUE(SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
  EXPECT_EQ(std::u16string(small), u"app");
  // Nothing so far may have told the parent anything: inserting, walking, and deleting an item
  // that is not selected are silent.
  EXPECT_EQ(logLines, std::vector<std::string>{});

  // Sorting children, once and then down the whole branch.
  HTREEITEM z = Add("Z", c);
  Add("y", c);
  Add("x2", z);
  Add("X1", z);
  // With 0 only the direct children are sorted, so those of Z keep the order x2, X1 until the call
  // with 1 goes down the whole branch.
  EXPECT_TRUE(SendMessage(tree_, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(c)));
  EXPECT_EQ(Children(c), (std::vector<std::string>{"y", "Z"}));
  EXPECT_EQ(Children(z), (std::vector<std::string>{"x2", "X1"}));
  SendMessage(tree_, TVM_SORTCHILDREN, 1, reinterpret_cast<LPARAM>(TVI_ROOT));
  EXPECT_EQ(Children(z), (std::vector<std::string>{"X1", "x2"}));
}

TEST_F(TreeView, DeletingTheSelectionMovesItAndTellsTheParent) {
  HTREEITEM a = Add("a");
  // Inserted already expanded, so selecting its children below needs no expansion and adds no
  // lines to the log.
  HTREEITEM b = Add("b", TVI_ROOT, TVI_LAST, -2, TVIS_EXPANDED);
  HTREEITEM b1 = Add("b1", b);
  HTREEITEM b2 = Add("b2", b);
  HTREEITEM c = Add("c");
  struct Case {
    HTREEITEM select, remove;
    std::vector<std::string> log;
    HTREEITEM caretAfter;
  };
  // The cases share one tree that shrinks from row to row. When b2 goes, b1 is already gone and no
  // sibling is left, so the parent takes the selection; when b goes, c is gone too and a is the
  // neighbour left. The actions are 0 because the program deletes, not the user.
  const std::vector<Case> cases = {
      {b1, b1, {"selchanging b1>b2 0", "selchanged b1>b2 0"}, b2},  // the next sibling
      {b2, b2, {"selchanging b2>b 0", "selchanged b2>b 0"}, b},     // the last child: its parent
      {b, c, {}, b},                                                // not the selection: nothing to tell
      {b, b, {"selchanging b>a 0", "selchanged b>a 0"}, a},         // the last root: the previous one
      {a, TVI_ROOT, {}, nullptr},                                   // everything
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(Name(cs.remove));
    SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(cs.select));
    // Cleared after the selection is set up, so that the log holds only what the deletion causes.
    logLines.clear();
    EXPECT_TRUE(SendMessage(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(cs.remove)));
    EXPECT_EQ(logLines, cs.log);
    EXPECT_EQ(Next(TVGN_CARET), cs.caretAfter);
  }
  EXPECT_EQ(SendMessage(tree_, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(TreeView, TapsAndKeysGiveExactNotifications) {
  // a
  //  +- a1
  //  +- a2
  //       +- a21
  // b
  HTREEITEM a = Add("a");
  HTREEITEM a1 = Add("a1", a);
  HTREEITEM a2 = Add("a2", a);
  HTREEITEM a21 = Add("a21", a2);
  Add("b");
  Pump();
  logLines.clear();

  enum class Op { TapLabel, TapButton, TapBelow, Key };
  // The item is used by the taps on a label or button, and the key code only by Op::Key.
  struct Step {
    Op op;
    HTREEITEM item = nullptr;
    UINT vk = 0;
  };
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> log;
    HTREEITEM caret;
  };
  // Each scenario starts from the selection and the open branches the one before left, so they
  // cannot be reordered or run alone. The numbers after "key" are virtual key codes: 37 to 40 for
  // left, up, right and down, 35 for End, 36 for Home and 13 for Return. A collapse that moves the
  // selection logs action 0 even though a tap started it, and does so before "collapsed".
  const std::vector<Scenario> scenarios = {
      {"a tap selects, then tells the click",
       {{Op::TapLabel, a}},
       {"selchanging ->a 1", "selchanged ->a 1", "click"},
       a},
      {"a tap on the button expands and does not select",
       {{Op::TapButton, a}},
       {"expanding a", "expanded a", "click"},
       a},
      {"down and up walk the visible rows",
       {{Op::Key, nullptr, VK_DOWN}, {Op::Key, nullptr, VK_DOWN}},
       {"key 40", "selchanging a>a1 2", "selchanged a>a1 2", "key 40", "selchanging a1>a2 2", "selchanged a1>a2 2"},
       a2},
      {"right expands, right again goes to the first child",
       {{Op::Key, nullptr, VK_RIGHT}, {Op::Key, nullptr, VK_RIGHT}},
       {"key 39", "expanding a2", "expanded a2", "key 39", "selchanging a2>a21 2", "selchanged a2>a21 2"},
       a21},
      {"left on a leaf goes to the parent, left again collapses",
       {{Op::Key, nullptr, VK_LEFT}, {Op::Key, nullptr, VK_LEFT}},
       {"key 37", "selchanging a21>a2 2", "selchanged a21>a2 2", "key 37", "collapsing a2", "collapsed a2"},
       a2},
      {"end and home",
       {{Op::Key, nullptr, VK_END}, {Op::Key, nullptr, VK_HOME}},
       {"key 35", "selchanging a2>b 2", "selchanged a2>b 2", "key 36", "selchanging b>a 2", "selchanged b>a 2"},
       a},
      {"up on the first row changes nothing; return tells the parent",
       {{Op::Key, nullptr, VK_UP}, {Op::Key, nullptr, VK_RETURN}},
       {"key 38", "key 13", "return"},
       a},
      {"collapsing around the selection selects the collapsed item",
       {{Op::TapLabel, a1}, {Op::TapButton, a}},
       {"selchanging a>a1 1", "selchanged a>a1 1", "click", "collapsing a", "selchanging a1>a 0", "selchanged a1>a 0",
        "collapsed a", "click"},
       a},
      {"a tap below the last row is a click on nothing", {{Op::TapBelow}}, {"click"}, a},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    logLines.clear();
    for (const Step& step : s.steps) {
      switch (step.op) {
        case Op::TapLabel: TapLabel(step.item); break;
        case Op::TapButton: TapButton(step.item); break;
        // By now a is collapsed and only two rows are left, so a point near the foot of the
        // 200-pixel tree is on no item.
        case Op::TapBelow: TapAt({20, 190}); break;
        case Op::Key: Key(step.vk); break;
      }
    }
    EXPECT_EQ(logLines, s.log);
    // Compared by name, so a failure prints the item's text instead of an address.
    EXPECT_EQ(Name(Next(TVGN_CARET)), Name(s.caret));
  }
}

// The option tree keeps the pen-down point from WM_LBUTTONDOWN until WM_LBUTTONUP and reads it when the
// parent gets NM_CLICK: the click has to come first.
namespace {
// The tree's own procedure, which SubclassProc passes each message on to.
WNDPROC baseProc = nullptr;
// Logs before passing the message on, so what the tree does in response comes after the "subclass"
// line of that message.
LRESULT SubclassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_LBUTTONDOWN) logLines.push_back("subclass down");
  if (m == WM_LBUTTONUP) logLines.push_back("subclass up");
  return CallWindowProc(baseProc, w, m, wp, lp);
}
}  // namespace

TEST_F(TreeView, TheParentHearsTheClickBeforeASubclassSeesTheStylusLift) {
  HTREEITEM a = Add("a");
  // SetWindowLong returns the procedure it replaces, which SubclassProc needs before the first
  // message arrives.
  baseProc = reinterpret_cast<WNDPROC>(SetWindowLong(tree_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
  ASSERT_NE(baseProc, nullptr);
  logLines.clear();
  TapLabel(a);
  // The click stands between the two subclass lines: the tree has told the parent before the lift
  // is delivered to the window.
  EXPECT_EQ(logLines, (std::vector<std::string>{"subclass down", "selchanging ->a 1", "selchanged ->a 1", "click",
                                                "subclass up"}));
}

TEST_F(TreeView, HoldingTheStylusAsksForAContextMenuInsteadOfAClick) {
  HTREEITEM a = Add("a");
  Pump();
  const RECT r = ItemRect(a);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  // The hold is reported in screen coordinates, so the converted point is also the one expected in
  // the log.
  ClientToScreen(tree_, &p);
  logLines.clear();
  InjectStylus(StylusAction::Down, p);
  // The hold is timed by the clock: another thread moves it on while the tree waits.
  std::atomic<bool> done{false};
  // Needed because the test's own thread is held inside the dispatch of the press while the tree
  // waits for the time to pass. Each round moves the fake clock by 50 ms for about 2 ms of real
  // time.
  std::thread ticker([&] {
    while (!done) {
      fake_.Advance(50);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  done = true;
  // The thread uses done and the fake clock by reference, so it has to end before they go;
  // destroying a thread that was not joined would end the program.
  ticker.join();
  InjectStylus(StylusAction::Up, p);
  Pump();
  // The lift after the hold adds neither a click nor a selection.
  EXPECT_EQ(logLines, (std::vector<std::string>{"hold " + std::to_string(p.x) + "," + std::to_string(p.y)}));
  EXPECT_EQ(Next(TVGN_CARET), nullptr);
}

TEST_F(TreeView, ExpansionNotifiesOnceForMessagesAndAlwaysForTheUser) {
  // Declared to have children although it has none yet, so it can be opened and the callback can
  // fill it.
  HTREEITEM a = Add("a", TVI_ROOT, TVI_LAST, 1);
  HTREEITEM lazy = Add("lazy", TVI_ROOT, TVI_LAST, I_CHILDRENCALLBACK);
  // Children added while the branch opens, removed when it closes (as the folder tree does).
  answers.onExpanding = [&](HTREEITEM item) { Add((Name(item) + "-kid").c_str(), item); };
  answers.onCollapsed = [&](HTREEITEM item) {
    while (HTREEITEM c = Next(TVGN_CHILD, item)) SendMessage(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(c));
  };
  // Reduces the answer to whether the tree did what was asked.
  auto expand = [&](WPARAM code, HTREEITEM item) {
    return SendMessage(tree_, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)) != 0;
  };
  EXPECT_TRUE(expand(TVE_EXPAND, a));
  EXPECT_EQ(Children(a), std::vector<std::string>{"a-kid"});
  EXPECT_TRUE(expand(TVE_COLLAPSE, a));
  EXPECT_TRUE(Children(a).empty());
  // Expanded once: a message no longer tells the parent; the user's tap does.
  expand(TVE_EXPAND, a);
  TapButton(a);  // collapses
  TapButton(a);  // expands
  // Painting asks about the lazy item's children too; that is not what this part looks at.
  std::erase(logLines, "dispinfo lazy 64");
  // The first expansion and the collapse by message give two lines each, the second expansion by
  // message gives none, and each tap gives two lines and a click. The silent expansion does not
  // run the callback either, so it is the last tap that adds the child checked below.
  EXPECT_EQ(logLines,
            (std::vector<std::string>{"expanding a", "expanded a", "collapsing a", "collapsed a", "collapsing a",
                                      "collapsed a", "click", "expanding a", "expanded a", "click"}));
  EXPECT_EQ(Children(a), std::vector<std::string>{"a-kid"});

  // A refusal keeps the item closed; children on demand are asked for first.
  logLines.clear();
  answers.refuseExpand = true;
  // The log is compared without a pump in between, so the questions about children in it come from
  // the expansion itself and not from painting. The second attempt asks again: the parent's answer
  // was not kept.
  EXPECT_FALSE(expand(TVE_EXPAND, lazy));
  answers.refuseExpand = false;
  EXPECT_TRUE(expand(TVE_TOGGLE, lazy));
  EXPECT_EQ(logLines, (std::vector<std::string>{"dispinfo lazy 64", "expanding lazy", "dispinfo lazy 64",
                                                "expanding lazy", "expanded lazy"}));
  TVITEM tv;
  tv.mask = TVIF_STATE | TVIF_CHILDREN;
  tv.hItem = lazy;
  // The mask picks the bits to return, so the state can be compared with a single flag.
  tv.stateMask = TVIS_EXPANDED;
  SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
  EXPECT_EQ(tv.state, TVIS_EXPANDED);
  EXPECT_EQ(tv.cChildren, 1);

  // Collapse-reset drops the children and forgets the expansion, so the next one tells the parent again.
  answers.onCollapsed = nullptr;
  // The callback that deletes children was removed just before, so it is the reset itself that
  // empties the branch.
  expand(TVE_COLLAPSE | TVE_COLLAPSERESET, lazy);
  EXPECT_TRUE(Children(lazy).empty());
  logLines.clear();
  expand(TVE_EXPAND, lazy);
  EXPECT_EQ(logLines, (std::vector<std::string>{"dispinfo lazy 64", "expanding lazy", "expanded lazy"}));
}

TEST_F(TreeView, SelectionCanBeRefusedAndSelectingOpensTheWay) {
  HTREEITEM a = Add("a");
  HTREEITEM a1 = Add("a1", a);
  answers.refuseSelChange = true;
  EXPECT_FALSE(SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a)));
  EXPECT_EQ(Next(TVGN_CARET), nullptr);
  answers.refuseSelChange = false;
  logLines.clear();
  EXPECT_TRUE(SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1)));
  // The parent is asked before anything changes. Only then is the closed parent item opened, and
  // the change is reported once the new item can be seen.
  EXPECT_EQ(logLines,
            (std::vector<std::string>{"selchanging ->a1 0", "expanding a", "expanded a", "selchanged ->a1 0"}));
  TVITEM tv;
  tv.mask = TVIF_STATE;
  tv.hItem = a1;
  tv.stateMask = TVIS_SELECTED;
  SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
  EXPECT_EQ(tv.state, TVIS_SELECTED);
}

TEST_F(TreeView, HitTestsAndItemRectangles) {
  // 16x16 images and state images, so every part of a row is there.
  gdi::HIMAGELIST images = gdi::ImageList_Create(16, 16, gdi::ILC_COLOR16, 2, 0);
  gdi::HIMAGELIST states = gdi::ImageList_Create(16, 16, gdi::ILC_COLOR16, 3, 0);
  // Three 16-pixel pictures side by side, cut up by the lists when it is added; the contents do
  // not matter, because only positions are tested.
  gdi::HBITMAP strip = gdi::CreateBitmap(48, 16, 1, 16, nullptr);
  gdi::ImageList_Add(images, strip, nullptr);
  gdi::ImageList_Add(states, strip, nullptr);
  SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(states));
  HTREEITEM a = Add("alpha", TVI_ROOT, TVI_LAST, -2, TVIS_EXPANDED);
  // Selects state image 1, which gives this row a part that alpha does not have.
  HTREEITEM a1 = Add("one", a, TVI_LAST, -2, INDEXTOSTATEIMAGEMASK(1));
  const int h = static_cast<int>(SendMessage(tree_, TVM_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(h, 18);  // the 16-pixel images and a pixel on each side
  const RECT label = ItemRect(a1);
  const RECT row = ItemRect(a1, false);
  EXPECT_EQ(row, (RECT{0, h, 200, 2 * h}));
  EXPECT_EQ(label.top, h);
  // one: indent 19 twice (root cell, depth 1), state image 16, image 16 + gap 3.
  EXPECT_EQ(label.left, 2 * 19 + 16 + 16 + 3);

  struct Case {
    POINT pt;
    uint32_t flags;
    HTREEITEM item;
  };
  // The middle of the second row: 18 + 9 = 27.
  const int y = h + h / 2;
  // In the second row the indent covers x 0..37, the state image 38..53 and the image 54..69, and
  // the label starts at 73 after the gap. A point outside the tree names the side it lies on, and
  // both sides when it is off a corner. A point inside the tree but below the last row is on
  // nothing.
  const Case cases[] = {
      {{5, y}, TVHT_ONITEMINDENT, a1},
      {{19 + 9, h / 2 + h}, TVHT_ONITEMINDENT, a1},  // a leaf has no button
      {{9, h / 2}, TVHT_ONITEMBUTTON, a},
      {{38 + 8, y}, TVHT_ONITEMSTATEICON, a1},
      {{38 + 16 + 8, y}, TVHT_ONITEMICON, a1},
      {{label.left + 2, y}, TVHT_ONITEMLABEL, a1},
      {{label.right + 2, y}, TVHT_ONITEMRIGHT, a1},
      {{19 + 8, h / 2}, TVHT_ONITEMICON, a},  // no state image on alpha: the image comes first
      {{20, 3 * h + 2}, TVHT_NOWHERE, nullptr},
      {{-1, 10}, TVHT_TOLEFT, nullptr},
      {{250, -4}, TVHT_TORIGHT | TVHT_ABOVE, nullptr},
      {{10, 400}, TVHT_BELOW, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pt.x) + "," + std::to_string(c.pt.y));
    TVHITTESTINFO hit;
    hit.pt = c.pt;
    // The item comes back twice, as the answer and in the structure, and both must agree.
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), c.item);
    EXPECT_EQ(hit.flags, c.flags);
    EXPECT_EQ(hit.hItem, c.item);
  }
  // A collapsed parent hides its children: no rectangle.
  SendMessage(tree_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a));
  EXPECT_EQ(ItemRect(a1), RECT{});
  // The tree lets go of both lists before they are destroyed, as it lives on until TearDown.
  SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
  SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_STATE, 0);
  gdi::ImageList_Destroy(images);
  gdi::ImageList_Destroy(states);
  gdi::DeleteObject(strip);
}

// With wrapped labels a label wider than the tree takes further lines of its own row: the row grows by
// text lines, taps on any of its lines hit it, and scrolling to the end shows the last row whole.
TEST_F(TreeView, WrappedLabelsMakeTallerRowsThatHitTestAndScrollWhole) {
  HWND tree = MakeTree(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, {0, 0, 100, 100});
  // The first style argument is the mask of bits to change and the second their new values; the
  // answer is the old style.
  EXPECT_EQ(SendMessage(tree, TVM_SETEXTENDEDSTYLE, TVS_EX_WRAPLABELS, TVS_EX_WRAPLABELS), 0);
  HTREEITEM shortRow = Add("short", TVI_ROOT, TVI_LAST, -2, 0, tree);
  HTREEITEM longRow = Add("a label much too wide for the tree", TVI_ROOT, TVI_LAST, -2, 0, tree);
  std::vector<HTREEITEM> more;
  // Plain rows between the two wide ones make the list taller than the tree, so that reaching the
  // last row needs scrolling.
  for (int i = 0; i < 8; ++i) more.push_back(Add(("row " + std::to_string(i)).c_str(), TVI_ROOT, TVI_LAST, -2, 0, tree));
  more.push_back(Add("the last label, also much too wide", TVI_ROOT, TVI_LAST, -2, 0, tree));
  const int h = static_cast<int>(SendMessage(tree, TVM_GETITEMHEIGHT, 0, 0));
  const RECT one = ItemRect(shortRow, false, tree), wrapped = ItemRect(longRow, false, tree);
  EXPECT_EQ(one.bottom - one.top, h);
  EXPECT_GT(wrapped.bottom - wrapped.top, h);
  EXPECT_EQ(wrapped.top, one.bottom);
  EXPECT_LE(ItemRect(longRow, true, tree).right, 100);  // the label ends inside the tree
  TVHITTESTINFO hit;
  // Two pixels above the row's lower edge, so on the last text line of the wrapped label; one
  // pixel below that edge the next row must answer.
  hit.pt = {30, wrapped.bottom - 2};
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), longRow);
  EXPECT_EQ(hit.flags, TVHT_ONITEMLABEL);
  hit.pt = {30, wrapped.bottom + 1};
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), more[0]);
  // The end: the last (wrapped) row lies whole inside the tree.
  SendMessage(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(more.back()));
  const RECT last = ItemRect(more.back(), false, tree);
  EXPECT_GT(last.bottom - last.top, h);
  EXPECT_LE(last.bottom, 100);
  EXPECT_GE(last.top, 0);
  SendMessage(tree, WM_VSCROLL, SB_BOTTOM, 0);
  // Scrolling to the bottom must end at the same place as bringing the last item into view, so
  // there is no empty space below it.
  EXPECT_EQ(ItemRect(more.back(), false, tree).bottom, last.bottom);
  // Without the style the same label keeps one line and is cut at the tree's edge.
  SendMessage(tree, TVM_SETEXTENDEDSTYLE, TVS_EX_WRAPLABELS, 0);
  const RECT plain = ItemRect(longRow, false, tree);
  EXPECT_EQ(plain.bottom - plain.top, h);
  EXPECT_GT(ItemRect(longRow, true, tree).right, 100);
  DestroyWindow(tree);
}

TEST_F(TreeView, LabelEditing) {
  HTREEITEM a = Add("apple");
  HTREEITEM b = Add("berry");
  // Gives the editor's window, or null when the edit did not begin.
  auto edit = [&](HTREEITEM item) {
    return reinterpret_cast<HWND>(SendMessage(tree_, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(item)));
  };
  auto type = [&](const char* keys) {
    // Letter keys have the codes of the capital letters, so "s" is sent as the key S; without
    // Shift the editor receives it as a small letter.
    for (const char* k = keys; *k != 0; ++k) Key(static_cast<UINT>(*k >= 'a' && *k <= 'z' ? *k - 'a' + 'A' : *k));
  };
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> log;
    std::string text;
  };
  // The cases run on one item and each starts from the text the one before left: apple, apply,
  // applyx and finally gpplyx. Each refused or cancelled edit must therefore leave the text as it
  // was for the next case.
  const std::vector<Case> cases = {
      {"return keeps what was typed",
       [&] {
         HWND editor = edit(a);
         // An ASSERT inside the lambda leaves only the lambda; the loop below still compares the
         // log and the text.
         ASSERT_NE(editor, nullptr);
         EXPECT_EQ(GetFocus(), editor);
         EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(tree_, TVM_GETEDITCONTROL, 0, 0)), editor);
         // Typing starts at the end of the text: apple becomes apples, two backspaces make it
         // appl, and y gives apply.
         type("s");
         Key(VK_BACK);
         Key(VK_BACK);
         type("y");
         Key(VK_RETURN);
         EXPECT_EQ(GetFocus(), tree_);
         EXPECT_EQ(SendMessage(tree_, TVM_GETEDITCONTROL, 0, 0), 0);
       },
       {"selchanging ->apple 0", "selchanged ->apple 0", "beginedit apple apple", "endedit apple apply"},
       "apply"},
      {"escape cancels",
       [&] {
         edit(a);
         type("zz");
         Key(VK_ESCAPE);
       },
       {"beginedit apple apply", "endedit apple (cancel)"},
       "apply"},
      {"the parent may refuse to begin",
       [&] {
         answers.refuseBeginEdit = true;
         EXPECT_EQ(edit(a), nullptr);
         answers.refuseBeginEdit = false;
       },
       {"beginedit apple apply"},
       "apply"},
      {"the parent may refuse the new text",
       [&] {
         answers.acceptLabel = false;
         edit(a);
         type("x");
         // With 0 the text is offered to the parent, which sees "applyx" and refuses it, so the
         // item keeps "apply".
         SendMessage(tree_, TVM_ENDEDITLABELNOW, 0, 0);
         answers.acceptLabel = true;
       },
       {"beginedit apple apply", "endedit apple applyx"},
       "apply"},
      {"a tap elsewhere ends the edit and keeps the text",
       [&] {
         edit(a);
         type("x");
         // The edit ends before the tap is acted on, so "endedit" comes ahead of the change of
         // selection.
         TapLabel(b);
       },
       {"beginedit apple apply", "endedit apple applyx", "selchanging apple>berry 1", "selchanged apple>berry 1",
        "click"},
       "applyx"},
      {"the editor is an edit control in the tree's font; losing the focus keeps the text",
       [&] {
         HWND editor = edit(a);
         ASSERT_NE(editor, nullptr);
         char16_t name[16] = {};
         GetClassName(editor, name, 16);
         EXPECT_EQ(std::u16string(name), WC_EDIT);
         EXPECT_NE(GetWindowLong(editor, GWL_STYLE) & ES_AUTOHSCROLL, 0u);
         EXPECT_EQ(reinterpret_cast<gdi::HFONT>(SendMessage(editor, WM_GETFONT, 0, 0)), LookFont());
         // Home, g and Delete turn applyx into gapplyx and then gpplyx, which shows that the
         // editor handles the keys itself.
         Key(VK_HOME);
         type("g");
         Key(VK_DELETE);
         SetFocus(tree_);
         EXPECT_EQ(SendMessage(tree_, TVM_GETEDITCONTROL, 0, 0), 0);
         EXPECT_FALSE(IsWindow(editor));
         // Leaves berry selected, so that the first tap on apple below selects it and does not
         // start an edit.
         SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
       },
       {"selchanging berry>apple 0", "selchanged berry>apple 0", "beginedit apple applyx", "endedit apple gpplyx",
        "selchanging apple>berry 0", "selchanged apple>berry 0"},
       "gpplyx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    c.run();
    EXPECT_EQ(logLines, c.log);
    EXPECT_EQ(TextOf(tree_, a), c.text);
  }

  // With TVS_EDITLABELS a second tap on the selected label starts editing; the first only selects.
  SetWindowLong(tree_, GWL_STYLE, GetWindowLong(tree_, GWL_STYLE) | TVS_EDITLABELS);
  logLines.clear();
  TapLabel(a);
  EXPECT_EQ(SendMessage(tree_, TVM_GETEDITCONTROL, 0, 0), 0);
  TapLabel(a);
  EXPECT_NE(SendMessage(tree_, TVM_GETEDITCONTROL, 0, 0), 0);
  // With 1 the edit is cancelled, which the parent sees as a missing text.
  SendMessage(tree_, TVM_ENDEDITLABELNOW, 1, 0);
  EXPECT_EQ(logLines, (std::vector<std::string>{"selchanging berry>apple 1", "selchanged berry>apple 1", "click",
                                                "click", "beginedit apple gpplyx", "endedit apple (cancel)"}));
}

TEST_F(TreeView, AThousandItemsExpandScrollAndHitTest) {
  HTREEITEM top = Add("top", TVI_ROOT, TVI_LAST, 1);
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 1000; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "item %04d", i);
    items.push_back(Add(text, top));
  }
  EXPECT_EQ(GetWindowLong(tree_, GWL_STYLE) & WS_VSCROLL, 0);  // collapsed: everything fits
  SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(top));
  EXPECT_NE(GetWindowLong(tree_, GWL_STYLE) & WS_VSCROLL, 0);
  const int h = static_cast<int>(SendMessage(tree_, TVM_GETITEMHEIGHT, 0, 0));
  const int page = static_cast<int>(SendMessage(tree_, TVM_GETVISIBLECOUNT, 0, 0));
  EXPECT_EQ(page, 200 / h);
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(tree_, SB_VERT, &info));
  // There are 1001 rows, the top item and its thousand children, numbered from 0, so the highest
  // is 1000.
  EXPECT_EQ(info.nMax, 1000);
  EXPECT_EQ(info.nPage, static_cast<uint32_t>(page));

  // Keys: End goes to the last row and scrolls it into view.
  SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(top));
  Key(VK_END);
  EXPECT_EQ(Next(TVGN_CARET), items.back());
  // The child items[i] is in row i + 1. With the last row at the bottom the first visible row is
  // 1001 - page, which is items[1000 - page].
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[1000 - page]);
  EXPECT_EQ(GetScrollPos(tree_, SB_VERT), 1001 - page);
  // The bar's messages.
  SendMessage(tree_, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), top);
  SendMessage(tree_, WM_VSCROLL, SB_PAGEDOWN, 0);
  SendMessage(tree_, WM_VSCROLL, SB_LINEDOWN, 0);
  // A page and a line down from row 0 lead to row page + 1, which is items[page].
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[page]);
  // The upper 16 bits carry the thumb's position: row 500, which is items[499].
  SendMessage(tree_, WM_VSCROLL, SB_THUMBTRACK | (500 << 16), 0);
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[499]);
  // Hit tests follow the scrolled rows; an item scrolled out of view has its rectangle above.
  for (int row : {0, 3, page - 1}) {
    TVHITTESTINFO hit;
    // Across, the point is past two indents of 19 and so on the label; down, it is one pixel
    // inside the row.
    hit.pt = {60, row * h + 1};
    SendMessage(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.hItem, items[499 + row]);
    EXPECT_EQ(hit.flags, TVHT_ONITEMLABEL);
  }
  // items[0] is row 1 and the top of the tree is row 500, so it lies 499 rows above.
  EXPECT_EQ(ItemRect(items[0], false).top, -499 * h);
  // Ensure-visible brings an item down the list into the last row.
  EXPECT_TRUE(SendMessage(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(items[900])));
  // Scrolls no further than needed: the item stops in the last whole row and not at the top.
  EXPECT_EQ(ItemRect(items[900], false).top, (page - 1) * h);
  // Stylus on the bar: below the thumb pages down.
  const int before = GetScrollPos(tree_, SB_VERT);
  TapAt({195, 180});
  EXPECT_EQ(GetScrollPos(tree_, SB_VERT), before + page);
  // Collapsing brings back the short list and drops the bar.
  SendMessage(tree_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(top));
  EXPECT_EQ(GetWindowLong(tree_, GWL_STYLE) & WS_VSCROLL, 0);
  // The scroll position must go back to the start too, or the short list would be out of view.
  EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), top);
}

namespace {

// Folder-like pictures, `count` of them in a row, green being transparent.
gdi::HIMAGELIST MakeImages(int size, const std::vector<gdi::COLORREF>& colors) {
  const int n = static_cast<int>(colors.size());
  gdi::HIMAGELIST list = gdi::ImageList_Create(size, size, gdi::ILC_COLOR16 | gdi::ILC_MASK, n, 0);
  gdi::HDC screen = gdi::CreateScreenDC();
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  gdi::HBITMAP strip = gdi::CreateCompatibleBitmap(screen, size * n, size);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, strip);
  RECT all{0, 0, size * n, size};
  gdi::HBRUSH green = gdi::CreateSolidBrush(gdi::RGB(0, 255, 0));
  gdi::FillRect(dc, &all, green);
  for (int i = 0; i < n; ++i) {
    // The drawing is measured in eighths of the picture. At size 16 the unit is 2: the tab covers
    // x 2..7 and y 4..5, the body x 2..13 and y 6..13, and the rest stays green.
    const int x = i * size, u = size / 8;
    RECT tab{x + u, 2 * u, x + 4 * u, 3 * u};
    RECT body{x + u, 3 * u, x + 7 * u, 7 * u};
    gdi::HBRUSH fill = gdi::CreateSolidBrush(colors[i]);
    gdi::FillRect(dc, &tab, fill);
    gdi::FillRect(dc, &body, fill);
    gdi::DrawFrameControl(dc, &body, gdi::DFC_BUTTON, gdi::DFCS_BUTTONPUSH | gdi::DFCS_FLAT | gdi::DFCS_MONO);
    gdi::FillRect(dc, &body, fill);
    gdi::DeleteObject(fill);
  }
  // The strip is taken out of the drawing context before the list reads it and before it is
  // deleted.
  gdi::SelectObject(dc, old);
  gdi::ImageList_AddMasked(list, strip, gdi::RGB(0, 255, 0));
  gdi::DeleteObject(green);
  gdi::DeleteObject(strip);
  gdi::DeleteDC(dc);
  gdi::DeleteDC(screen);
  // The list belongs to the caller, who destroys it once no tree uses it.
  return list;
}

// Check boxes off and on, as state images 1 and 2.
gdi::HIMAGELIST MakeChecks(int size) {
  gdi::HIMAGELIST list = gdi::ImageList_Create(size, size, gdi::ILC_COLOR16, 3, 0);
  gdi::HDC screen = gdi::CreateScreenDC();
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  gdi::HBITMAP strip = gdi::CreateCompatibleBitmap(screen, size * 3, size);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, strip);
  RECT all{0, 0, size * 3, size};
  gdi::FillRect(dc, &all, gdi::GetSysColorBrush(gdi::COLOR_WINDOW));
  // Starts at 1 and leaves the first picture blank, because state image 0 means that an item has
  // none.
  for (int i = 1; i < 3; ++i) {
    RECT box{i * size + size / 8, size / 8, (i + 1) * size - size / 8, size - size / 8};
    gdi::DrawFrameControl(dc, &box, gdi::DFC_BUTTON, gdi::DFCS_BUTTONCHECK | (i == 2 ? gdi::DFCS_CHECKED : 0));
  }
  gdi::SelectObject(dc, old);
  gdi::ImageList_Add(list, strip, nullptr);
  gdi::DeleteObject(strip);
  gdi::DeleteDC(dc);
  gdi::DeleteDC(screen);
  return list;
}

// Like the fixture's Add, but for any tree and without a name for the log. The selected picture is
// the one after the normal one, so pictures are passed in pairs: 0 with 1, and 2 with 3.
HTREEITEM Insert(HWND tree, HTREEITEM parent, const char16_t* text, int image, uint32_t state = 0) {
  TVINSERTSTRUCT in;
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
  in.item.pszText = const_cast<char16_t*>(text);
  in.item.iImage = image;
  in.item.iSelectedImage = image + 1;
  in.item.state = state;
  in.item.stateMask = state;
  return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
}

// Three trees: a focused folder tree with images, lines and buttons (open and closed branches); a
// bordered tree of check boxes keeping its selection without the focus; a disabled tree with a bar.
gdi::RgbImage DrawTreeScene(int width, int height) {
  // The scene is laid out for a width of 240 and multiplied up, so 480 doubles each position, size
  // and picture.
  const int s = width / 240;
  gdi::ConfigureScreen(width, height, 16);
  // Uses the window class that the fixture's SetUp registered, so it has to run inside a TreeView
  // test.
  HWND parent =
      CreateWindowEx(0, u"TreeTestParent", u"", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  auto make = [&](uint32_t style, int x, int y, int w, int h) {
    return CreateWindowEx(0, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | style, x * s, y * s, w * s, h * s, parent,
                          nullptr, nullptr, nullptr);
  };
  gdi::HIMAGELIST folders = MakeImages(
      16 * s, {gdi::RGB(230, 190, 60), gdi::RGB(250, 220, 110), gdi::RGB(90, 140, 220), gdi::RGB(130, 180, 240)});
  gdi::HIMAGELIST checks = MakeChecks(16 * s);

  HWND folderTree = make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 4, 4, 232, 150);
  SendMessage(folderTree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(folders));
  HTREEITEM root = Insert(folderTree, TVI_ROOT, u"\\", 2, TVIS_EXPANDED);
  HTREEITEM music = Insert(folderTree, root, u"Music", 0, TVIS_EXPANDED);
  Insert(folderTree, music, u"Albums", 0);
  HTREEITEM podcasts = Insert(folderTree, music, u"Podcasts", 0);
  Insert(folderTree, podcasts, u"Weekly", 0);
  HTREEITEM docs = Insert(folderTree, root, u"My Documents", 0);
  Insert(folderTree, docs, u"Notes", 0);
  Insert(folderTree, root, u"Storage Card", 0);
  Insert(folderTree, TVI_ROOT, u"\\\\server", 2);
  SendMessage(folderTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(podcasts));
  SetFocus(folderTree);

  HWND checkTree = make(WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS, 4, 158, 114, 158);
  SendMessage(checkTree, TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(checks));
  HTREEITEM group = Insert(checkTree, TVI_ROOT, u"Playback", 0, TVIS_EXPANDED);
  Insert(checkTree, group, u"Shuffle", 0, INDEXTOSTATEIMAGEMASK(2));
  HTREEITEM repeat = Insert(checkTree, group, u"Repeat", 0, INDEXTOSTATEIMAGEMASK(1));
  Insert(checkTree, group, u"Resume", 0, INDEXTOSTATEIMAGEMASK(2));
  Insert(checkTree, TVI_ROOT, u"Display", 0);
  // The focus is in the folder tree, so this selection shows only because of TVS_SHOWSELALWAYS.
  SendMessage(checkTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(repeat));

  HWND longTree = make(TVS_HASLINES | TVS_LINESATROOT, 122, 158, 114, 158);
  for (int i = 0; i < 30; ++i) {
    const std::u16string text = u"Track " + plat::text::Utf8ToUtf16(std::to_string(i + 1));
    Insert(longTree, TVI_ROOT, text.c_str(), 0);
  }
  SendMessage(longTree, WM_VSCROLL, SB_LINEDOWN, 0);
  EnableWindow(longTree, false);

  Pump();
  // Taken after the pump has painted the trees and before the parent is destroyed; the image lists
  // go last, when no tree uses them.
  gdi::RgbImage image = ScreenImage();
  DestroyWindow(parent);
  Pump();
  gdi::ImageList_Destroy(folders);
  gdi::ImageList_Destroy(checks);
  return image;
}

}  // namespace

// The desktop's wheel over a tree steps its rows, a few a notch, and neither selects nor opens anything.
TEST_F(TreeView, TheWheelScrollsTheRowsAndTouchesNothingElse) {
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 40; ++i) items.push_back(Add(("row " + std::to_string(i)).c_str()));
  Pump();
  logLines.clear();
  RECT r;
  GetWindowRect(tree_, &r);
  const POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  struct Step {
    int notches, first;
  };
  // The steps add up: two notches down give 2 * kWheelLines rows, one up takes back kWheelLines,
  // and five up would pass the start and stop at row 0.
  for (const Step& step : {Step{-2, 2 * kWheelLines}, Step{1, kWheelLines}, Step{5, 0}}) {
    SCOPED_TRACE(step.notches);
    InjectWheel(middle, step.notches);
    Pump();
    EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[step.first]);
  }
  EXPECT_EQ(Next(TVGN_CARET), nullptr);
  EXPECT_TRUE(logLines.empty());
}

TEST_F(TreeView, PicturesMatchTheGoldenImages) {
  // The fixture's window is removed first, so the scene has the screen and the focus to itself.
  DestroyWindow(parent_);
  Pump();
  const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
  for (int scale : {1, 2}) {
    plat::device::Profile profile;
    profile.width = 240 * scale;
    profile.height = 320 * scale;
    profile.dpi = 96 * scale;
    // Stays in force while the scene is drawn and ends with each round, so the tree is measured at
    // 96 dpi in the first picture and at 192 in the second.
    plat::device::ScopedProfile scoped(profile);
    const gdi::RgbImage image = DrawTreeScene(profile.width, profile.height);
    const std::string golden = ORVANTO_FIXTURES "/controls/tree-" + std::to_string(profile.width) + "x" +
                               std::to_string(profile.height) + ".png";
    std::string error;
    if (update && std::string(update) == "1") {
      ASSERT_TRUE(gdi::WritePng(plat::text::Utf8ToUtf16(golden), image, &error)) << error;
      continue;
    }
    // The comparison allows no difference at all, so any change in drawing needs new golden
    // images.
    const auto expected = gdi::ReadPng(plat::text::Utf8ToUtf16(golden), &error);
    ASSERT_TRUE(expected) << error;
    EXPECT_EQ(gdi::CountDifferentPixels(image, *expected, 0), 0u) << golden;
  }
  gdi::ConfigureScreen(240, 320, 16);
  // Reported as skipped, because a run that writes the pictures has compared nothing.
  if (update && std::string(update) == "1") GTEST_SKIP() << "golden images written";
}

TEST_F(TreeView, OnASmartphoneTheActionKeyOpensAndClosesBranches) {
  plat::device::Profile phone;
  phone.platform = plat::device::Platform::Smartphone;
  // Set when the tree already exists, so the tree has to look at the platform when the key
  // arrives.
  plat::device::ScopedProfile scoped(phone);
  HTREEITEM a = Add("a");
  Add("a1", a);
  HTREEITEM b = Add("b");
  SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
  logLines.clear();
  Key(VK_RETURN);
  Key(VK_RETURN);
  // The parent hears the key and the return before the branch moves, and the same key closes it
  // again.
  EXPECT_EQ(logLines, (std::vector<std::string>{"key 13", "return", "expanding a", "expanded a", "key 13", "return",
                                                "collapsing a", "collapsed a"}));
  SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
  logLines.clear();
  Key(VK_RETURN);  // a leaf: only the parent hears it
  EXPECT_EQ(logLines, (std::vector<std::string>{"key 13", "return"}));
}

}  // namespace platform_controls_tree_view_test
