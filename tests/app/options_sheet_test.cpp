// The Options sheet over the real main window and core: what happens after it closes (saving, the
// screen-switch rule, a library move that fails).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/library_move_progress.h"
#include "app/options/option_model.h"
#include "app/options/options_resources.h"
#include "app/options/options_sheet.h"
#include "controls/dialog_script.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "library/library_database.h"
#include "platform/controls/controls.h"
#include "platform/controls/progress.h"
#include "platform/ui/input.h"
#include "platform/ui/system.h"
#include "playlist/color_scheme.h"
#include "main_window_fixture.h"
#include "stored_settings.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"

namespace app_test::app_options_sheet_test {
namespace {

namespace dlg = plat::dialogs;
namespace ctl = plat::controls;
using orv::GetSettings;
using orv::Settings;

constexpr int32_t kToggleScreen = 10;

class OptionsSheet : public AppMainWindow {
 protected:
  // Runs the sheet; `during` acts as the pages would before OK (or Cancel when `cancel`).
  void RunSheet(const std::function<void()>& during, bool cancel = false) {
    orv::testing::Script({{10, [&, cancel](ui::HWND sheet) {
                             during();
                             ui::SendMessage(sheet, ui::WM_COMMAND, cancel ? dlg::IDCANCEL : dlg::IDOK, 0);
                           }}});
    orv::ShowOptionsDialog(window_);
    orv::testing::Pump();
  }
};

TEST_F(OptionsSheet, MappingTheFirstScreenSwitchTurnsOffUndimAndRemovingTheLastTurnsItOn) {
  Settings& s = GetSettings();
  for (size_t i = 0; i < s.buttonCommands.size(); ++i) s.SetButtonCommand(static_cast<int>(i), 0);
  s.unDimOnButtonPress = 1;
  RunSheet([&] { s.SetButtonCommand(0, kToggleScreen); });
  EXPECT_EQ(s.unDimOnButtonPress, 0);
  EXPECT_EQ(StoredWord(u"unDimOnButtonPress"), 0);
  RunSheet([&] { s.SetButtonCommand(0, 0); });
  EXPECT_EQ(s.unDimOnButtonPress, 1);
  EXPECT_EQ(StoredWord(u"unDimOnButtonPress"), 1);
  // The user's own choice in the same run stays.
  s.unDimOnButtonPress = 0;
  RunSheet([&] {
    s.SetButtonCommand(0, kToggleScreen);
    s.unDimOnButtonPress = 1;
  });
  EXPECT_EQ(s.unDimOnButtonPress, 1);
}

TEST_F(OptionsSheet, EveryRunSavesEvenACancelledOneAndTheMainWindowComesBack) {
  Settings& s = GetSettings();
  s.scrollTitle = s.scrollTitle ? 0 : 1;
  const int32_t changed = s.scrollTitle;
  RunSheet([] {}, true);
  EXPECT_EQ(StoredWord(u"scrollTitle"), changed);
  EXPECT_EQ(ui::GetActiveWindow(), window_);
  RunSheet([] {});
  EXPECT_EQ(ui::GetActiveWindow(), window_);
  // Also after another page was brought up: the last one, as its tab does.
  RunSheet([] {
    const auto last = static_cast<ui::WPARAM>(dlg::kFirstPageCommand + orv::OptionsSheetPages().size() - 1);
    ui::SendMessage(ui::GetActiveWindow(), ui::WM_COMMAND, last, 0);
  });
  EXPECT_EQ(ui::GetActiveWindow(), window_);
}

TEST_F(OptionsSheet, TheQuickReleaseKeyFlagActsWhenTheSheetCloses) {
  Settings& s = GetSettings();
  for (const int32_t flags : {s.buttonFlags | 1, s.buttonFlags & ~1, s.buttonFlags | 1}) {
    RunSheet([&] { s.buttonFlags = flags; });
    EXPECT_EQ(orv::App().quickReleaseKeys, (flags & 1) != 0) << flags;
  }
}

TEST_F(OptionsSheet, ANewPlaylistTextSizeLaysTheSkinOutAgain) {
  orv::PlayerCore* core = orv::PeekPlayerCore();
  ASSERT_NE(core, nullptr);
  ui::RECT area{};
  ASSERT_TRUE(core->GetSkinView()->GetElementArea(u"PLAYLISTLIST", &area));
  auto listSize = [&] {
    ui::RECT client{};
    ui::HWND list = core->GetPlaylist()->GetListWindow();
    if (list) ui::GetClientRect(list, &client);
    return std::make_pair(client.right, client.bottom);
  };
  const auto placed = std::make_pair(area.right - area.left, area.bottom - area.top);
  ASSERT_EQ(listSize(), placed);
  // Moved aside, the list window comes back into the skin's area only when the text size changed.
  auto moveAside = [&] {
    ui::SetWindowPos(core->GetPlaylist()->GetListWindow(), nullptr, 0, 0, 10, 10,
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  };
  Settings& s = GetSettings();
  moveAside();
  RunSheet([] {});
  EXPECT_EQ(listSize(), std::make_pair(10, 10));
  const int32_t size = s.playlistFontSize == -9 ? -12 : -9;
  RunSheet([&] { s.playlistFontSize = size; });
  EXPECT_EQ(listSize(), placed);
  EXPECT_EQ(orv::GetPlaylistColorScheme().fontSize, -size);
}

TEST_F(OptionsSheet, AFailedLibraryMoveKeepsTheOldPlaceInTheRegistryToo) {
  orv::PlayerCore* core = orv::PeekPlayerCore();
  ASSERT_NE(core, nullptr);
  Settings& s = GetSettings();
  const std::u16string before = s.metadataLocation;
  const std::u16string database = core->GetLibraryDatabaseFile();
  plat::controls::ScriptedAnswerer boxes;
  RunSheet([&] {
    const std::u16string nowhere = u"/nonexistent-orvanto-folder/library";
    std::copy(nowhere.begin(), nowhere.end(), s.metadataLocation);
    s.metadataLocation[nowhere.size()] = 0;
  });
  EXPECT_EQ(std::u16string(s.metadataLocation), before);
  EXPECT_EQ(Stored(u"metadataLocation"), before);
  EXPECT_EQ(core->GetLibraryDatabaseFile(), database);
  ASSERT_EQ(boxes.Asked().size(), 1u);
  const std::u16string text = boxes.Asked()[0].text;
  EXPECT_TRUE(text == orv::OptionsString(orv::kStrLibraryNotMoved) || text == orv::OptionsString(orv::kStrLibraryBusy))
      << plat::text::Utf16ToUtf8(text);
  // The progress window and the wait cursor went with the failed move.
  EXPECT_EQ(ui::FindWindow(ctl::WC_STATIC, orv::OptionsString(orv::kStrMovingLibrary).c_str()), nullptr);
  EXPECT_EQ(ui::WaitCursorCount(), 0);
}

// A library of its own at `path` with `rows` rows, closed again.
void MakeLibraryAt(const std::u16string& path, int rows) {
  orv::LibraryDatabase* other = orv::LibraryDatabase::Create(nullptr, nullptr);
  other->Start(path);
  other->Reopen();
  other->Lock();
  for (int i = 0; i < rows; ++i)
    other->Database()->Exec("insert into media (source, valid) values (hex(randomblob(8)), 1);");
  other->Unlock();
  other->Shutdown(false);
  other->Release();
}

int CountRows(orv::LibraryDatabase* library) {
  int rows = -1;
  library->Lock();
  library->Database()->Exec(
      "select count(*) from media;",
      [](void* out, int, char** values, char**) {
        *static_cast<int*>(out) = std::stoi(values[0]);
        return 0;
      },
      &rows);
  library->Unlock();
  return rows;
}

// Answers the move's questions as scripted, noting what the screen showed while each was asked.
class MoveAnswerer final : public ctl::ScriptedAnswerer {
 public:
  explicit MoveAnswerer(std::initializer_list<int> answers) : ScriptedAnswerer(answers) {}
  int Answer(const ctl::MessageBoxRequest& request) override {
    ui::HWND progress = ui::FindWindow(ctl::WC_STATIC, orv::OptionsString(orv::kStrMovingLibrary).c_str());
    shownWhileAsked.push_back(progress != nullptr && ui::IsWindowVisible(progress));
    waitCursorWhileAsked.push_back(ui::WaitCursorCount() > 0);
    offUiThread.push_back(std::this_thread::get_id() != uiThread_);
    return ScriptedAnswerer::Answer(request);
  }
  std::vector<bool> shownWhileAsked, waitCursorWhileAsked, offUiThread;

 private:
  std::thread::id uiThread_ = std::this_thread::get_id();
};

class OptionsLibraryMove : public OptionsSheet {
 protected:
  void SetUp() override {
    OptionsSheet::SetUp();
    core_ = orv::PeekPlayerCore();
    ASSERT_NE(core_, nullptr);
    target_ = home_ / "card";
    std::filesystem::create_directories(target_);
  }
  void MoveFromSheet() {
    RunSheet([&] {
      const std::u16string folder = plat::text::Utf8ToUtf16(target_);
      orv::Settings& s = GetSettings();
      std::copy(folder.begin(), folder.end(), s.metadataLocation);
      s.metadataLocation[folder.size()] = 0;
    });
  }
  orv::LibraryDatabase* Library() { return orv::LibraryObjectOf(core_->Library()); }
  bool ProgressWindowExists() {
    return ui::FindWindow(ctl::WC_STATIC, orv::OptionsString(orv::kStrMovingLibrary).c_str()) != nullptr;
  }

  orv::PlayerCore* core_ = nullptr;
  std::string target_;
};

TEST_F(OptionsLibraryMove, TheSheetMovesTheLibraryUnderTheProgressWindowAndTakesItDownAfter) {
  const std::string old = home_ / "metadata.db";
  ASSERT_TRUE(std::filesystem::exists(old));
  MoveAnswerer boxes({});
  MoveFromSheet();
  EXPECT_TRUE(boxes.Asked().empty());
  EXPECT_TRUE(std::filesystem::exists(target_ + "/metadata.db"));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_EQ(Library()->Path(), plat::text::Utf8ToUtf16(target_ + "/metadata.db"));
  EXPECT_EQ(Stored(u"metadataLocation"), plat::text::Utf8ToUtf16(target_));
  EXPECT_FALSE(ProgressWindowExists());
  EXPECT_EQ(ui::WaitCursorCount(), 0);
}

// A library at the new place: the questions come up in an unowned, topmost box on a thread of their own
// while the progress window and the wait cursor show.
TEST_F(OptionsLibraryMove, TheQuestionsDecideWhichLibraryIsUsedAndWhetherTheOldOneGoes) {
  const std::u16string caption = orv::OptionsString(2);
  const struct {
    const char* name;
    std::initializer_list<int> answers;
    size_t asked;
    bool usesFound;   // the library found there is in use afterwards, else the current one
    bool oldRemains;  // the old library file
  } cases[] = {
      {"use it, delete the old one", {ctl::IDYES, ctl::IDYES}, 2, true, false},
      {"use it, keep the old one", {ctl::IDYES, ctl::IDNO}, 2, true, true},
      {"overwrite it with the current one", {ctl::IDNO}, 1, false, false},
  };
  int foundRows = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++foundRows;
    const std::string old = home_ / "metadata.db";
    // Each case starts with the library back in the data folder and another one at the new place.
    if (Library()->Path() != plat::text::Utf8ToUtf16(old)) {
      ctl::ScriptedAnswerer none;
      const std::string back = target_;
      target_ = home_.path();
      MoveFromSheet();
      target_ = back;
    }
    ASSERT_EQ(Library()->Path(), plat::text::Utf8ToUtf16(old));
    std::filesystem::remove(target_ + "/metadata.db");
    const int currentRows = CountRows(Library());
    ASSERT_NE(currentRows, foundRows);
    MakeLibraryAt(plat::text::Utf8ToUtf16(target_ + "/metadata.db"), foundRows);

    MoveAnswerer boxes(c.answers);
    MoveFromSheet();
    const auto asked = boxes.Asked();
    ASSERT_EQ(asked.size(), c.asked);
    EXPECT_EQ(asked[0].text, orv::OptionsString(orv::kStrUseLibraryFound));
    if (c.asked > 1) {
      EXPECT_EQ(asked[1].text, orv::OptionsString(orv::kStrDeleteCurrentLibrary));
    }
    for (size_t i = 0; i < asked.size(); ++i) {
      EXPECT_EQ(asked[i].owner, nullptr);
      EXPECT_EQ(asked[i].caption, caption);
      EXPECT_EQ(asked[i].flags, ctl::MB_YESNO | ctl::MB_SETFOREGROUND | ctl::MB_TOPMOST);
      EXPECT_TRUE(boxes.shownWhileAsked[i]);
      EXPECT_TRUE(boxes.waitCursorWhileAsked[i]);
      EXPECT_TRUE(boxes.offUiThread[i]);
    }
    EXPECT_EQ(Library()->Path(), plat::text::Utf8ToUtf16(target_ + "/metadata.db"));
    EXPECT_EQ(CountRows(Library()), c.usesFound ? foundRows : currentRows);
    EXPECT_EQ(std::filesystem::exists(old), c.oldRemains);
    EXPECT_FALSE(ProgressWindowExists());
    EXPECT_EQ(ui::WaitCursorCount(), 0);
    if (c.oldRemains) std::filesystem::remove(old);
  }
}

// The window is three quarters of the screen wide and two captions tall, centred over its owner at a
// quarter of the free height; a percentage after it is gone is ignored.
TEST_F(OptionsLibraryMove, TheWindowSitsCentredOverItsOwnerAndLateProgressIsIgnored) {
  ui::HWND progress = orv::CreateLibraryMoveProgressWindow(window_);
  ASSERT_NE(progress, nullptr);
  ui::RECT own{}, owner{};
  ui::GetWindowRect(progress, &own);
  ui::GetClientRect(window_, &owner);
  const int width = ui::GetSystemMetrics(ui::SM_CXSCREEN) * 75 / 100;
  const int height = 2 * ui::GetSystemMetrics(ui::SM_CYCAPTION);
  EXPECT_EQ(own.right - own.left, width);
  EXPECT_EQ(own.bottom - own.top, height);
  EXPECT_EQ(own.left, (owner.right - width) / 2);
  EXPECT_EQ(own.top, (owner.bottom - height) / 2 / 2);
  EXPECT_TRUE(ui::IsWindowVisible(progress));
  ui::HWND bar = plat::dialogs::GetDlgItem(progress, 1);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(orv::LibraryMoveProgress(80, progress), 0);
  EXPECT_EQ(ui::SendMessage(bar, ctl::PBM_GETPOS, 0, 0), 80);
  ui::DestroyWindow(progress);
  EXPECT_EQ(orv::LibraryMoveProgress(100, progress), 0);
  // Codes that are no question are answered 0 without a box.
  ctl::ScriptedAnswerer boxes;
  EXPECT_EQ(orv::LibraryMoveProgress(-3, nullptr), 0);
  EXPECT_TRUE(boxes.Asked().empty());
}

}  // namespace
}  // namespace app_test::app_options_sheet_test
