// Option trees on a real tree view over the settings of a temporary data folder: taps, keys, editing,
// restoring and applying.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/option_tree.h"
#include "foundation/settings.h"
#include "dialog_script.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/controls/tree_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv::testing::controls_option_tree_test {
namespace {

using namespace plat::ui;
using namespace plat::controls;
namespace dlg = plat::dialogs;


// Collects the wParam of each WM_NEXTDLGCTL the page receives: 1 asks for the previous control, 0
// for the next. TearDown clears it, so no test sees the moves of the one before.
std::vector<WPARAM> g_nextControl;

// Passes notifications on to OptionTreeNotify and returns its answer. The tree is looked up by id
// on each call, because a plain function cannot reach the fixture; a failed lookup answers 0.
intptr_t PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    HWND tree = dlg::GetDlgItem(page, 1000);
    return tree != nullptr ? OptionTreeNotify(tree, page, message, wParam, lParam) : 0;
  }
  if (message == WM_NEXTDLGCTL) g_nextControl.push_back(wParam);
  return 0;
}

// Three texts in turn, changed at once by a tap (no editor), or a free text when `free`.
class Choice : public OptionValue {
 public:
  explicit Choice(bool free, std::u16string* stored) : free_(free), stored_(stored) {}
  std::u16string RestoreText(int32_t) override { return u"restored"; }
  std::u16string Text(int32_t) override { return u"first"; }
  void StoreText(int32_t, std::u16string_view text) override { *stored_ = text; }
  bool BeginEdit(HWND, int32_t, char16_t* buffer) override {
    // False asks for the editor; true says that buffer already holds the new text.
    if (free_) return false;
    std::u16string_view next = u"second";
    std::copy(next.begin(), next.end(), buffer);
    buffer[next.size()] = 0;
    return true;
  }
  // Refuses a text that starts with x. An empty buffer starts with 0 and is accepted.
  bool EndEdit(HWND, int32_t, char16_t* buffer) override { return buffer[0] != u'x'; }

 private:
  bool free_;
  // Not owned. Both values of the fixture point at its one stored_, so an apply leaves the text of
  // whichever item was stored last.
  std::u16string* stored_;
};

class OptionTrees : public ::testing::Test {
 protected:
  // ORVANTO_HOME is set before the first GetSettings, so that the settings live in the temporary
  // folder. The process id in its name keeps test processes that run at the same time apart.
  void SetUp() override {
    home_ = ::testing::TempDir() + "orv_opttree_" + std::to_string(::getpid());
    std::filesystem::create_directories(home_);
    setenv("ORVANTO_HOME", home_.c_str(), 1);
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(InitCommonControls());
    Settings& s = GetSettings();
    s.showOutlines = 0;
    s.showingElapsed = 1;
    s.visMode = 1;
    s.autoLoadEqEnabled = 1;
    // Saved so that a later Load returns to these values, which the apply test relies on.
    s.Save();
    page_ = dlg::CreateDialogIndirectParam(plat::resources::kProgram, kPlainDialogTemplate, nullptr, &PageProc, 0);
    ASSERT_NE(page_, nullptr);
    MoveWindow(page_, 0, 0, 240, 320, true);
    ShowWindow(page_, SW_SHOW);
    // For a child window the menu argument carries the control id, and 1000 is the id PageProc
    // looks up.
    tree_ = CreateWindowEx(0, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASLINES, 0, 0, 240, 300,
                           page_, reinterpret_cast<void*>(uintptr_t{1000}), nullptr, nullptr);
    InitOptionTree(tree_);
    // The first function reads the setting the item starts from; the second writes it back when
    // the tree is applied.
    outlines_ = AddOptionCheck(
        tree_, u"Outlines", [](const Settings& s) { return s.showOutlines; },
        [](Settings& s, int32_t v) { s.showOutlines = v; });
    AddOptionGroup(tree_, kOptionMarkTriangle, u"Visualization");
    // The three radios share one setting, and a radio is on when the setting equals its v. With
    // visMode 1 that is the second one, Scope.
    for (int v = 0; v < 3; ++v)
      radios_.push_back(AddOptionRadio(
          tree_, v == 0 ? u"Spectrum" : v == 1 ? u"Scope" : u"Off", v, [](const Settings& s) { return s.visMode; },
          [](Settings& s, int32_t value) { s.visMode = value; }));
    // A group takes the items added until it is ended, so the order of calls makes the nesting.
    // The radios go under Visualization, and elapsed_ becomes the only child of eqGroup_.
    EndOptionGroup(tree_);
    eqGroup_ = AddOptionCheckGroup(
        tree_, u"Presets", [](const Settings& s) { return s.autoLoadEqEnabled; },
        [](Settings& s, int32_t v) { s.autoLoadEqEnabled = v; });
    elapsed_ = AddOptionCheck(
        tree_, u"Elapsed", [](const Settings& s) { return s.showingElapsed; },
        [](Settings& s, int32_t v) { s.showingElapsed = v; });
    EndOptionGroup(tree_);
    choice_ = AddOptionValueItem(tree_, kOptionMarkSmallRadio, 0, new Choice(false, &stored_), true);
    free_ = AddOptionValueItem(tree_, kOptionMarkArrows, 0, new Choice(true, &stored_), true);
    SetFocus(tree_);
    Pump();
  }
  // Runs even when an assertion stopped SetUp early, hence the null checks. The option tree is
  // freed while its window still exists, because destroying the page destroys that child window
  // too.
  void TearDown() override {
    if (tree_ != nullptr) FreeOptionTree(tree_);
    if (page_ != nullptr) DestroyWindow(page_);
    Pump();
    delete PeekSettings();
    g_nextControl.clear();
    std::filesystem::remove_all(home_);
  }

  int Image(HTREEITEM item) {
    TVITEM tv;
    tv.mask = TVIF_HANDLE | TVIF_IMAGE;
    tv.hItem = item;
    SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
    return tv.iImage;
  }
  std::u16string Text(HTREEITEM item) {
    char16_t buffer[64] = {};
    TVITEM tv;
    tv.mask = TVIF_HANDLE | TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buffer;
    // One less than the zeroed buffer holds, so the text stays terminated even when all 63
    // characters are used.
    tv.cchTextMax = 63;
    SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
    return buffer;
  }
  bool Expanded(HTREEITEM item) {
    TVITEM tv;
    tv.mask = TVIF_HANDLE | TVIF_STATE;
    tv.hItem = item;
    SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
    return (tv.state & TVIS_EXPANDED) != 0;
  }
  RECT Rect(HTREEITEM item) {
    RECT r;
    // TVM_GETITEMRECT expects the item handle at the start of the rectangle it is about to fill. A
    // handle may span two of the RECT's fields, so its bytes are copied in.
    std::memcpy(static_cast<void*>(&r), &item, sizeof item);
    // The 1 asks for the label text alone instead of the whole row; TapLabel and TapIcon both
    // depend on that.
    SendMessage(tree_, TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // Takes client coordinates of the tree. Moving the clock 2000 ms after each tap keeps two taps
  // on the same item, such as those on eqGroup_, from counting as a double tap.
  void TapAt(POINT p) {
    ClientToScreen(tree_, &p);
    InjectStylus(StylusAction::Down, p);
    InjectStylus(StylusAction::Up, p);
    Pump();
    clock_.Advance(2000);
  }
  void TapLabel(HTREEITEM item) {
    const RECT r = Rect(item);
    TapAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  // The first point left of the label that the tree calls the item's icon.
  void TapIcon(HTREEITEM item) {
    const RECT r = Rect(item);
    // Tries at most 39 positions, one pixel apart: with a label starting at 60 it goes from 59
    // down to 21.
    for (int x = r.left - 1; x > r.left - 40; --x) {
      TVHITTESTINFO hit;
      hit.pt = {x, (r.top + r.bottom) / 2};
      SendMessage(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (hit.flags & TVHT_ONITEMICON) {
        TapAt(hit.pt);
        return;
      }
    }
    ADD_FAILURE() << "no icon left of the label";
  }
  void Select(HTREEITEM item) { SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)); }
  void Key(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
    Pump();
  }
  HWND Editor() { return reinterpret_cast<HWND>(SendMessage(tree_, TVM_GETEDITCONTROL, 0, 0)); }

  // Must stay declared before scoped_, which refers to it: members are destroyed in reverse order,
  // so the fake clock outlives its use as the test clock.
  plat::time::FakeClock clock_;
  plat::time::ScopedTestClock scoped_{clock_};
  std::string home_;
  HWND page_ = nullptr, tree_ = nullptr;
  HTREEITEM outlines_ = nullptr, eqGroup_ = nullptr, elapsed_ = nullptr, choice_ = nullptr, free_ = nullptr;
  std::vector<HTREEITEM> radios_;
  std::u16string stored_;
};

TEST_F(OptionTrees, TheBuildersShowTheStoredValues) {
  EXPECT_EQ(Image(outlines_), kOptionImageCheckOff);
  EXPECT_EQ(Image(elapsed_), kOptionImageCheckOn);
  EXPECT_EQ((std::vector<int>{Image(radios_[0]), Image(radios_[1]), Image(radios_[2])}),
            (std::vector<int>{kOptionImageRadioOff, kOptionImageRadioOn, kOptionImageRadioOff}));
  EXPECT_TRUE(Expanded(eqGroup_));
  EXPECT_EQ(Image(choice_), kOptionImageSmallRadio);
  EXPECT_EQ(Image(free_), kOptionImageArrows);
  EXPECT_EQ(Text(choice_), u"first");
  // SetUp creates the tree without this style, so setting up or filling the option tree has to add
  // it.
  EXPECT_TRUE(GetWindowLong(tree_, GWL_STYLE) & TVS_EDITLABELS);
}

TEST_F(OptionTrees, TapsOnRadiosChecksAndGroups) {
  TapLabel(radios_[1]);  // already on: nothing changes
  EXPECT_EQ(Image(radios_[1]), kOptionImageRadioOn);
  TapLabel(radios_[2]);
  EXPECT_EQ(Image(radios_[1]), kOptionImageRadioOff);
  EXPECT_EQ(Image(radios_[2]), kOptionImageRadioOn);
  TapLabel(outlines_);
  EXPECT_EQ(Image(outlines_), kOptionImageCheckOn);
  // A check group toggles and closes, then opens again.
  TapLabel(eqGroup_);
  EXPECT_EQ(Image(eqGroup_), kOptionImageCheckOff);
  EXPECT_FALSE(Expanded(eqGroup_));
  TapLabel(eqGroup_);
  EXPECT_EQ(Image(eqGroup_), kOptionImageCheckOn);
  EXPECT_TRUE(Expanded(eqGroup_));
  // A plain heading only opens and closes.
  HTREEITEM heading = reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_PARENT,
                                                              reinterpret_cast<LPARAM>(radios_[0])));
  // SetUp keeps no handle for this group, so it was found as the parent of the first radio.
  TapLabel(heading);
  EXPECT_FALSE(Expanded(heading));
  EXPECT_EQ(Image(heading), kOptionImageTriangle);
}

TEST_F(OptionTrees, WithoutApplyNothingIsStoredAndApplyStoresEverything) {
  TapLabel(radios_[0]);
  TapLabel(outlines_);
  TapLabel(elapsed_);
  // Load rereads the stored settings. The taps changed only what the tree shows, so the values
  // saved by SetUp come back.
  GetSettings().Load();
  EXPECT_EQ(GetSettings().visMode, 1);
  EXPECT_EQ(GetSettings().showOutlines, 0);
  ApplyOptionTree(tree_);
  // Sends the applied values through storage and back, so the checks see what was really saved:
  // visMode goes from 1 to 0 and showOutlines from 0 to 1.
  GetSettings().Save();
  GetSettings().Load();
  EXPECT_EQ(GetSettings().visMode, 0);
  EXPECT_EQ(GetSettings().showOutlines, 1);
  EXPECT_EQ(GetSettings().showingElapsed, 0);
  EXPECT_EQ(stored_, u"first");
}

TEST_F(OptionTrees, ValueItemsEditOnEnterAndIconTapsButNotOnLabelTaps) {
  // A choice that changes by itself never opens the editor.
  TapLabel(choice_);
  EXPECT_EQ(Text(choice_), u"first");
  // The icon tap leads to Choice::BeginEdit, which supplies the next text and returns true, so the
  // label changes with no editor.
  TapIcon(choice_);
  Pump();
  EXPECT_EQ(Text(choice_), u"second");
  EXPECT_EQ(Editor(), nullptr);
  // A free text opens the editor on Enter; an accepted text is shown, a refused one is not.
  Select(free_);
  Key(VK_RETURN);
  HWND editor = Editor();
  ASSERT_NE(editor, nullptr);
  SetWindowText(editor, u"typed");
  // A zero wParam ends the edit without cancelling it, so the text goes to EndEdit, which accepts
  // or refuses it.
  SendMessage(tree_, TVM_ENDEDITLABELNOW, 0, 0);
  Pump();
  EXPECT_EQ(Text(free_), u"typed");
  Key(VK_RETURN);
  ASSERT_NE(Editor(), nullptr);
  SetWindowText(Editor(), u"xrefused");
  SendMessage(tree_, TVM_ENDEDITLABELNOW, 0, 0);
  Pump();
  EXPECT_EQ(Text(free_), u"typed");
  ApplyOptionTree(tree_);
  EXPECT_EQ(stored_, u"typed");  // the last item applied
}

TEST_F(OptionTrees, UpAtTheFirstItemMovesToThePreviousControlAndSpaceToggles) {
  struct Case {
    // Points at a handle kept elsewhere. The moves are the WM_NEXTDLGCTL values the key must
    // cause, and stay empty when the key is handled inside the tree.
    HTREEITEM* item;
    UINT key;
    std::vector<WPARAM> moves;
  };
  HTREEITEM firstChild = radios_[0];
  // The only child of eqGroup_, so Down leaves the tree from here although the value items follow
  // below the group.
  HTREEITEM lastChild = elapsed_;
  const Case cases[] = {
      {&outlines_, VK_UP, {1}},     // the first item of the tree
      {&firstChild, VK_UP, {1}},    // the first child of a group
      {&radios_[1], VK_UP, {}},     // it has an item above
      {&lastChild, VK_DOWN, {0}},   // the last child of a group
      {&free_, VK_DOWN, {0}},       // the last item
  };
  for (const Case& c : cases) {
    Select(*c.item);
    // Cleared after the selection, so that only moves caused by the key count.
    g_nextControl.clear();
    Key(c.key);
    EXPECT_EQ(g_nextControl, c.moves) << Text(*c.item).size();
  }
  Select(outlines_);
  Key(VK_SPACE);
  EXPECT_EQ(Image(outlines_), kOptionImageCheckOn);
}

TEST_F(OptionTrees, RestoringARadioRestoresItsGroupAndTheZeroKeyAsksFirst) {
  TapLabel(radios_[2]);
  TapLabel(outlines_);
  plat::controls::ScriptedAnswerer answers({IDNO, IDYES});
  // This radio is neither the one that is on nor the one that comes back on, which shows that the
  // restore acts on the group and not just on the selected item.
  Select(radios_[0]);
  Key('0');  // No: nothing
  EXPECT_EQ(Image(radios_[2]), kOptionImageRadioOn);
  Key('0');  // Yes: the whole group comes back
  EXPECT_EQ(Image(radios_[1]), kOptionImageRadioOn);
  EXPECT_EQ(Image(radios_[2]), kOptionImageRadioOff);
  EXPECT_EQ(Image(outlines_), kOptionImageCheckOn) << "outside the group";
  ASSERT_EQ(answers.Asked().size(), 2u);
  EXPECT_EQ(answers.Asked()[0].text, u"Restore default values for this item?");
  EXPECT_EQ(answers.Asked()[0].caption, u"Settings");
  RestoreOptionItem(tree_, choice_);
  EXPECT_EQ(Text(choice_), u"restored");
}

TEST_F(OptionTrees, HoldingAnItemOffersRestoreDefaults) {
  TapLabel(outlines_);
  ASSERT_EQ(Image(outlines_), kOptionImageCheckOn);
  const RECT r = Rect(outlines_);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(tree_, &p);
  // The hold is timed by the clock; the menu that opens is answered with Enter on its one item.
  InjectStylus(StylusAction::Down, p);
  // Shared by two threads, hence atomic. The ticker has to be a thread of its own because an open
  // menu runs its message loop on this one, where the code below could not move the clock.
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      clock_.Advance(50);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Belongs to no window, so the menu's own message loop can fire it too. It is due at 1500 ms of
  // fake time, 30 steps of the ticker, and kills itself because a timer repeats.
  SetTimer(nullptr, 0, 1500, [](HWND, UINT, uintptr_t id, uint32_t) {
    KillTimer(nullptr, id);
    InjectKey(VK_DOWN, true);
    InjectKey(VK_DOWN, false);
    InjectKey(VK_RETURN, true);
    InjectKey(VK_RETURN, false);
  });
  InjectStylus(StylusAction::Up, p);
  MSG msg;
  // Ends once the restore shows, or after 200 rounds of at least 5 ms, about a second, so that a
  // missing restore fails below.
  for (int i = 0; i < 200 && Image(outlines_) != kOptionImageCheckOff; ++i) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread uses done and clock_ by reference and must be joined before they go. No fatal
  // assertion may stand between its start and the join, as destroying a joinable thread ends the
  // process.
  done = true;
  ticker.join();
  EXPECT_EQ(Image(outlines_), kOptionImageCheckOff);
}

TEST_F(OptionTrees, ResizeIconMakesTheIconThatSize) {
  plat::gdi::HICON icon = nullptr;
  {
    plat::gdi::HDC screen = plat::gdi::GetDC(nullptr);
    plat::gdi::ICONINFO info;
    info.hbmColor = plat::gdi::CreateCompatibleBitmap(screen, 32, 32);
    info.hbmMask = plat::gdi::CreateBitmap(32, 32, 1, 1, nullptr);
    plat::gdi::ReleaseDC(nullptr, screen);
    icon = plat::gdi::CreateIconIndirect(&info);
    // CreateIconIndirect copies the bitmaps, so these two are still the caller's to delete.
    plat::gdi::DeleteObject(info.hbmColor);
    plat::gdi::DeleteObject(info.hbmMask);
  }
  // Takes the address of the handle, so the call can put another icon in its place.
  ASSERT_TRUE(ResizeIcon(&icon, 12, 10));
  plat::gdi::ICONINFO out;
  ASSERT_TRUE(plat::gdi::GetIconInfo(icon, &out));
  plat::gdi::BITMAP bm;
  plat::gdi::GetObject(out.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 12);
  EXPECT_EQ(bm.bmHeight, 10);
  // GetIconInfo makes new bitmaps for its caller, who deletes them.
  plat::gdi::DeleteObject(out.hbmColor);
  plat::gdi::DeleteObject(out.hbmMask);
  const int before = AddOptionTreeIcon(tree_, &icon);
  // The tree's own images end at kOptionImageArrows, so the first added icon gets the index after
  // it.
  EXPECT_EQ(before, kOptionImageArrows + 1);
  plat::gdi::DestroyIcon(icon);
}

}  // namespace
}  // namespace orv::testing::controls_option_tree_test
