// The Smartphone adaptation of a dialog's controls, through the real dialog manager: spinner lists in place
// of drop-down combo boxes, the track bar's focus frame, and list views that Up and Down can leave.
#include "foundation/dialog_adapt.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/dialog_init.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/listbox.h"
#include "platform/controls/updown.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace dialog_adapt_test {
void RegisterResources();
}

namespace foundation_dialog_adapt_test {

namespace {

using namespace plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;

constexpr char kModule[] = "adapttest";
constexpr int kList = 330, kEdit = 320, kTrack = 310;

// The dialog procedure and the timer callback are plain functions and cannot capture, so these
// globals carry data between them and the test. Set g_initFlags before Run, since it is read while
// the dialog is being created.
uint32_t g_initFlags = 0;
std::vector<int> g_adaptAnswers;
std::vector<std::pair<int, int>> g_commands;  // (id, code) of WM_COMMAND the dialog hears
std::function<void(HWND)> g_script;

// Runs inside the dialog's modal loop, as a timer callback. The timer has no window, so the dialog
// is found as the active window. EndDialog is reached even when an ASSERT leaves the script early,
// which keeps Run from hanging.
void RunScript(HWND, UINT, uintptr_t id, uint32_t) {
  // Must come first: the scripts pump messages, and a timer still running could start the script
  // again from within itself.
  KillTimer(nullptr, id);
  HWND dialog = GetActiveWindow();
  if (g_script) g_script(dialog);
  dlg::EndDialog(dialog, 1);
}

// Gives both combo boxes three entries with the first selected, and the list view one column and
// three rows. The tests rely on these counts when they check wrapping.
void Fill(HWND dialog) {
  for (int id : {300, 301}) {
    for (const char16_t* text : {u"Low", u"Medium", u"High"})
      dlg::SendDlgItemMessage(dialog, id, ctl::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    dlg::SendDlgItemMessage(dialog, id, ctl::CB_SETCURSEL, 0, 0);
  }
  HWND list = dlg::GetDlgItem(dialog, kList);
  ctl::LVCOLUMN column;
  column.mask = ctl::LVCF_WIDTH;
  column.cx = 100;
  SendMessage(list, ctl::LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  for (const char16_t* text : {u"one", u"two", u"three"}) {
    ctl::LVITEM item;
    item.mask = ctl::LVIF_TEXT;
    // An index past the end appends, so the rows keep the order one, two, three.
    item.iItem = 99;
    item.pszText = const_cast<char16_t*>(text);
    SendMessage(list, ctl::LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// The controls are filled before anything adapts them. ShellInitDialog may adapt them already,
// depending on the flags; the two calls after it record what is left to do and whether a repeat is
// harmless.
intptr_t Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      Fill(dialog);
      orv::SHINITDLGINFO info{orv::SHIDIM_FLAGS, dialog, g_initFlags};
      orv::ShellInitDialog(&info);
      g_adaptAnswers.push_back(orv::AdaptDialogControls(dialog, 0, nullptr, 0));
      g_adaptAnswers.push_back(orv::AdaptDialogControls(dialog, 0, nullptr, 0));
      orv::SubclassListNavigation(dlg::GetDlgItem(dialog, kList));
      return 1;
    }
    case WM_COMMAND: g_commands.emplace_back(LOWORD(wParam), HIWORD(wParam)); return 1;
    default: return 0;
  }
}

// Handles what is waiting as the dialog's own loop would.
void Pump(HWND dialog) {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!dlg::IsDialogMessage(dialog, &msg)) DispatchMessage(&msg);
  }
}

POINT Centre(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Starting from -1 makes the search include the first row. The answer is -1 when nothing is
// selected.
int Selected(HWND list) {
  return static_cast<int>(SendMessage(list, ctl::LVM_GETNEXTITEM, static_cast<WPARAM>(-1), ctl::LVNI_SELECTED));
}

class DialogAdapt : public ::testing::Test {
 protected:
  // The control classes and the dialog's resources have to be registered before a dialog can be
  // created from them. The flags set here are the default, and a test that needs others sets them
  // afterwards.
  void SetUp() override {
    ASSERT_TRUE(ctl::InitCommonControls());
    dialog_adapt_test::RegisterResources();
    g_adaptAnswers.clear();
    g_commands.clear();
    g_initFlags = orv::SHIDIF_SIZEDLGFULLSCREEN;
  }
  // The profile stays in force until the dialog has closed. The timer has to be set before
  // DialogBoxParam, which does not return until the script has run and ended the dialog.
  void Run(const char* device, std::function<void(HWND)> script) {
    plat::device::ScopedProfile profile(plat::device::ParseProfile(device).profile);
    // Comes after the profile, because the screen size is read from it.
    plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 24);
    g_script = std::move(script);
    SetTimer(nullptr, 0, 1, &RunScript);
    // 1 is the result RunScript passes to EndDialog, so any other answer means the dialog failed
    // to open or was closed some other way.
    EXPECT_EQ(dlg::DialogBoxParam(kModule, 200, nullptr, &Proc, 0), 1);
    g_script = nullptr;
  }
};

TEST_F(DialogAdapt, ComboBoxesBecomeSpinnerListsOnceAndOnlyOnASmartphone) {
  struct Case {
    const char* device;
    uint32_t initFlags;
    std::vector<int> answers;  // two AdaptDialogControls after the initialisation
    bool spinners;
  };
  // With adaptation held back during initialisation, the first explicit call answers 2 and the
  // second 0. When the initialisation has done the work, both answer 0. A Pocket PC answers 1 each
  // time and its combo boxes stay as they were.
  const Case cases[] = {
      {"smartphone:176x220", orv::SHIDIF_SIZEDLGFULLSCREEN | orv::SHIDF_NO_ADAPT, {2, 0}, true},
      {"smartphone:176x220", orv::SHIDIF_SIZEDLGFULLSCREEN, {0, 0}, true},  // the initialisation adapted them
      {"pocketpc:240x320", orv::SHIDIF_SIZEDLGFULLSCREEN, {1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + std::string(c.initFlags & orv::SHIDF_NO_ADAPT ? " no adapt" : ""));
    // Each run appends two answers, so those of the previous case have to go first.
    g_adaptAnswers.clear();
    g_initFlags = c.initFlags;
    Run(c.device, [&](HWND dialog) {
      for (int id : {300, 301}) {
        HWND combo = dlg::GetDlgItem(dialog, id);
        HWND list = dlg::GetDlgItem(dialog, id + orv::kSpinnerListOffset);
        HWND arrows = dlg::GetDlgItem(dialog, id + orv::kSpinnerArrowsOffset);
        ASSERT_EQ(list != nullptr, c.spinners);
        ASSERT_EQ(arrows != nullptr, c.spinners);
        if (!c.spinners) {
          EXPECT_NE(GetWindowLongPtr(combo, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&orv::ComboSubclassProc));
          // Without spinners the list and arrows are null, and the checks below would have no
          // windows to measure.
          continue;
        }
        // Stacked combo box, list, arrows; the arrows' buddy is the list; they share the combo's row.
        EXPECT_EQ(GetWindow(combo, GW_HWNDNEXT), list);
        EXPECT_EQ(GetWindow(list, GW_HWNDNEXT), arrows);
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(arrows, ctl::UDM_GETBUDDY, 0, 0)), list);
        RECT cr, lr, ar;
        GetWindowRect(combo, &cr);
        GetWindowRect(list, &lr);
        GetWindowRect(arrows, &ar);
        EXPECT_EQ(lr.left, cr.left);
        // The list and the arrows together cover the combo box exactly: the list starts at its
        // left edge, the arrows end at its right one, and they meet without a gap.
        EXPECT_EQ(lr.right, ar.left);
        EXPECT_EQ(ar.right, cr.right);
        EXPECT_LT(ar.right - ar.left, (cr.right - cr.left) / 2);
        // Only the combo's text shows: a tap on the arrows reaches them, a tap on the text the combo box.
        EXPECT_EQ(WindowFromPoint(Centre(arrows)), arrows);
        // Box 301 has an edit child that lies over the text, so the tap lands on the edit; 300 has
        // none and gets the tap itself.
        EXPECT_EQ(WindowFromPoint({cr.left + 5, (cr.top + cr.bottom) / 2}),
                  id == 301 ? GetWindow(combo, GW_CHILD) : combo);
        const bool tabStop = GetWindowLong(combo, GWL_STYLE) & WS_TABSTOP;
        EXPECT_EQ(tabStop, id == 301);  // with an edit the combo keeps its stop
        if (id == 301) {
          RECT er;
          GetWindowRect(GetWindow(combo, GW_CHILD), &er);
          // The edit reaches over where the drop button was, up to the arrows (less the combo's border).
          EXPECT_LE(er.right, ar.left);
          // Together with the line above, this leaves the edit at most one border's width short of
          // the arrows.
          EXPECT_GE(er.right, ar.left - GetSystemMetrics(SM_CXBORDER));
        }
        EXPECT_EQ(SendMessage(list, ctl::LB_GETCOUNT, 0, 0), 3);
      }
      // The track bar's focus procedure goes with the same adaptation, so it must be there in
      // exactly the cases that have spinners.
      EXPECT_EQ(GetWindowLongPtr(dlg::GetDlgItem(dialog, kTrack), GWL_WNDPROC) ==
                    reinterpret_cast<LONG_PTR>(&orv::TrackbarFocusProc),
                c.spinners);
    });
    EXPECT_EQ(g_adaptAnswers, c.answers);
  }
}

TEST_F(DialogAdapt, SpinnerStepsTheComboBoxAndFollowsItsEnabledState) {
  g_initFlags = orv::SHIDIF_SIZEDLGFULLSCREEN;
  Run("smartphone:176x220", [](HWND dialog) {
    HWND combo = dlg::GetDlgItem(dialog, 300);
    HWND list = dlg::GetDlgItem(dialog, 300 + orv::kSpinnerListOffset);
    HWND arrows = dlg::GetDlgItem(dialog, 300 + orv::kSpinnerArrowsOffset);
    // Drops what the dialog heard while it was being set up, so that only the taps are counted.
    g_commands.clear();
    // The right arrow steps to the next entry; the left one from the first wraps to the last.
    RECT ar;
    GetWindowRect(arrows, &ar);
    const int y = (ar.top + ar.bottom) / 2;
    // From entry 0 the right arrow goes to 1, the left one back to 0, and the left one again wraps
    // to 2. Each tap is 3 pixels in from the edge of its half and is handled before the next one.
    for (POINT at : {POINT{ar.right - 3, y}, POINT{ar.left + 3, y}, POINT{ar.left + 3, y}}) {
      InjectStylus(StylusAction::Down, at);
      InjectStylus(StylusAction::Up, at);
      Pump(dialog);
    }
    EXPECT_EQ(SendMessage(combo, ctl::CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessage(list, ctl::LB_GETCURSEL, 0, 0), 2);
    const std::pair<int, int> change{300, ctl::CBN_SELCHANGE};
    // The dialog hears the combo box's own id and notification, once for each tap, so its code
    // need not know about the spinner.
    EXPECT_EQ(g_commands, (std::vector<std::pair<int, int>>{change, change, change}));

    // The list's text is the combo box's.
    char16_t text[16] = {};
    EXPECT_EQ(SendMessage(list, ctl::LB_GETTEXTLEN, 1, 0), 6);
    SendMessage(list, ctl::LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"Medium");

    // Only the combo box is switched; the list and arrows have to follow it both ways.
    EnableWindow(combo, false);
    EXPECT_FALSE(IsWindowEnabled(list));
    EXPECT_FALSE(IsWindowEnabled(arrows));
    EnableWindow(combo, true);
    EXPECT_TRUE(IsWindowEnabled(list));
    EXPECT_TRUE(IsWindowEnabled(arrows));
  });
}

TEST_F(DialogAdapt, UpAndDownLeaveTheListViewOnTheFirstPressOnly) {
  Run("smartphone:176x220", [](HWND dialog) {
    HWND list = dlg::GetDlgItem(dialog, kList);
    // Selects the row and gives it the item focus, then moves the keyboard focus to the list. An
    // ASSERT in here leaves only the lambda.
    auto focusOn = [&](int item) {
      ctl::LVITEM state;
      state.stateMask = ctl::LVIS_SELECTED | ctl::LVIS_FOCUSED;
      state.state = state.stateMask;
      SendMessage(list, ctl::LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
      // With a nonzero last argument, WM_NEXTDLGCTL takes the window handle to focus instead of a
      // direction.
      SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), 1);
      Pump(dialog);
      ASSERT_EQ(GetFocus(), list);
    };
    // The list has to claim its keys, or the dialog manager would use them for its own navigation
    // before the list saw them.
    EXPECT_EQ(SendMessage(list, WM_GETDLGCODE, VK_UP, 0), DLGC_WANTALLKEYS);
    EXPECT_EQ(SendMessage(list, WM_GETDLGCODE, VK_RETURN, 0), DLGC_WANTALLKEYS);

    // Up on the first item: the last is selected and the focus goes back to the edit.
    focusOn(0);
    // No release follows, so the key still counts as held when the next part presses it again.
    InjectKey(VK_UP, true);
    Pump(dialog);
    EXPECT_EQ(Selected(list), 2);
    EXPECT_EQ(GetFocus(), dlg::GetDlgItem(dialog, kEdit));
    // Held down, the key repeats: the list keeps the focus.
    focusOn(0);
    // A second press without a release is what a held key sends. The focus stays, so holding Up
    // does not run on through the dialog's other controls.
    InjectKey(VK_UP, true);
    Pump(dialog);
    EXPECT_EQ(GetFocus(), list);
    // Releases the key, so that the next part starts with no key held.
    InjectKey(VK_UP, false);
    Pump(dialog);

    // Down on the last item: the first is selected and the focus moves on to OK.
    focusOn(2);
    InjectKey(VK_DOWN, true);
    InjectKey(VK_DOWN, false);
    Pump(dialog);
    EXPECT_EQ(Selected(list), 0);
    EXPECT_EQ(GetFocus(), dlg::GetDlgItem(dialog, dlg::IDOK));
  });
}

TEST_F(DialogAdapt, TrackBarShowsItsFocusFrameOnOlderShells) {
  for (const char* device : {"smartphone:176x220,os=4", "smartphone:176x220,os=5"}) {
    SCOPED_TRACE(device);
    Run(device, [&](HWND dialog) {
      HWND track = dlg::GetDlgItem(dialog, kTrack);
      RECT r;
      GetWindowRect(track, &r);
      // Looks at one screen pixel, just left of the track bar at half its height. The frame is
      // drawn outside the control's own window, so it has to be read from the screen.
      auto frameShown = [&] {
        auto surface = plat::gdi::ScreenSurface();
        // Held while the pixel is read, since the surface is shared.
        std::lock_guard lock(surface->mutex);
        return plat::gdi::ReadColor(*surface, r.left - 1, (r.top + r.bottom) / 2) ==
               plat::gdi::GetSysColor(plat::gdi::COLOR_HIGHLIGHT);
      };
      // Lets the first painting finish, so that the pixel shows the effect of the focus change
      // alone.
      Pump(dialog);
      SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(track), 1);
      Pump(dialog);
      // The frame is expected for os=4 and not for os=5; the test tells them apart by the last
      // character of the profile.
      EXPECT_EQ(frameShown(), std::string(device).ends_with("4"));
      SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(dlg::GetDlgItem(dialog, kEdit)), 1);
      Pump(dialog);
      // When the focus leaves, the frame has to be wiped from the dialog around the control, not
      // just left undrawn.
      EXPECT_FALSE(frameShown());
    });
  }
}

}  // namespace

}  // namespace foundation_dialog_adapt_test
