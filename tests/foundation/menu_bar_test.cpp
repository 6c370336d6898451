// The soft-key menu bar and the player's menu-bar functions: the resource a menu chooses, OK and Cancel
// becoming the soft keys, the Back key taken over through the table, equal buttons on old shells, and a
// dialog driven by its soft keys and taps through the real window layer (its command log against a
// table), a one- and a three-page sheet on a Smartphone, and a golden picture of a dialog with its bar.
#include "foundation/menu_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "test_paths.h"

namespace menu_bar_test {
// SetUp calls this before each test, so the definition has to stand being run many times in one
// process.
void RegisterResources();
}

namespace orv::foundation_menu_bar_test {
namespace {

using namespace plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
using plat::device::ParseProfile;
using plat::device::ScopedProfile;

constexpr char kModule[] = "menubartest";

// Shared by the dialog procedures below and by the tests that compare it with an expected list.
// Being global it outlives a test, so SetUp empties it, and tests that run several dialogs clear
// it between them.
std::vector<std::string> g_log;

// Returns 1 for what it handles and 0 for the rest, which leaves those messages to the dialog's
// default handling. A command is logged only when lParam is 0: notifications from a control carry
// the control's window there, and logging them would mix noise from edits and buttons into the
// expected lists.
intptr_t LoggingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return 1;
  if (message == WM_COMMAND && lParam == 0) {
    g_log.push_back("command " + std::to_string(LOWORD(wParam)));
    // Command 2 closes the dialog with 2 as its result, which SoftKeysAndTapsDriveADialog then
    // expects from DialogBoxParam. Other commands are logged and leave the dialog open, so a
    // script can go on.
    if (LOWORD(wParam) == dlg::IDCANCEL || LOWORD(wParam) == 2) dlg::EndDialog(dialog, LOWORD(wParam));
    return 1;
  }
  if (message == WM_HOTKEY) {
    // WM_HOTKEY packs the modifiers into the low word of lParam and the virtual key into the high
    // word. Escape is key 27, so a press and its release give "hotkey 27 down" and "hotkey 27 up".
    const bool up = LOWORD(static_cast<uintptr_t>(lParam)) & MOD_KEYUP;
    g_log.push_back("hotkey " + std::to_string(HIWORD(static_cast<uintptr_t>(lParam))) + (up ? " up" : " down"));
    return 1;
  }
  return 0;
}

// Empties the queue and returns instead of waiting for more. Tests without a modal loop call it
// after injecting input or before taking a picture. PM_REMOVE matters: a message that stayed in
// the queue would be found again and the loop would not end.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Injects press and release together. The caller must let messages run afterwards, through Pump or
// the modal loop that called its script.
void Press(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}

void Tap(POINT at) {
  InjectStylus(StylusAction::Down, at);
  InjectStylus(StylusAction::Up, at);
}

// What a test compares about one bar button. Equality covers all four fields, so a test that does
// not care about the state has to zero it first, as AMenusItemsChooseTheResource does.
struct Button {
  int command = 0;
  std::u16string text;
  bool popup = false;
  uint8_t state = 0;
  friend bool operator==(const Button&, const Button&) = default;
};

// GoogleTest uses this to show a button when a comparison fails. The state is widened to int
// because a uint8_t would be printed as a character.
std::ostream& operator<<(std::ostream& out, const Button& b) {
  return out << b.command << " '" << plat::text::Utf16ToUtf8(b.text) << "' popup=" << b.popup
             << " state=" << int{b.state};
}

// Reads the button at a position, not by its command. The text is copied out of the pointer held
// in iString, so the result stays usable after the bar has gone. If the bar has no such button the
// command is -1, which no expected value contains, and the comparison fails readably.
Button ButtonAt(HWND bar, size_t index) {
  ctl::TBBUTTON b;
  if (!SendMessage(bar, ctl::TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&b))) return {-1, u"none"};
  return {b.idCommand, reinterpret_cast<const char16_t*>(b.iString), b.dwData != 0, b.fsState};
}

// Turns a menu into comparable text, calling itself for sub-menus. A plain item gives "Quit=2", a
// checked one "First=40*", a separator "-", and a sub-menu holding one item "Deeper { Inner=41 }".
std::vector<std::string> Items(ctl::HMENU menu) {
  std::vector<std::string> out;
  for (int i = 0; i < ctl::GetMenuItemCount(menu); ++i) {
    // Fresh and zeroed for each item, so an item that writes no text cannot show its
    // predecessor's. 128 units are enough to tell the 99-unit text in the copy test from one that
    // was cut later or not at all.
    char16_t text[128] = {};
    ctl::MENUITEMINFO info;
    info.fMask = ctl::MIIM_ID | ctl::MIIM_TYPE | ctl::MIIM_STATE | ctl::MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 128;
    ctl::GetMenuItemInfo(menu, static_cast<UINT>(i), true, &info);
    if (info.fType & ctl::MFT_SEPARATOR) {
      out.push_back("-");
    } else if (info.hSubMenu != nullptr) {
      std::string inner;
      for (const std::string& s : Items(info.hSubMenu)) inner += " " + s;
      out.push_back(plat::text::Utf16ToUtf8(text) + " {" + inner + " }");
    } else {
      out.push_back(plat::text::Utf16ToUtf8(text) + "=" + std::to_string(info.wID) +
                    ((info.fState & ctl::MFS_CHECKED) ? "*" : ""));
    }
  }
  return out;
}

// Gives each test registered resources, an empty log and a list of windows to clean up.
class MenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ctl::InitCommonControls());
    menu_bar_test::RegisterResources();
    g_log.clear();
  }
  // A test may have destroyed some windows itself, hence the IsWindow check. The clean-up also
  // matters to later tests: a dialog that took the Back key holds a slot in a table until it is
  // destroyed, and AFullBackKeyTableLeavesTheDialogAsItWas counts on starting with all slots free.
  void TearDown() override {
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
  }
  // Makes a modeless dialog without a parent that logs through LoggingProc, and notes it for
  // TearDown. Nothing runs its messages by itself, so the tests send them directly or call Pump.
  HWND Dialog(int id) {
    HWND w = dlg::CreateDialogParam(kModule, static_cast<uint32_t>(id), nullptr, &LoggingProc, 0);
    windows_.push_back(w);
    return w;
  }
  std::vector<HWND> windows_;
};

// Builds a popup menu of two items with empty texts. A plain item gets command 101 or 102 by its
// position; an item with a sub-menu holds one entry "Inside", numbered 500 or 501. The caller owns
// the menu, and destroying it takes the sub-menus along.
ctl::HMENU TwoItems(bool firstSub, bool secondSub) {
  ctl::HMENU menu = ctl::CreatePopupMenu();
  for (int i = 0; i < 2; ++i) {
    if (i == 0 ? firstSub : secondSub) {
      ctl::HMENU sub = ctl::CreatePopupMenu();
      ctl::AppendMenu(sub, ctl::MF_STRING, 500 + i, u"Inside");
      ctl::AppendMenu(menu, ctl::MF_POPUP, reinterpret_cast<uintptr_t>(sub), u"");
    } else {
      ctl::AppendMenu(menu, ctl::MF_STRING, 101 + i, u"");
    }
  }
  return menu;
}

// Items without text keep the texts of the resource the menu chose; an item with a sub-menu opens a copy.
TEST_F(MenuBar, AMenusItemsChooseTheResource) {
  struct Case {
    bool firstSub, secondSub;
    Button first, second;
  };
  // The menu gives no texts, so the labels expected here must come from the chosen resource, while
  // the commands 101 and 102 come from the menu. A button that opens a sub-menu has command 0.
  const Case cases[] = {
      {false, false, {101, u"Done"}, {102, u"Cancel"}},      // 4801
      {false, true, {101, u"Done"}, {0, u"Menu", true}},     // 4802
      {true, true, {0, u"Menu", true}, {0, u"Menu", true}},  // 4803
      {true, false, {0, u"Menu", true}, {102, u"Cancel"}},   // 4804
  };
  for (const char* device : {"pocketpc:240x320", "pocketpc:240x320,os=4.2", "smartphone:176x220,os=4.2"}) {
    // The profile lasts for one turn of the outer loop. The dialog is destroyed inside the inner
    // loop, so no window made under one device lives on under the next.
    ScopedProfile profile(ParseProfile(device).profile);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(device) + " " + std::to_string(c.firstSub) + std::to_string(c.secondSub));
      HWND dialog = Dialog(301);
      ctl::HMENU menu = TwoItems(c.firstSub, c.secondSub);
      SHMENUBARINFO d;
      d.hwndParent = dialog;
      d.dwFlags = MBF_FROM_MENU;
      // With MBF_FROM_MENU this field carries the menu's handle instead of the number of a toolbar
      // resource.
      d.nToolBarId = reinterpret_cast<uintptr_t>(menu);
      ASSERT_TRUE(CreateDialogMenuBar(&d));
      ASSERT_EQ(ctl::SHFindMenuBar(dialog), d.hwndMB);
      Button first = ButtonAt(d.hwndMB, 0), second = ButtonAt(d.hwndMB, 1);
      // The table above leaves the state at 0, and this test is about commands, texts and
      // sub-menus, so the real states are wiped before comparing.
      first.state = second.state = 0;
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(second, c.second);
      // Asks by command, which for a popup button is 0. With two sub-menus both buttons have
      // command 0 and the first one answers, so the expected value is the sub-menu at position 0
      // of the bar's own menu. A plain first button must answer null.
      const auto sub = reinterpret_cast<ctl::HMENU>(SendMessage(d.hwndMB, ctl::SHCMBM_GETSUBMENU, 0, c.first.command));
      EXPECT_EQ(sub,
                c.first.popup
                    ? ctl::GetSubMenu(reinterpret_cast<ctl::HMENU>(SendMessage(d.hwndMB, ctl::SHCMBM_GETMENU, 0, 0)), 0)
                    : nullptr);
      if (c.secondSub) {
        ctl::TBBUTTONINFO info;
        // TBIF_BYINDEX makes the 1 passed below a position. Asking by command would not do, since
        // in the {true, true} case both buttons share command 0. The sub-menu is found in lParam,
        // and "Inside=501" shows it belongs to the second item.
        info.dwMask = ctl::TBIF_BYINDEX | ctl::TBIF_LPARAM;
        ASSERT_EQ(SendMessage(d.hwndMB, ctl::TB_GETBUTTONINFO, 1, reinterpret_cast<LPARAM>(&info)), 1);
        EXPECT_EQ(Items(reinterpret_cast<ctl::HMENU>(info.lParam)), (std::vector<std::string>{"Inside=501"}));
      }
      ctl::DestroyMenu(menu);
      DestroyWindow(dialog);
    }
  }
}

TEST_F(MenuBar, CopyMenuItemsCopiesTextsCommandsChecksSeparatorsAndSubMenus) {
  ctl::HMENU source = ctl::LoadMenu(kModule, 302u);
  ASSERT_NE(source, nullptr);
  ctl::HMENU copy = ctl::CreatePopupMenu();
  // This item is missing from the expected list: the target is emptied before the copy, not
  // appended to.
  ctl::AppendMenu(copy, ctl::MF_STRING, 9, u"Old");
  const std::u16string longText(150, u'x');
  // Added at the end of the source sub-menu, so it comes after "Quit". Its 150 units arrive as 99,
  // which shows that the copy shortens long texts instead of failing or dropping the item.
  ctl::AppendMenu(ctl::GetSubMenu(source, 1), ctl::MF_STRING, 42, longText.c_str());
  CopyMenuItems(copy, ctl::GetSubMenu(source, 1));
  EXPECT_EQ(Items(copy), (std::vector<std::string>{"First=40*", "-", "Deeper { Inner=41 }", "Quit=2",
                                                   std::string(99, 'x') + "=42"}));
  // A copy, not the same sub-menu.
  EXPECT_NE(ctl::GetSubMenu(copy, 2), ctl::GetSubMenu(ctl::GetSubMenu(source, 1), 2));
  // Source and copy are destroyed separately, which works because the nested sub-menu was
  // duplicated too; a shared one would be destroyed twice.
  ctl::DestroyMenu(source);
  ctl::DestroyMenu(copy);
}

// The dialog's own buttons become the soft keys; a missing OK drops the caption's OK instead, else the key
// is blank and unusable. The dialog ends where the bar begins.
TEST_F(MenuBar, OkAndCancelBecomeTheSoftKeys) {
  struct Case {
    int dialog;
    bool captionOk;
    Button first, second;
    bool captionOkAfter;
  };
  // Dialog 300 has both buttons and lends their texts to the keys. Dialog 301 has neither: with
  // the caption's OK set the first key becomes "Done" and the caption loses its OK, without it the
  // key is blank. The missing Cancel gives a blank second key in both rows for 301.
  const Case cases[] = {
      {300, false, {1, u"Save", false, ctl::TBSTATE_ENABLED}, {2, u"Cancel", false, ctl::TBSTATE_ENABLED}, false},
      {301, true, {1, u"Done", false, ctl::TBSTATE_ENABLED}, {2, u"", false, ctl::TBSTATE_INDETERMINATE}, false},
      {301, false, {1, u"", false, ctl::TBSTATE_INDETERMINATE}, {2, u"", false, ctl::TBSTATE_INDETERMINATE}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    HWND dialog = Dialog(c.dialog);
    RECT work;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // Fills the work area first, so that the dialog would overlap the bar unless
    // CreateDialogMenuBar shortens it. The comparison of the two rectangles below depends on this.
    MoveWindow(dialog, work.left, work.top, work.right - work.left, work.bottom - work.top, true);
    // Has to come before the bar is made, because that call looks at the style to decide what the
    // first key becomes.
    if (c.captionOk) SetWindowLong(dialog, GWL_EXSTYLE, static_cast<LONG_PTR>(WS_EX_CAPTIONOKBTN));
    SHMENUBARINFO d;
    d.hwndParent = dialog;
    d.dwFlags = MBF_OK_CANCEL | ctl::SHCMBF_EMPTYBAR;
    ASSERT_TRUE(CreateDialogMenuBar(&d));
    EXPECT_EQ(ButtonAt(d.hwndMB, 0), c.first);
    EXPECT_EQ(ButtonAt(d.hwndMB, 1), c.second);
    EXPECT_EQ((GetWindowLong(dialog, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN) != 0, c.captionOkAfter);
    // Buttons that moved to the soft keys must be hidden, or the user would see them twice. Dialog
    // 301 has no such controls, so a null item is passed over.
    for (int id : {1, 2}) {
      if (HWND item = dlg::GetDlgItem(dialog, id)) {
        EXPECT_FALSE(IsWindowVisible(item)) << id;
      }
    }
    RECT r, bar;
    GetWindowRect(dialog, &r);
    GetWindowRect(d.hwndMB, &bar);
    // The dialog and the bar meet without gap or overlap, and the bar ends at the bottom of the
    // screen.
    EXPECT_EQ(r.bottom, bar.top);
    EXPECT_EQ(bar.bottom, plat::device::ScreenHeight());
    EXPECT_EQ(bar.bottom - bar.top, ctl::MenuBarHeight());
  }
}

// The Back key reaches the dialog as WM_HOTKEY and the focused edit as a backspace.
TEST_F(MenuBar, TheBackKeyComesThroughTheTableToTheDialogAndTheFocus) {
  HWND dialog = Dialog(301);
  SHMENUBARINFO d;
  d.hwndParent = dialog;
  d.dwFlags = MBF_OK_CANCEL | MBF_BACK_KEY;
  ASSERT_TRUE(CreateDialogMenuBar(&d));
  // The dialog's procedure is now the shared one; LoggingProc is still reached through the table
  // entry for this window, as the log below shows.
  EXPECT_EQ(GetWindowLongPtr(dialog, dlg::DWL_DLGPROC), reinterpret_cast<LONG_PTR>(&BackKeySubclassProc));
  HWND edit = dlg::GetDlgItem(dialog, 10);
  SetFocus(edit);
  // Puts the caret behind the fourth character. A single one is then deleted, leaving "abc",
  // although both a press and a release arrive: just one of the two may act as a backspace.
  SendMessage(edit, ctl::EM_SETSEL, 4, 4);
  Press(VK_ESCAPE);
  Pump();
  EXPECT_EQ(g_log, (std::vector<std::string>{"hotkey 27 down", "hotkey 27 up"}));
  EXPECT_EQ(GetWindowTextString(edit), u"abc");
  // Given back, Escape reaches the focus again (the edit takes no Escape: nothing is logged).
  SendMessage(d.hwndMB, ctl::SHCMBM_OVERRIDEKEY, kBackKey, MAKELPARAM(3, 0));
  g_log.clear();
  Press(VK_ESCAPE);
  Pump();
  EXPECT_TRUE(g_log.empty());
  // Taking it twice keeps one slot: the procedure does not call itself.
  d.dwFlags = MBF_OK_CANCEL | MBF_BACK_KEY;
  // Makes a second bar for a dialog whose procedure is already BackKeySubclassProc. If that were
  // stored as the original procedure, the command sent next would call it without end; instead the
  // command is logged once.
  ASSERT_TRUE(CreateDialogMenuBar(&d));
  SendMessage(dialog, WM_COMMAND, 7, 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"command 7"}));
}

TEST_F(MenuBar, AFullBackKeyTableLeavesTheDialogAsItWas) {
  // A bare template (no font, no controls) keeps a hundred dialogs quick to make.
  const std::vector<uint8_t> bare = {0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0};
  std::vector<HWND> dialogs;
  // Runs one turn more than there are slots. Each call must succeed, also the last, because a
  // dialog that finds no slot still gets its bar and merely goes without the Back key.
  for (size_t i = 0; i <= kBackKeySlots; ++i) {
    HWND dialog = dlg::CreateDialogIndirectParam(kModule, bare, nullptr, &LoggingProc, 0);
    windows_.push_back(dialog);
    SHMENUBARINFO d;
    d.hwndParent = dialog;
    d.dwFlags = MBF_BACK_KEY | ctl::SHCMBF_EMPTYBAR;
    ASSERT_TRUE(CreateDialogMenuBar(&d));
    dialogs.push_back(dialog);
  }
  const auto proc = [](HWND w) { return GetWindowLongPtr(w, dlg::DWL_DLGPROC); };
  const auto backKey = reinterpret_cast<LONG_PTR>(&BackKeySubclassProc);
  // Index kBackKeySlots - 1 is the last dialog that found a slot; the one after it keeps
  // LoggingProc.
  EXPECT_EQ(proc(dialogs[kBackKeySlots - 1]), backKey);
  EXPECT_EQ(proc(dialogs[kBackKeySlots]), reinterpret_cast<LONG_PTR>(&LoggingProc));
  // A destroyed dialog frees its slot (its own procedure heard WM_DESTROY through the table).
  DestroyWindow(dialogs[3]);
  HWND late = Dialog(301);
  SHMENUBARINFO d;
  d.hwndParent = late;
  d.dwFlags = MBF_BACK_KEY | ctl::SHCMBF_EMPTYBAR;
  ASSERT_TRUE(CreateDialogMenuBar(&d));
  EXPECT_EQ(proc(late), backKey);
  // Having the shared procedure is not enough: the reused slot must lead to this dialog's own
  // procedure and not to one left over from the destroyed dialog. The logged command proves it.
  SendMessage(late, WM_COMMAND, 5, 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"command 5"}));
}

TEST_F(MenuBar, ARecordOfAnotherSizeIsRetriedWithItsSizeFixed) {
  HWND dialog = Dialog(301);
  SHMENUBARINFO d;
  // A size the shell does not accept, so the direct call below fails and leaves no window.
  d.cbSize = 36;
  d.hwndParent = dialog;
  d.nToolBarId = kMenuBarPlain;
  EXPECT_FALSE(ctl::SHCreateMenuBar(&d));
  EXPECT_EQ(d.hwndMB, nullptr);
  ASSERT_TRUE(ShellCreateMenuBar(&d, false));
  // The retry used another size, yet the caller's record comes back with the 36 it had.
  EXPECT_EQ(d.cbSize, 36u);
  EXPECT_TRUE(IsWindow(d.hwndMB));
  SHMENUBARINFO missing;
  missing.hwndParent = dialog;
  // No bar resource answers to this number, so correcting the size cannot help and the call has to
  // fail with a null window.
  missing.nToolBarId = 4999;
  EXPECT_FALSE(ShellCreateMenuBar(&missing, true));
  EXPECT_EQ(missing.hwndMB, nullptr);
}

// On a Pocket PC before OS 5 both buttons get half of the bar less the icon width, again after a change.
TEST_F(MenuBar, EqualButtonsOnOlderShells) {
  for (const char* device : {"pocketpc:240x320,os=4.2", "pocketpc:240x320"}) {
    SCOPED_TRACE(device);
    ScopedProfile profile(ParseProfile(device).profile);
    // Expectations follow the version the active profile reports, not the text of the device name.
    const bool old = plat::device::OsVersionMajor() < 5;
    HWND dialog = Dialog(301);
    SHMENUBARINFO d;
    d.hwndParent = dialog;
    d.dwFlags = MBF_EQUAL_BUTTONS;
    d.nToolBarId = kMenuBarPlain;
    ASSERT_TRUE(CreateDialogMenuBar(&d));
    // Only the older shells need the bar's procedure replaced, since that is what sets the widths
    // again after a button changes. Newer ones must be left untouched.
    EXPECT_EQ(GetWindowLongPtr(d.hwndMB, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(&MenuBarSubclassProc), old);
    ctl::TBBUTTONINFO text;
    text.dwMask = ctl::TBIF_TEXT;
    // A longer label would normally widen its button. The cast is there because the field is a
    // pointer to writable text even when the text is only being set.
    text.pszText = const_cast<char16_t*>(u"A much longer label");
    SendMessage(d.hwndMB, ctl::TB_SETBUTTONINFO, 1, reinterpret_cast<LPARAM>(&text));
    // Five border widths and the icon come off the screen width before it is halved. With a 240
    // wide screen, a border of 1 and an icon of 32, for example, each button gets (240 - 5 - 32) /
    // 2 = 101.
    const int half =
        (GetSystemMetrics(SM_CXSCREEN) - 5 * GetSystemMetrics(SM_CXBORDER) - GetSystemMetrics(SM_CXICON)) / 2;
    for (WPARAM command : {1, 2}) {
      ctl::TBBUTTONINFO info;
      info.dwMask = ctl::TBIF_SIZE;
      // Here 1 and 2 are commands, as TBIF_BYINDEX is not set. The answer is the button's
      // position, or negative when no button has that command.
      ASSERT_GE(SendMessage(d.hwndMB, ctl::TB_GETBUTTONINFO, command, reinterpret_cast<LPARAM>(&info)), 0);
      EXPECT_EQ(info.cx, old ? half : 0) << command;
    }
  }
}

TEST_F(MenuBar, APageOfTheOwnSheetGetsNoEmptyBar) {
  HWND sheet = Dialog(301);
  // A child of the dialog, so it is destroyed with it and needs no entry in windows_.
  HWND page = CreateWindowEx(0, u"STATIC", u"", WS_CHILD, 0, 0, 10, 10, sheet, nullptr, nullptr, nullptr);
  SHMENUBARINFO d;
  d.hwndParent = page;
  d.dwFlags = ctl::SHCMBF_EMPTYBAR;
  EXPECT_TRUE(CreateDialogMenuBar(&d));
  // The first call succeeded because the parent was an ordinary dialog. This id marks it as the
  // own sheet, and the same request is now refused: the sheet has a bar already, and a page's
  // empty one would cover it.
  dlg::SetDlgCtrlID(sheet, static_cast<int>(dlg::kSheetWindowId));
  SHMENUBARINFO again;
  again.hwndParent = page;
  again.dwFlags = ctl::SHCMBF_EMPTYBAR;
  EXPECT_FALSE(CreateDialogMenuBar(&again));
  EXPECT_EQ(again.hwndMB, nullptr);
}

// A window that made room for an empty bar (as the player's for a file dialog's sheet) reaches down to the
// screen's bottom again once the bar goes, unless it was placed anew meanwhile.
TEST_F(MenuBar, AWindowGetsItsRoomBackWhenTheBarGoes) {
  const int screen = plat::device::ScreenHeight(), width = plat::device::ScreenWidth();
  // Where the window must end while the bar is there. A 320 high screen with a 26 high bar, for
  // example, gives 294.
  const int above = screen - ctl::MenuBarHeight();
  struct Case {
    const char* name;
    int movedBottom;  // 0: left as the bar made it
    int bottomAfter;
  };
  const Case cases[] = {{"left alone", 0, screen}, {"placed anew", 200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Covers the whole screen, so making the bar has to shorten it, and there is room to give back
    // later.
    HWND window = CreateWindowEx(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, screen, nullptr, nullptr,
                                 nullptr, nullptr);
    windows_.push_back(window);
    SHMENUBARINFO d;
    d.hwndParent = window;
    d.dwFlags = ctl::SHCMBF_EMPTYBAR;
    ASSERT_TRUE(CreateDialogMenuBar(&d));
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.bottom, above);
    // After this the bottom is at 200, no longer where the bar put it. The window therefore keeps
    // 200 when the bar goes, instead of being stretched to the screen's bottom.
    if (c.movedBottom) MoveWindow(window, 0, 0, width, c.movedBottom, true);
    // Destroys the bar alone. Its owner stays and must be resized as a consequence of the bar's
    // end.
    DestroyWindow(d.hwndMB);
    GetWindowRect(window, &r);
    EXPECT_EQ(r.bottom, c.bottomAfter);
  }
}

// ---- Through the real window layer ------------------------------------------------------------------

std::function<void(HWND)> g_script;

// A dialog the script failed to end ends after a while, so that the test fails instead of hanging.
HWND g_running = nullptr;
// Kept so that the test can stop the timer once its dialog has returned. Left running, it would
// close whatever dialog g_running names five seconds later, possibly that of the next case.
uintptr_t g_watchdog = 0;
// Stops its own timer first, since timers repeat. The result -5 is expected by no test, so a
// dialog closed this way shows up as a wrong result.
void Watchdog(HWND, UINT, uintptr_t id, uint32_t) {
  KillTimer(nullptr, id);
  if (IsWindow(g_running)) dlg::EndDialog(g_running, -5);
}

// Timer callback that runs the waiting script once. The timer is set before the modal call and
// fires inside that call's message loop, when the active window is the new dialog or sheet; code
// after the modal call would run too late to drive it.
void RunScript(HWND, UINT, uintptr_t id, uint32_t) {
  KillTimer(nullptr, id);
  g_running = GetActiveWindow();
  g_watchdog = SetTimer(nullptr, 0, 5000, &Watchdog);
  // Takes the script out of the global before running it, so that a lambda holding references to a
  // test's locals is not left behind when the test returns.
  const auto script = std::move(g_script);
  g_script = nullptr;
  if (script) script(GetActiveWindow());
}

// Makes the bar while the dialog is being initialised, so the soft keys exist before RunScript
// presses them. Each opening of a menu is logged as "popup"; everything else goes on to
// LoggingProc, which also ends the dialog.
intptr_t MenuDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ctl::HMENU menu = ctl::LoadMenu(kModule, 302u);
    SHMENUBARINFO d;
    d.hwndParent = dialog;
    d.dwFlags = MBF_FROM_MENU;
    d.nToolBarId = reinterpret_cast<uintptr_t>(menu);
    d.hInstRes = kModule;
    CreateDialogMenuBar(&d);
    // Can go at once because the bar works with copies; the tests below open the right key's menu
    // long after this.
    ctl::DestroyMenu(menu);
    return 1;
  }
  if (message == WM_INITMENUPOPUP) g_log.push_back("popup");
  return LoggingProc(dialog, message, wParam, lParam);
}

// The bar's keys: the left one "Go" (command 1), the right one "More" opening its menu.
POINT KeyCentre(HWND dialog, int key) {
  RECT bar;
  GetWindowRect(ctl::SHFindMenuBar(dialog), &bar);
  // Each key takes half of the bar, so the centres are at a quarter and three quarters. On a bar
  // 240 wide starting at 0, key 0 gives 60 and key 1 gives 180.
  return {bar.left + (bar.right - bar.left) * (2 * key + 1) / 4, (bar.top + bar.bottom) / 2};
}

TEST_F(MenuBar, SoftKeysAndTapsDriveADialog) {
  struct Case {
    std::vector<std::string> steps;
    std::vector<std::string> log;
  };
  // Every case ends through the menu's last item, "Quit" (command 2).
  const std::vector<std::string> quit = {"F2", "up", "ret"};
  // Takes the steps by value and appends the closing ones. "up" in a freshly opened menu goes to
  // the last item, so the ending does not depend on how many items the menu has.
  auto then = [&](std::vector<std::string> steps) {
    steps.insert(steps.end(), quit.begin(), quit.end());
    return steps;
  };
  const Case cases[] = {
      {then({"F1"}), {"command 1", "popup", "command 2"}},
      {then({"tap0"}), {"command 1", "popup", "command 2"}},
      // The menu opens on the right key; down and return choose its first item.
      {then({"F2", "down", "ret"}), {"popup", "command 40", "popup", "command 2"}},
      {then({"tap1", "down", "ret"}), {"popup", "command 40", "popup", "command 2"}},
      // The soft key again closes the menu without a command.
      {then({"F2", "F2"}), {"popup", "popup", "command 2"}},
      // A tap that leaves the key before it lifts does nothing.
      {then({"slide"}), {"popup", "command 2"}},
  };
  for (const Case& c : cases) {
    g_log.clear();
    // Captures the case by reference, which holds because the script runs within DialogBoxParam,
    // in the same turn of the loop. It pumps nothing itself; the dialog's and the menu's own loops
    // handle the input.
    g_script = [&](HWND dialog) {
      for (const std::string& step : c.steps) {
        if (step == "F1" || step == "F2") {
          Press(step == "F1" ? VK_F1 : VK_F2);
        } else if (step == "up" || step == "down" || step == "ret") {
          Press(step == "up" ? VK_UP : step == "down" ? VK_DOWN : VK_RETURN);
        } else if (step == "slide") {
          // Presses on "Go" and lifts on "More". Neither may act: the first was left, and the
          // second was not where the press began.
          InjectStylus(StylusAction::Down, KeyCentre(dialog, 0));
          InjectStylus(StylusAction::Move, KeyCentre(dialog, 1));
          InjectStylus(StylusAction::Up, KeyCentre(dialog, 1));
        } else {
          Tap(KeyCentre(dialog, step == "tap0" ? 0 : 1));
        }
      }
    };
    SetTimer(nullptr, 0, 1, &RunScript);
    const intptr_t result = dlg::DialogBoxParam(kModule, 301u, nullptr, &MenuDialogProc, 0);
    KillTimer(nullptr, g_watchdog);
    // 2 comes from LoggingProc ending the dialog at "Quit". A script that got stuck gives the
    // watchdog's -5 instead.
    EXPECT_EQ(result, 2) << c.steps.front();
    EXPECT_EQ(g_log, c.log) << c.steps.front();
  }
}

// ---- The own property sheet on a Smartphone ---------------------------------------------------------

intptr_t PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  // At this message lParam points to the page's PROPSHEETPAGE. Its own lParam, the index set by
  // RunSheet, is stored in the window so that later notifications can be logged as "P0" or "P1".
  if (message == WM_INITDIALOG) {
    const auto* record = reinterpret_cast<const dlg::PROPSHEETPAGE*>(lParam);
    SetWindowLongPtr(page, dlg::DWL_USER, record->lParam);
    return 1;
  }
  if (message != WM_NOTIFY) return 0;
  const auto* notify = reinterpret_cast<const NMHDR*>(lParam);
  const std::string p = "P" + std::to_string(GetWindowLongPtr(page, dlg::DWL_USER)) + " ";
  if (notify->code == dlg::PSN_SETACTIVE) g_log.push_back(p + "setactive");
  if (notify->code == dlg::PSN_APPLY) g_log.push_back(p + "apply");
  if (notify->code == dlg::PSN_RESET) g_log.push_back(p + "reset");
  return 0;
}

// Runs a modal sheet with the script driving it and returns the sheet's result: 1 when confirmed,
// 2 when cancelled. Takes one or two pages, the size of the handle array; their templates are 310
// and 311. The soft keys are read into keys before the script runs, since the bar is gone once the
// sheet has closed.
intptr_t RunSheet(int pages, std::function<void(HWND)> script, std::vector<Button>* keys) {
  dlg::HPROPSHEETPAGE handles[2] = {};
  for (int i = 0; i < pages; ++i) {
    dlg::PROPSHEETPAGE page;
    page.hInstance = kModule;
    page.pszTemplate = static_cast<uint32_t>(310 + i);
    page.pfnDlgProc = &PageProc;
    page.lParam = i;
    handles[i] = dlg::CreatePropertyPage(&page);
  }
  dlg::PROPSHEETHEADER header;
  header.hInstance = kModule;
  header.nPages = static_cast<uint32_t>(pages);
  header.phpage = handles;
  // References to keys are fine because RunPropertySheet does not return before the sheet ends.
  g_script = [&, script](HWND sheet) {
    HWND bar = ctl::SHFindMenuBar(sheet);
    keys->assign({ButtonAt(bar, 0), ButtonAt(bar, 1)});
    script(sheet);
  };
  SetTimer(nullptr, 0, 1, &RunScript);
  const intptr_t result = dlg::RunPropertySheet(&header);
  KillTimer(nullptr, g_watchdog);
  return result;
}

TEST_F(MenuBar, TheSheetsSoftKeysOnASmartphone) {
  ScopedProfile profile(ParseProfile("smartphone:176x220").profile);
  std::vector<Button> keys;
  // Two pages: the right key lists them (the current one checked); the left key confirms.
  std::vector<std::string> checked;
  EXPECT_EQ(RunSheet(
                2,
                [&](HWND) {
                  // F2 opens the list of pages, the first Down marks page one, the second marks
                  // page two, and Return switches to it. F1 then confirms the sheet.
                  Press(VK_F2);
                  Press(VK_DOWN);
                  Press(VK_DOWN);
                  Press(VK_RETURN);
                  Press(VK_F1);
                },
                &keys),
            1);
  EXPECT_EQ(keys,
            (std::vector<Button>{{1, u"Done", false, ctl::TBSTATE_ENABLED}, {0, u"Menu", true, ctl::TBSTATE_ENABLED}}));
  // Both pages have been shown, so both are told to apply, the active one first.
  EXPECT_EQ(g_log, (std::vector<std::string>{"P0 setactive", "P1 setactive", "P1 apply", "P0 apply"}));
  // One page: no page menu, the right key cancels.
  g_log.clear();
  // With a single page F2 is Cancel, so the page hears a reset and no apply.
  EXPECT_EQ(RunSheet(
                1, [](HWND) { Press(VK_F2); }, &keys),
            2);
  EXPECT_EQ(keys, (std::vector<Button>{{1, u"Done", false, ctl::TBSTATE_ENABLED},
                                       {2, u"Cancel", false, ctl::TBSTATE_ENABLED}}));
  EXPECT_EQ(g_log, (std::vector<std::string>{"P0 setactive", "P0 reset"}));
}

// ---- Its picture ------------------------------------------------------------------------------------

TEST_F(MenuBar, ADialogWithItsSoftKeysLooksAsTheGoldenPicture) {
  // Fixes the screen's size and colour depth, since the stored picture can only match a screen of
  // the same format.
  plat::gdi::ConfigureScreen(240, 320, 16);
  HWND dialog = Dialog(300);
  RECT work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  MoveWindow(dialog, work.left, work.top, work.right - work.left, work.bottom - work.top, true);
  SHMENUBARINFO d;
  d.hwndParent = dialog;
  d.dwFlags = MBF_OK_CANCEL;
  ASSERT_TRUE(CreateDialogMenuBar(&d));
  // Lets the pending paint messages run; without it the picture could be taken before the dialog
  // and its bar are drawn.
  Pump();
  const plat::gdi::RgbImage image = ScreenImage();
  const std::string path = std::string(ORVANTO_FIXTURES) + "/dialogs/softkeys.png";
  std::string error;
  // Setting this variable to 1 rewrites the stored picture instead of checking it. The test then
  // counts as skipped, because comparing a picture with itself would prove nothing.
  const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(plat::gdi::WritePng(plat::text::Utf8ToUtf16(path), image, &error)) << error;
    GTEST_SKIP() << "golden picture written to " << path;
  }
  // A missing or unreadable picture fails here with the reader's message. Afterwards at most 40 of
  // the 240 * 320 = 76,800 pixels may differ.
  const auto expected = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(path), &error);
  ASSERT_TRUE(expected) << error;
  // Font rasterisers differ in a few edge pixels between machines.
  EXPECT_LE(plat::gdi::CountDifferentPixels(image, *expected, 8), 40u);
}

}  // namespace
}  // namespace orv::foundation_menu_bar_test
