// The playlist screen over the real core's playlist (GetPlayerCore), opened as the player opens it:
// rows played by a tap, the row menu, the edit screen's reorder mode and left marks, and the header's
// chooser.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/playlist_screen/playlist_screen.h"
#include "app/playlist_screen/playlist_view.h"
#include "app/playlist_screen/playlist_view_internal.h"
#include "controls/list/uber_list.h"
#include "controls/uber_popup_menu.h"
#include "platform/controls/list_view.h"
#include "core/player_core.h"
#include "main_window_fixture.h"
#include "platform/controls/menu_bar.h"
#include "platform/dialogs/dialogs.h"
#include "playlist/playlist.h"

namespace app_playlist_screen_test {

namespace {

using namespace app_test;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;

// Runs one step a tick on the playlist screen that is up, until the steps run out.
std::deque<std::function<void(ui::HWND)>> g_steps;

// Timer callback that drives the screen from inside its own message loop. A tick that finds no
// active window, or one without the playlist list, does nothing and leaves the queue alone, so a
// step waits until the next screen is up. That is what lets one step close or switch a screen and
// the following step look at the result.
void RunStep(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::HWND dialog = ui::GetActiveWindow();
  if (!dialog || !dlg::GetDlgItem(dialog, orv::kPlaylistListId)) return;
  if (g_steps.empty()) {
    // The timer was set without a window, so the id handed to the callback is the only handle for
    // ending it.
    ui::KillTimer(nullptr, id);
    return;
  }
  // The step leaves the queue before it runs. If it opens a menu whose loop lets another tick in,
  // that tick cannot start the same step a second time.
  auto step = std::move(g_steps.front());
  g_steps.pop_front();
  step(dialog);
}

ui::HWND ListOf(ui::HWND dialog) { return dlg::GetDlgItem(dialog, orv::kPlaylistListId); }

// Reads the text of the menu bar's first button, which tells the tests which mode the screen is
// in. The zeroed buffer makes the result empty if nothing is written to it.
std::u16string LeftKey(ui::HWND dialog) {
  ui::HWND bar = ctl::SHFindMenuBar(dialog);
  char16_t text[64] = {};
  ctl::TBBUTTONINFO info;
  // TBIF_BYINDEX makes the 0 sent below a position; without it, 0 would be taken as a command id.
  info.dwMask = ctl::TBIF_TEXT | ctl::TBIF_BYINDEX;
  info.pszText = text;
  info.cchText = 64;
  ui::SendMessage(bar, ctl::TB_GETBUTTONINFO, 0, reinterpret_cast<ui::LPARAM>(&info));
  return text;
}

// Sends a full key press to the inner list that ViewOf holds, not to the outer window. Sending
// rather than posting means the key has been handled when this returns, so the caller can check
// the order of the entries at once.
void Key(ui::HWND dialog, ui::UINT vk) {
  ui::HWND inner = orv::ViewOf(ListOf(dialog))->list;
  ui::SendMessage(inner, ui::WM_KEYDOWN, vk, 1);
  // The top two bits mark the key as previously down and now released, as a real WM_KEYUP carries
  // them; the low 1 is the repeat count.
  ui::SendMessage(inner, ui::WM_KEYUP, vk, static_cast<ui::LPARAM>(0xC0000001u));
}

// Starts each test with the same four titled entries in the real core's playlist, so expected
// orders can be written as titles.
class AppPlaylistScreen : public AppMainWindow {
 protected:
  void SetUp() override {
    AppMainWindow::SetUp();
    // The core is looked up only after the base fixture's set-up has run, and the assertion guards
    // the pointer used in the next lines.
    core_ = orv::PeekPlayerCore();
    ASSERT_NE(core_, nullptr);
    playlist_ = core_->GetPlaylist();
    // The playlist belongs to the core, not to this fixture, so entries already in it are dropped
    // before the known ones go in.
    playlist_->Clear();
    for (const char16_t* title : {u"One", u"Two", u"Three", u"Four"}) {
      const std::u16string text = title;
      // Index -1 appends, which gives rows 0 to 3 the titles in the order listed.
      playlist_->Insert(kFixture, -1, &text, 1000);
    }
  }
  intptr_t Show(int32_t mode) {
    // The timer has to be set first: ShowPlaylistScreen returns only when the screen is closed,
    // and the steps run while it is waiting.
    ui::SetTimer(nullptr, 0, 20, &RunStep);
    return core_->ShowPlaylistScreen(nullptr, mode);
  }
  std::vector<std::u16string> Titles() {
    std::vector<std::u16string> out;
    for (int i = 0; i < playlist_->GetCount(); ++i) out.push_back(playlist_->GetEntryDisplayName(i));
    return out;
  }

  orv::PlayerCore* core_ = nullptr;
  orv::Playlist* playlist_ = nullptr;
};

// Mode 0 is the normal screen and 1 the edit screen. The recorded modes 0, 1, 0 show that OK on
// the edit screen leads back to the normal one, and that only the second OK ends Show.
TEST_F(AppPlaylistScreen, ATapPlaysTheRowAndEditListComesBackToTheNormalScreen) {
  std::vector<int32_t> modes;
  std::vector<std::u16string> leftKeys;
  // The steps capture locals by reference. That holds because they run inside Show, while this
  // function's frame is still alive.
  g_steps = {
      [&](ui::HWND dialog) {
        modes.push_back(orv::ViewOf(ListOf(dialog))->editMode);
        leftKeys.push_back(LeftKey(dialog));
        // Activation works on the selected row, so the row is selected first; row 2 is "Three".
        ui::SendMessage(ListOf(dialog), orv::WMU_PL_SELECT_ROW, 2, 1);
        ui::SendMessage(ListOf(dialog), orv::WMU_PL_NAVIGATE, 0, orv::PL_NAV_ACTIVATE);
        EXPECT_EQ(playlist_->GetCurrentIndex(), 2);
        EXPECT_TRUE(core_->IsPlaying());
        // Posted, not sent, so this step finishes before the screen changes under it.
        ui::PostMessage(dialog, ui::WM_COMMAND, orv::kCmdReorder, 0);
      },
      [&](ui::HWND dialog) {
        modes.push_back(orv::ViewOf(ListOf(dialog))->editMode);
        leftKeys.push_back(LeftKey(dialog));
        ui::PostMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
      },
      [&](ui::HWND dialog) {
        modes.push_back(orv::ViewOf(ListOf(dialog))->editMode);
        // This step records no key text, which is why three modes but only two key texts are
        // expected.
        ui::PostMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
      },
  };
  EXPECT_EQ(Show(0), 0);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(modes, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(leftKeys, (std::vector<std::u16string>{u"Edit List", u"Reorder"}));
  // The screen left the playlist's listeners.
  for (ui::HWND listener : playlist_->Listeners()) EXPECT_NE(ui::GetParent(listener), nullptr);
  // The first step started playback, which would otherwise go on after the test.
  core_->Stop(1);
}

// Mode 1 opens the edit screen directly. There the same command that opened it from the normal
// screen switches reorder mode on and off, and the left key's text tells which state holds.
TEST_F(AppPlaylistScreen, ReorderModeMovesTheFocusedEntryOnlyWhileTheKeyReadsSelect) {
  g_steps = {[&](ui::HWND dialog) {
    ui::HWND list = ListOf(dialog);
    ui::SendMessage(list, orv::WMU_PL_SELECT_ROW, 3, 1);
    Key(dialog, ui::VK_UP);  // not in reorder mode: only the selection moves
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"One", u"Two", u"Three", u"Four"}));

    // Sent, not posted, because the key's new text is read in the next line.
    ui::SendMessage(dialog, ui::WM_COMMAND, orv::kCmdReorder, 0);
    EXPECT_EQ(LeftKey(dialog), u"Select");
    // The earlier Up moved the selection off the last row, so row 3 is selected again.
    ui::SendMessage(list, orv::WMU_PL_SELECT_ROW, 3, 1);
    Key(dialog, ui::VK_DOWN);  // the last row goes nowhere
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"One", u"Two", u"Three", u"Four"}));
    // Two moves up take "Four" from row 3 to row 1, past "Three" and then "Two"; the entry stays
    // selected between the two keys.
    Key(dialog, ui::VK_UP);
    Key(dialog, ui::VK_UP);
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"One", u"Four", u"Two", u"Three"}));

    ui::SendMessage(dialog, ui::WM_COMMAND, orv::kCmdReorder, 0);
    EXPECT_EQ(LeftKey(dialog), u"Reorder");

    // A tap on a row's left mark offers "Remove from List" alone.
    orv::SetUberPopupMenuShownHook(
        [](ui::HWND menu, ctl::HMENU, void*) {
          // Home and Return take the first item, which is the removal only if no other item stands
          // before it. Both are posted so that the menu handles them after the hook has returned.
          ui::PostMessage(menu, ui::WM_KEYDOWN, ui::VK_HOME, 0);
          ui::PostMessage(menu, ui::WM_KEYDOWN, ui::VK_RETURN, 0);
        },
        nullptr);
    ctl::NMITEMACTIVATE tap;
    tap.hdr = {orv::ViewOf(list)->list, 1, ctl::LVN_ITEMACTIVATE};
    tap.iItem = 0;
    // The x position, 4, is what makes this a tap on the left mark and not on the row's text.
    tap.ptAction = {4, 10};
    // The call comes back after the menu has been answered, so the hook can be cleared and the
    // titles checked right away.
    ui::SendMessage(list, ui::WM_NOTIFY, 1, reinterpret_cast<ui::LPARAM>(&tap));
    orv::SetUberPopupMenuShownHook(nullptr, nullptr);
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"Four", u"Two", u"Three"}));
    ui::PostMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
  }};
  EXPECT_EQ(Show(1), 0);
  EXPECT_TRUE(g_steps.empty());
}

// Chooses "Remove from List" (the second item the arrow keys reach) in the row menu.
void ChooseRemove(ui::HWND menuWindow, ctl::HMENU, void*) {
  // Home lands on "Play", and Down passes over the separator to the removal. If the menu gains an
  // item between the two, this choice changes with it.
  ui::PostMessage(menuWindow, ui::WM_KEYDOWN, ui::VK_HOME, 0);
  ui::PostMessage(menuWindow, ui::WM_KEYDOWN, ui::VK_DOWN, 0);
  ui::PostMessage(menuWindow, ui::WM_KEYDOWN, ui::VK_RETURN, 0);
}

TEST_F(AppPlaylistScreen, TheRowMenuRemovesTheHeldRowAndTheChooserIgnoresStaleFileIds) {
  g_steps = {[&](ui::HWND dialog) {
    orv::SetUberPopupMenuShownHook(&ChooseRemove, nullptr);
    // Row 1 is "Two", so that title has to be missing afterwards. No row was selected first: the
    // row in the message decides.
    ui::SendMessage(ListOf(dialog), orv::WMU_PL_CONTEXT_MENU, 1, 0);
    orv::SetUberPopupMenuShownHook(nullptr, nullptr);
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"One", u"Three", u"Four"}));

    // A playlist file id past the end of the playlist files list (it shrank while the menu was open).
    ui::HWND header = dlg::GetDlgItem(dialog, 1070);
    // A file's menu id is the base plus its index in the playlist files list, so this stands for
    // index 999. Neither the entries nor the source may change.
    ui::SendMessage(header, ui::WM_COMMAND, orv::kPlaylistFileMenuBase + 999, 0);
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"One", u"Three", u"Four"}));
    EXPECT_EQ(playlist_->GetSource(), u"");
    ui::PostMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
  }};
  EXPECT_EQ(Show(0), 0);
  EXPECT_TRUE(g_steps.empty());
}

// Runs without the dialog: the list is the window the playlist itself reports, and ShowEntryMenu
// opens the menu the hook answers. Removing row 0 takes out "One".
TEST_F(AppPlaylistScreen, TheSkinsPlaylistListShowsTheRowsAndItsRowMenu) {
  ui::HWND list = playlist_->GetListWindow();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(orv::UberListGetItemCount(orv::ViewOf(list)->list), 4);
  orv::SetUberPopupMenuShownHook(&ChooseRemove, nullptr);
  core_->ShowEntryMenu(0);
  orv::SetUberPopupMenuShownHook(nullptr, nullptr);
  EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"Two", u"Three", u"Four"}));
}

}  // namespace

}  // namespace app_playlist_screen_test
