// The Options sheet over the real main window and core: what happens after it closes (saving, the
// screen-switch rule, a library move that fails).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/options/option_model.h"
#include "app/options/options_resources.h"
#include "app/options/options_sheet.h"
#include "controls/dialog_script.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "foundation/settings_store.h"
#include "main_window_fixture.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"

namespace app_test {
namespace {

namespace dlg = plat::dialogs;
using orv::GetSettings;
using orv::Settings;

constexpr int32_t kToggleScreen = 10;

// The text the registry store holds for a settings value.
std::u16string Stored(const char16_t* name) {
  auto store = orv::MakeRegistrySettingsStore();
  orv::StoredValue value;
  if (!store->Query(orv::kSettingsKey, name, &value)) return u"<missing>";
  std::u16string text(value.data.size() / 2, u'\0');
  std::memcpy(text.data(), value.data.data(), text.size() * 2);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

int32_t StoredWord(const char16_t* name) {
  auto store = orv::MakeRegistrySettingsStore();
  orv::StoredValue value;
  int32_t word = -1;
  if (store->Query(orv::kSettingsKey, name, &value) && value.data.size() == 4) std::memcpy(&word, value.data.data(), 4);
  return word;
}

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
}

}  // namespace
}  // namespace app_test
