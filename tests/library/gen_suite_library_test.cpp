// The general plug-ins over the real core and library: gen_suite.so loaded from the program folder gets
// the library through HOSTMSG_GET_LIBRARY, follows its events, keeps its art worker's group index item
// open while a scan and a move run, and lets go of everything at shutdown. The tag helper and the lyrics
// viewer offer their items in the playlist's entry menu for the row, a rating chosen there lands in the
// row's library record, and "Rating Increment" steps the playing item's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "../core/real_core_window.h"
#include "core/module_host.h"
#include "core/module_registry.h"
#include "core/player_core.h"
#include "folder_scan.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "metadata/media_item.h"
#include "platform/controls/menus.h"
#include "platform/modules/modules.h"
#include "platform/text/utf.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/tag_ids.h"
#include "support/lyrics_mp3.h"
#include "support/menu_texts.h"
#include "test_paths.h"

namespace orv::testing::library_gen_suite_library_test {
namespace {

namespace fs = std::filesystem;

int32_t KeepHere(int32_t, void*) { return 0; }

// The process's core (GetPlayerCore), whose host messages the plug-ins call, over its own data folder;
// its program folder is the test's, beside gen_suite.so.
class GenSuiteLibrary : public ::testing::Test {
 protected:
  GenSuiteLibrary() {
    fs::create_directories(main->home / "music");
    for (const char* name : {"tagged.mp3", "cbr128.mp3"})
      fs::copy_file(std::string(ORVANTO_FIXTURES "/mp3/") + name, main->home / ("music/" + std::string(name)));
    environment.factory = factory.get();
    SetPlayerCoreEnvironment(&environment);
    core = GetPlayerCore();
    if (core) {
      core->Start();
      tool::WaitForLibrary(*core);
    }
  }
  ~GenSuiteLibrary() override {
    main.reset();
    SetPlayerCoreEnvironment(nullptr);
  }

  std::unique_ptr<CoreFactory> factory = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment;
  std::unique_ptr<RealCoreWindow> main = std::make_unique<RealCoreWindow>(u"OrvGenSuiteLibraryTest");
  PlayerCore* core = nullptr;

  // The items the plug-ins add to the entry menu of a row.
  std::vector<std::u16string> EntryMenu(std::int32_t row) {
    plat::controls::HMENU menu = plat::controls::CreatePopupMenu();
    EXPECT_EQ(core->ExtendMenu(menu, 1, false, row), -1);
    const std::vector<std::u16string> texts = MenuItemTexts(menu);
    plat::controls::DestroyMenu(menu);
    return texts;
  }
  std::int32_t StoredRating(const std::u16string& path) {
    LibraryDatabase* library = LibraryObjectOf(core->Library());
    ComPtr<MemoryMediaItem> row(CreateMemoryMediaItem());
    if (!library || library->LoadItem(path.c_str(), row.get()) != S_OK) return -1;
    std::int32_t rating = 0;
    return row->GetInt(TAG_RATING, &rating) >= 0 ? rating : 0;
  }
  GenModule* Record(std::u16string_view description) {
    for (GenModule* record : core->modules().Registry()->GenModules())
      if (record->description == description) return record;
    return nullptr;
  }
  GenModule* TagHelper() { return Record(u"Media Tag Helper Plugin"); }
};

// The host's menu-text buffer is counted in bytes: a text longer than half of it is cut to fit.
TEST_F(GenSuiteLibrary, MenuTextsFitTheHostsBufferInBytes) {
  ASSERT_NE(core, nullptr);
  struct Case {
    const char16_t* record;
    std::u16string text;
  } cases[] = {{u"Quillora Media Browser", u"Browse for content"}, {u"Media Tag Helper Plugin", u"Rating Increment"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(c.record));
    GenModule* module = Record(c.record);
    ASSERT_NE(module, nullptr);
    std::int32_t command = -1;
    for (std::int32_t id = kFirstPluginCommand; id < kFirstPluginCommand + 40 && command < 0; ++id) {
      char16_t text[64] = {};
      if (module->notify(EVT_MENU_TEXT, &id, 4, text, sizeof text) == 0 && text == c.text) command = id;
    }
    ASSERT_GE(command, kFirstPluginCommand);
    for (std::uint32_t bytes : {12u, 13u}) {  // room for five characters and the terminator
      char16_t buffer[32];
      std::fill(std::begin(buffer), std::end(buffer), u'#');
      ASSERT_EQ(module->notify(EVT_MENU_TEXT, &command, 4, buffer, bytes), 0);
      EXPECT_EQ(std::u16string(buffer), c.text.substr(0, 5)) << bytes;
      EXPECT_EQ(buffer[6], u'#') << bytes;
    }
    char16_t none = u'#';
    EXPECT_EQ(module->notify(EVT_MENU_TEXT, &command, 4, &none, 1), -1);
    EXPECT_EQ(none, u'#');
  }
}

TEST_F(GenSuiteLibrary, ThePlugInFollowsTheRealLibraryAndLetsGoAtShutdown) {
  ASSERT_NE(core, nullptr);
  bool loaded = false;
  for (GenModule* record : core->modules().Registry()->GenModules()) {
    const std::u16string file =
        plat::modules::GetModuleFileName(static_cast<plat::modules::Module>(record->hDllInstance));
    loaded |= file.ends_with(u"/gen_suite.so") && std::u16string(record->description) == u"Quillora Media Browser";
  }
  ASSERT_TRUE(loaded);
  EXPECT_NE(plat::ui::FindWindow(u"OrvantoBrowser", nullptr), nullptr);

  LibraryDatabase* library = LibraryObjectOf(core->Library());
  ASSERT_NE(library, nullptr);
  // The browser's caches follow the library's changes; nothing of the core listens to these two.
  EXPECT_TRUE(library->HasSubscribers(EVT_LIBRARY_SOURCES_INVALIDATED, 0));
  EXPECT_TRUE(library->HasSubscribers(EVT_LIBRARY_ANALYZED, 0));

  // A scan and a move while the art worker holds the group index item.
  const tool::ScanCounts counts = tool::ScanFolders(*core, {main->home.u("music")});
  EXPECT_EQ(counts.stored, 2);
  fs::create_directories(main->home / "moved");
  EXPECT_EQ(library->MoveDatabase(main->home.u("moved/metadata.db"), &KeepHere, nullptr), 1);
  LibraryStatus status;
  ASSERT_EQ(library->GetStatus(&status), S_OK);
  EXPECT_EQ(status.isOpen, 1u);
  EXPECT_EQ(status.hasFailed, 0u);

  // Quit unsubscribes, joins the worker and releases the library it held.
  library->AddRef();
  main.reset();  // the player's shutdown
  EXPECT_FALSE(library->HasSubscribers(EVT_LIBRARY_SOURCES_INVALIDATED, 0));
  EXPECT_EQ(library->Release(), 0u);
}

TEST_F(GenSuiteLibrary, TheEntryMenuRatesTheRowAndOffersLyricsWhereThereAreAny) {
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(testsupport::WriteLyricsMp3(ORVANTO_FIXTURES "/mp3/cbr128.mp3", main->home / "music/sung.mp3", "Sung",
                                          "la|la\r\n\r\n\r\nlo"));
  ASSERT_EQ(tool::ScanFolders(*core, {main->home.u("music")}).stored, 3);
  const std::u16string tagged = main->home.u("music/tagged.mp3"), sung = main->home.u("music/sung.mp3");
  Playlist& list = *core->GetPlaylist();
  list.Insert(tagged.c_str(), -1, nullptr, -2);
  list.Insert(sung.c_str(), -1, nullptr, -2);

  EXPECT_EQ(EntryMenu(0), (std::vector<std::u16string>{u"Media Properties", u"Rating..."}));
  EXPECT_EQ(EntryMenu(1), (std::vector<std::u16string>{u"Media Properties", u"Rating...", u"View Lyrics"}));

  // "*****" on the second row: taken by the helper (nothing left for the menu's owner), stored as 99.
  EntryMenu(1);
  plat::controls::HMENU menu = plat::controls::CreatePopupMenu();
  EXPECT_EQ(core->ExtendMenu(menu, 1, true, 4405), 0);
  EXPECT_EQ(StoredRating(sung), 99);
  EXPECT_EQ(StoredRating(tagged), 0);
  // "Not Rated" stores 0.
  EntryMenu(1);
  EXPECT_EQ(core->ExtendMenu(menu, 1, true, 4400), 0);
  EXPECT_EQ(StoredRating(sung), 0);
  plat::controls::DestroyMenu(menu);
}

TEST_F(GenSuiteLibrary, RatingIncrementStepsThePlayingItem) {
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(tool::ScanFolders(*core, {main->home.u("music")}).stored, 2);
  const std::u16string path = main->home.u("music/tagged.mp3");
  Playlist& list = *core->GetPlaylist();
  list.Insert(path.c_str(), -1, nullptr, -2);
  list.SetCurrent(0);
  std::u16string name = list.GetEntryDisplayName(0);
  core->SwitchCurrentItem(&path, &name);
  GenModule* helper = TagHelper();
  ASSERT_NE(helper, nullptr);
  // The command the helper registered is the one whose menu text it answers.
  std::int32_t command = -1;
  for (std::int32_t id = kFirstPluginCommand; id < kFirstPluginCommand + 40 && command < 0; ++id) {
    char16_t text[64] = {};
    if (helper->notify(EVT_MENU_TEXT, &id, 4, text, 64) == 0 && std::u16string(text) == u"Rating Increment")
      command = id;
  }
  ASSERT_GE(command, kFirstPluginCommand);
  for (std::int32_t expected : {1, 25, 50, 75, 99, 0}) {
    helper->notify(EVT_COMMAND, &command, 4, nullptr, 0);
    std::int32_t rating = -1;
    ASSERT_GE(core->CurrentItem()->GetInt(TAG_RATING, &rating), 0);
    EXPECT_EQ(rating, expected);
  }
}

}  // namespace
}  // namespace orv::testing::library_gen_suite_library_test
