// The tag helper and the lyrics viewer of gen_suite.so over the real core and library: the playlist's
// entry menu offers their items for the row, a rating chosen there lands in the row's library record,
// and "Rating Increment" steps the playing item's.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../core/real_core_window.h"
#include "core/module_host.h"
#include "core/module_registry.h"
#include "core/player_core.h"
#include "folder_scan.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "metadata/media_item.h"
#include "platform/controls/menus.h"
#include "platform/text/utf.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/tag_ids.h"
#include "support/lyrics_mp3.h"

namespace orv::testing {
namespace {

namespace fs = std::filesystem;
namespace menus = plat::controls;

class TagHelperLibrary : public ::testing::Test {
 protected:
  // The music files are in place before the core starts, and the environment is set before
  // GetPlayerCore is called. A constructor cannot use ASSERT, so a missing core is left as null
  // and each test checks it first.
  TagHelperLibrary() {
    fs::create_directories(main->home / "music");
    fs::copy_file(ORVANTO_FIXTURES "/mp3/tagged.mp3", main->home / "music/tagged.mp3");
    testsupport::WriteLyricsMp3(ORVANTO_FIXTURES "/mp3/cbr128.mp3", main->home / "music/sung.mp3", "Sung",
                                "la|la\r\n\r\n\r\nlo");
    environment.factory = factory.get();
    SetPlayerCoreEnvironment(&environment);
    core = GetPlayerCore();
    if (core) {
      core->Start();
      tool::WaitForLibrary(*core);
    }
  }
  // The window goes first, while the environment is still set. The environment is then cleared
  // because it is a member of this fixture and must not be reached after it.
  ~TagHelperLibrary() override {
    main.reset();
    SetPlayerCoreEnvironment(nullptr);
  }

  // The items the plug-ins add to the entry menu of a row.
  std::vector<std::u16string> EntryMenu(std::int32_t row, menus::HMENU* kept = nullptr) {
    menus::HMENU menu = menus::CreatePopupMenu();
    // With false as third argument the last one is a row and the plug-ins add their items; with
    // true, as in the test below, it is a command id to carry out.
    EXPECT_EQ(core->ExtendMenu(menu, 1, false, row), -1);
    std::vector<std::u16string> texts;
    for (int i = 0; i < menus::GetMenuItemCount(menu); ++i) {
      char16_t text[64] = {};
      menus::MENUITEMINFO info;
      info.fMask = menus::MIIM_TYPE;
      info.dwTypeData = text;
      info.cch = 64;
      // The true asks by position, not by command id, so the texts come back in menu order.
      menus::GetMenuItemInfo(menu, static_cast<unsigned>(i), true, &info);
      texts.push_back(text);
    }
    if (kept)
      *kept = menu;
    else
      menus::DestroyMenu(menu);
    return texts;
  }

  // Loads the row from the library, not from the playlist. The result is -1 if there is no library
  // or the path is not in it, and 0 both for a stored 0 and for a row without a rating.
  std::int32_t StoredRating(const std::u16string& path) {
    LibraryDatabase* library = LibraryObjectOf(core->Library());
    ComPtr<MemoryMediaItem> row(CreateMemoryMediaItem());
    if (!library || library->LoadItem(path.c_str(), row.get()) != S_OK) return -1;
    std::int32_t rating = 0;
    return row->GetInt(TAG_RATING, &rating) >= 0 ? rating : 0;
  }

  // Finds the plug-in by its exact description; null if it was not loaded.
  GenModule* TagHelper() {
    for (GenModule* record : core->modules().Registry()->GenModules())
      if (std::u16string(record->description) == u"Media Tag Helper Plugin") return record;
    return nullptr;
  }

  std::unique_ptr<CoreFactory> factory = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment;
  std::unique_ptr<RealCoreWindow> main = std::make_unique<RealCoreWindow>(u"OrvTagHelperLibraryTest");
  PlayerCore* core = nullptr;
};

TEST_F(TagHelperLibrary, TheEntryMenuRatesTheRowAndOffersLyricsWhereThereAreAny) {
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(tool::ScanFolders(*core, {main->home.u("music")}).stored, 2);
  const std::u16string tagged = main->home.u("music/tagged.mp3"), sung = main->home.u("music/sung.mp3");
  Playlist& list = *core->GetPlaylist();
  list.Insert(tagged.c_str(), -1, nullptr, -2);
  list.Insert(sung.c_str(), -1, nullptr, -2);

  EXPECT_EQ(EntryMenu(0), (std::vector<std::u16string>{u"Media Properties", u"Rating..."}));
  EXPECT_EQ(EntryMenu(1), (std::vector<std::u16string>{u"Media Properties", u"Rating...", u"View Lyrics"}));

  // "*****" on the second row: taken by the helper (nothing left for the menu's owner), stored as 99.
  EntryMenu(1);
  menus::HMENU menu = menus::CreatePopupMenu();
  // This call names no row: the rating goes to the one whose entry menu was built last, which is
  // why EntryMenu(1) runs just before. The result 0 means taken, against -1 while building.
  EXPECT_EQ(core->ExtendMenu(menu, 1, true, 4405), 0);
  EXPECT_EQ(StoredRating(sung), 99);
  EXPECT_EQ(StoredRating(tagged), 0);
  // The stars now show it; "Not Rated" stores 0.
  menus::HMENU built = nullptr;
  EntryMenu(1, &built);
  menus::MENUITEMINFO state;
  state.fMask = menus::MIIM_STATE;
  // Position 1 is "Rating...", whose submenu holds the stars. Inside it the item is found by its
  // command id, hence the false.
  ASSERT_TRUE(menus::GetMenuItemInfo(menus::GetSubMenu(built, 1), 4405, false, &state));
  EXPECT_TRUE(state.fState & menus::MF_CHECKED);
  menus::DestroyMenu(built);
  // The last menu built was again that of row 1, so this choice applies to the same file.
  EXPECT_EQ(core->ExtendMenu(menu, 1, true, 4400), 0);
  EXPECT_EQ(StoredRating(sung), 0);
  menus::DestroyMenu(menu);
}

TEST_F(TagHelperLibrary, RatingIncrementStepsThePlayingItem) {
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(tool::ScanFolders(*core, {main->home.u("music")}).stored, 2);
  const std::u16string path = main->home.u("music/tagged.mp3");
  Playlist& list = *core->GetPlaylist();
  list.Insert(path.c_str(), -1, nullptr, -2);
  list.SetCurrent(0);
  std::u16string name = list.GetEntryDisplayName(0);
  // The increment acts on the playing item, so selecting the row is followed by making it the
  // core's current item.
  core->SwitchCurrentItem(&path, &name);
  GenModule* helper = TagHelper();
  ASSERT_NE(helper, nullptr);
  // The command the helper registered is the one whose menu text it answers.
  std::int32_t command = -1;
  // Command ids are handed out at run time, so the first 40 plug-in ids are tried until the helper
  // answers one with the expected text. The id travels by address, with its size of 4.
  for (std::int32_t id = kFirstPluginCommand; id < kFirstPluginCommand + 40 && command < 0; ++id) {
    char16_t text[64] = {};
    if (helper->notify(EVT_MENU_TEXT, &id, 4, text, 64) == 0 && std::u16string(text) == u"Rating Increment")
      command = id;
  }
  ASSERT_GE(command, kFirstPluginCommand);
  // The item starts unrated. Six presses climb through the five steps and then wrap from 99 to 0.
  for (std::int32_t expected : {1, 25, 50, 75, 99, 0}) {
    helper->notify(EVT_COMMAND, &command, 4, nullptr, 0);
    // Starting from -1 keeps a value that was not written from passing as the final 0.
    std::int32_t rating = -1;
    ASSERT_GE(core->CurrentItem()->GetInt(TAG_RATING, &rating), 0);
    EXPECT_EQ(rating, expected);
  }
}

}  // namespace
}  // namespace orv::testing
