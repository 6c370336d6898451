// The skin's OPEN row through the real main window and core: a tap opens the Open dialog, the user goes
// to a folder, turns on Select Many, taps three check boxes and confirms; the playlist then holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../controls/dialog_script.h"
#include "app/button_actions.h"
#include "controls/file_dialogs.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "main_window_fixture.h"
#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "playlist/playlist.h"

namespace app_open_row_test {

namespace {

using namespace app_test;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
namespace fs = std::filesystem;

class AppOpenRow : public AppMainWindow {
 protected:
  // Taps the skin's OPEN row (the eject button of the built-in skin).
  void TapOpen() {
    orv::PlayerCore* core = orv::PeekPlayerCore();
    ASSERT_NE(core, nullptr);
    ui::RECT open{};
    ASSERT_TRUE(core->GetSkinView()->GetElementArea(u"OPEN", &open));
    const ui::LPARAM at = ui::MAKELPARAM((open.left + open.right) / 2, (open.top + open.bottom) / 2);
    ui::SendMessage(window_, ui::WM_LBUTTONDOWN, 1, at);
    ui::SendMessage(window_, ui::WM_LBUTTONUP, 0, at);
  }
};

// The steps start once a window holding control `id` is up (the tap's own gesture wait runs timers too).
std::vector<std::pair<uint32_t, std::function<void(ui::HWND)>>> g_pending;
int g_awaited = 0;
void StartWhenUp(int id, std::vector<std::pair<uint32_t, std::function<void(ui::HWND)>>> steps) {
  g_pending = std::move(steps);
  g_awaited = id;
  ui::SetTimer(nullptr, 0, 10, [](ui::HWND, ui::UINT, uintptr_t timer, uint32_t) {
    ui::HWND active = ui::GetActiveWindow();
    if (active == nullptr || dlg::GetDlgItem(active, g_awaited) == nullptr) return;
    ui::KillTimer(nullptr, timer);
    orv::testing::Script(std::move(g_pending));
  });
}

constexpr int kFolderCombo = 1067;

void TypeFolderAndConfirm(ui::HWND dialog, const std::string& folder) {
  dlg::SetDlgItemText(dialog, kFolderCombo, plat::text::Utf8ToUtf16(folder).c_str());
  ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
}

ui::HWND PageOf(ui::HWND sheet) { return dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId); }

// Taps the check box of each row named in `names`.
void TapCheckBoxes(ui::HWND list, const std::vector<std::u16string>& names) {
  const int count = static_cast<int>(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char16_t text[260] = {};
    ctl::LVITEM item;
    item.pszText = text;
    item.cchTextMax = 260;
    ui::SendMessage(list, ctl::LVM_GETITEMTEXT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&item));
    if (std::find(names.begin(), names.end(), text) == names.end()) continue;
    ui::RECT row{}, icon{};
    row.left = ctl::LVIR_BOUNDS;
    ui::SendMessage(list, ctl::LVM_GETITEMRECT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&row));
    icon.left = ctl::LVIR_ICON;
    ui::SendMessage(list, ctl::LVM_GETITEMRECT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&icon));
    // The box stands left of the file's icon.
    ui::POINT at{(row.left + icon.left) / 2, (row.top + row.bottom) / 2};
    ui::ClientToScreen(list, &at);
    ui::InjectStylus(ui::StylusAction::Down, at);
    ui::InjectStylus(ui::StylusAction::Up, at);
  }
}

TEST_F(AppOpenRow, TickedFilesBecomeThePlaylist) {
  const std::string music = home_ / "music";
  fs::create_directories(music);
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) std::ofstream(music + "/" + name) << "not audio";
  const std::u16string m = plat::text::Utf8ToUtf16(music);
  orv::GetSettings().useOpenFolder = 0;  // the row opens files, not the folder dialog
  bool shown = false;
  // The user's steps start once the dialog is up (the tap's own gesture wait runs timers too).
  static std::function<void()> start;
  start = [&] {
    orv::testing::Script({{5,
                         [&](ui::HWND sheet) {
                           ui::HWND page = PageOf(sheet);
                           ASSERT_NE(page, nullptr) << "the Open dialog is up";
                           shown = true;
                           dlg::SetDlgItemText(page, orv::IDC_FILEDLG_NAME, m.c_str());
                           ui::SendMessage(page, ui::WM_COMMAND, dlg::IDOK, 0);
                         }},
                        {5,
                         [](ui::HWND sheet) {
                           ui::SendMessage(PageOf(sheet), ui::WM_COMMAND, orv::IDM_FILEDLG_SELECTMANY, 0);
                         }},
                        {5,
                         [](ui::HWND sheet) {
                           TapCheckBoxes(dlg::GetDlgItem(PageOf(sheet), orv::IDC_FILEDLG_LIST),
                                         {u"a.mp3", u"c.mp3", u"d.mp3"});
                         }},
                        {20, [](ui::HWND sheet) { ui::SendMessage(PageOf(sheet), ui::WM_COMMAND, dlg::IDOK, 0); }}});
  };
  ui::SetTimer(nullptr, 0, 10, [](ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
    ui::HWND active = ui::GetActiveWindow();
    if (active == nullptr || PageOf(active) == nullptr) return;
    ui::KillTimer(nullptr, id);
    start();
  });

  orv::PlayerCore* core = orv::PeekPlayerCore();
  ASSERT_NE(core, nullptr);
  ASSERT_NO_FATAL_FAILURE(TapOpen());
  Pump([&] { return core->GetPlaylist()->GetCount() == 3; });
  EXPECT_TRUE(shown);
  ASSERT_EQ(core->GetPlaylist()->GetCount(), 3);
  EXPECT_EQ(core->GetEntryPath(0), m + u"/a.mp3");
  EXPECT_EQ(core->GetEntryPath(1), m + u"/c.mp3");
  EXPECT_EQ(core->GetEntryPath(2), m + u"/d.mp3");
}

// A typed folder that is not there is refused where it was typed: the list stays as it was.
TEST_F(AppOpenRow, AddFolderRefusesAFolderThatIsNotThereAndKeepsTheList) {
  orv::PlayerCore* core = orv::PeekPlayerCore();
  orv::Playlist& list = *core->GetPlaylist();
  list.Clear();
  for (const char16_t* title : {u"One", u"Two"}) {
    const std::u16string text = title;
    list.Insert(kFixture, -1, &text, 1000);
  }
  orv::GetSettings().useOpenFolder = 1;
  const std::string missing = home_ / "Music/NoSuchFolder/";
  ctl::ScriptedAnswerer answers;
  bool stayed = false, cancelled = false;
  StartWhenUp(kFolderCombo, {{5, [&](ui::HWND dialog) { TypeFolderAndConfirm(dialog, missing); }},
                             {5, [&](ui::HWND dialog) {
                                stayed = dlg::GetDlgItem(dialog, kFolderCombo) != nullptr;
                                ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
                                cancelled = true;
                              }}});
  ASSERT_NO_FATAL_FAILURE(TapOpen());
  Pump([&] { return cancelled; });
  ASSERT_TRUE(cancelled) << "the dialog never came up";
  EXPECT_TRUE(stayed) << "the dialog closed on a folder that is not there";
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(plat::text::Utf16ToUtf8(answers.Asked()[0].text), "The folder '" + missing + "' does not exist.");
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetEntryDisplayName(1), u"Two");
}

// A folder that replaces the list while stopped puts the entry Play would start from on the title line at
// once, shuffled or not, instead of the track the old list played last.
TEST_F(AppOpenRow, AFolderThatReplacesTheListShowsItsFirstEntryInTheTitle) {
  orv::PlayerCore* core = orv::PeekPlayerCore();
  orv::Playlist& list = *core->GetPlaylist();
  const std::string music = home_ / "added";
  fs::create_directories(music);
  fs::copy_file(ORVANTO_FIXTURES "/mp3/cbr128.mp3", music + "/first.mp3");
  orv::GetSettings().useOpenFolder = 1;
  for (const bool shuffle : {false, true}) {
    SCOPED_TRACE(shuffle ? "shuffled" : "in order");
    core->SetShuffle(false);
    list.Clear();
    for (const char16_t* title : {u"Old One", u"Old Two"}) {
      const std::u16string text = title;
      list.Insert(kFixture, -1, &text, 1000);
    }
    list.SetCurrent(0);
    core->Play(0);
    Pump([&] { return orv::DisplayTitleBuffer().find(u"1. Old") == 0; });
    ASSERT_EQ(orv::DisplayTitleBuffer().find(u"1. Old"), 0u) << plat::text::Utf16ToUtf8(orv::DisplayTitleBuffer());
    core->Stop(1);
    core->SetShuffle(shuffle);

    bool confirmed = false;
    StartWhenUp(kFolderCombo, {{5, [&](ui::HWND dialog) {
                                  TypeFolderAndConfirm(dialog, music);
                                  confirmed = true;
                                }}});
    ASSERT_NO_FATAL_FAILURE(TapOpen());
    Pump([&] { return confirmed && list.GetCount() == 1 && orv::DisplayTitleBuffer() == u"1. first.mp3"; });
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(plat::text::Utf16ToUtf8(orv::DisplayTitleBuffer()), "1. first.mp3");
    EXPECT_EQ(list.GetCurrentIndex(), 0);
    EXPECT_FALSE(core->IsPlaying());
  }
  core->SetShuffle(false);
}

}  // namespace

}  // namespace app_open_row_test
