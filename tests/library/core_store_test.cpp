// The player core as the program has it (GetPlayerCore) over the real library in a scratch data
// folder: the current file's row is stored from its tags, a finished play counts in that row and
// survives the file being read again, and a playlist of library files turns into database items.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../core/message_pump.h"
#include "../core/real_core_window.h"
#include "core/media_item_ref.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "metadata/media_collection.h"
#include "platform/text/utf.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "test_paths.h"

namespace orv::testing::library_core_store_test {
namespace {

namespace fs = std::filesystem;
constexpr TagId TAG_PLAY_COUNT = 0x80021771;

int32_t IntOf(MediaItem& item, TagId tag, int32_t instance = 0) {
  int32_t value = -999;
  return ItemGetInt(item, tag, instance, &value) ? value : -999;
}

std::u16string TextOf(MediaItem& item, TagId tag) {
  std::u16string text;
  return ItemGetString(item, tag, 0, &text) ? text : u"<none>";
}

bool IsDatabaseItem(MediaItem* item) {
  void* database = nullptr;
  if (Failed(item->QueryInterface(kIID_DatabaseMediaItem, &database)) || !database) return false;
  static_cast<Unknown*>(database)->Release();
  return true;
}

// The song titles the core shows (player event 6), as a plug-in's handler hears them.
std::vector<std::u16string> g_shownTitles;
int32_t HearTitles(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t* outSize) {
  if (code & HOSTREQ_PROBE) return 0;
  if (code == HOSTREQ_STATUS_CHANGING && in && inSize == 4 && *static_cast<uint32_t*>(in) == 6 && out && outSize &&
      *outSize == sizeof(const char16_t*)) {
    const char16_t* text = nullptr;
    std::memcpy(&text, out, sizeof text);
    if (text) g_shownTitles.emplace_back(text);
  }
  return kHandlerNotHandled;
}

class CoreStore : public ::testing::Test {
 protected:
  CoreStore() { SetPlayerCoreEnvironment(&environment); }
  ~CoreStore() override {
    main.reset();
    SetPlayerCoreEnvironment(nullptr);
  }

  std::u16string Copy(const char* fixture, const std::string& name) {
    const std::string path = main->home / name;
    fs::copy_file(std::string(ORVANTO_FIXTURES "/") + fixture, path, fs::copy_options::overwrite_existing);
    return plat::text::Utf8ToUtf16(path);
  }

  std::unique_ptr<CoreFactory> factory = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment = [this] {
    CoreEnvironment e;
    e.factory = factory.get();
    return e;
  }();
  std::unique_ptr<RealCoreWindow> main = std::make_unique<RealCoreWindow>(u"OrvCoreStoreTest");
};

TEST_F(CoreStore, TheCurrentItemAndItsPlaysLiveInTheLibrary) {
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  LibraryDatabase* library = LibraryObjectOf(core->Library());
  ASSERT_NE(library, nullptr);
  const std::u16string path = Copy("mp3/tagged.mp3", "song.mp3");

  Playlist& list = *core->GetPlaylist();
  list.Insert(path.c_str(), -1, nullptr, -2);
  list.SetCurrent(0);
  std::u16string name = list.GetEntryDisplayName(0);
  core->SwitchCurrentItem(&path, &name);
  ASSERT_EQ(library->HasSource(path.c_str()), S_OK);
  MediaItemRef current = core->CurrentItem();
  ASSERT_TRUE(current);
  EXPECT_TRUE(IsDatabaseItem(current.get()));
  const std::u16string title = TextOf(*current.get(), TAG_TITLE);
  EXPECT_NE(title, u"<none>");
  EXPECT_EQ(TextOf(*current.get(), TAG_DERIVED_TRACK_ARTIST), TextOf(*current.get(), TAG_ARTIST));

  // A play to the end counts in the row.
  core->Play(0);
  ASSERT_TRUE(PumpMessagesUntil([] { return g_realCoreEndReason >= 0; }, 60000));
  EXPECT_EQ(g_realCoreEndReason, static_cast<int32_t>(kEosEnded));
  ComPtr<MemoryMediaItem> row(CreateMemoryMediaItem());
  ASSERT_EQ(library->LoadItem(path.c_str(), row.get()), S_OK);
  EXPECT_EQ(IntOf(*row.get(), TAG_PLAY_COUNT), 1);
  EXPECT_EQ(IntOf(*row.get(), TAG_AUTO_RATING), 75);

  // The file changes: it is read and stored again, and the play count stays.
  const auto written = fs::last_write_time(plat::text::Utf16ToUtf8(path));
  fs::last_write_time(plat::text::Utf16ToUtf8(path), written + std::chrono::seconds(5));
  const int32_t oldMid = library->Database()->QueryInt(u"select mid from media;");
  core->SwitchCurrentItem(&path, &name);
  EXPECT_NE(library->Database()->QueryInt(u"select mid from media;"), oldMid);
  ASSERT_EQ(library->LoadItem(path.c_str(), row.get()), S_OK);
  EXPECT_EQ(IntOf(*row.get(), TAG_PLAY_COUNT), 1);
  EXPECT_EQ(TextOf(*row.get(), TAG_TITLE), title);
  EXPECT_EQ(IntOf(*core->CurrentItem().get(), TAG_PLAY_COUNT), 1);
}

// An entry the playlist has not read yet starts under its file name; the playing display then shows
// the title of the file's tags.
TEST_F(CoreStore, ThePlayingTitleComesFromTheFilesTags) {
  PlayerCore* core = GetPlayerCore();
  core->Start();
  ASSERT_EQ(core->settings().readTitles, 1);
  const std::u16string path = Copy("mp3/tagged.mp3", "song.mp3");
  void* handler = reinterpret_cast<void*>(&HearTitles);
  ASSERT_EQ(HostCall(HOSTMSG_ADD_HANDLER, handler, kHostMsgPointerSize, nullptr, 0), 0);
  g_shownTitles.clear();

  Playlist& list = *core->GetPlaylist();
  list.Insert(path.c_str(), -1, nullptr, -2);
  list.SetCurrent(0);
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  const std::u16string title = TextOf(*core->CurrentItem().get(), TAG_TITLE);
  ASSERT_NE(title, u"<none>");
  ASSERT_FALSE(g_shownTitles.empty());
  EXPECT_EQ(g_shownTitles.back(), u"1. song.mp3");
  core->UpdateDisplay();
  EXPECT_EQ(g_shownTitles.back().rfind(u"1. " + title, 0), 0u) << plat::text::Utf16ToUtf8(g_shownTitles.back());
  EXPECT_EQ(list.GetEntryDisplayName(0).rfind(title, 0), 0u);  // the list keeps the title shown
  core->Stop(0);
  HostCall(HOSTMSG_REMOVE_HANDLER, handler, kHostMsgPointerSize, nullptr, 0);
}

TEST_F(CoreStore, APlaylistOfLibraryFilesBecomesDatabaseItems) {
  PlayerCore* core = GetPlayerCore();
  core->Start();
  LibraryDatabase* library = LibraryObjectOf(core->Library());
  const std::u16string stored = Copy("mp3/tagged.mp3", "stored.mp3");
  const std::u16string unread = Copy("aac/tags.m4a", "unread.m4a");
  ASSERT_TRUE(core->ReadTrackItem(stored));  // reads the file and stores its row
  ASSERT_EQ(library->HasSource(unread.c_str()), E_FAIL);

  Playlist list(core);
  list.Insert(stored.c_str(), -1, nullptr, -2);
  list.Insert(unread.c_str(), -1, nullptr, -2);
  std::u16string title = u"Entry Title";
  list.UpdateEntryInfo(0, stored, &title, 1234);
  MediaCollection* raw = nullptr;
  ASSERT_EQ(list.ToMediaItems(core, &raw), S_OK);
  ComPtr<MediaCollection> items(raw);
  int32_t count = 0;
  items->GetCount(&count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(library->HasSource(unread.c_str()), S_OK);  // read and stored on the way
  for (int32_t i = 0; i < count; ++i) {
    MediaItem* got = nullptr;
    ASSERT_EQ(items->GetItem(i, &got), S_OK);
    ComPtr<MediaItem> item(got);
    EXPECT_TRUE(IsDatabaseItem(item.get())) << i;
    EXPECT_EQ(item->SetString(TAG_TITLE, u"Changed"), E_FAIL) << i;  // key-tag mode refuses changes
    EXPECT_EQ(TextOf(*item.get(), TAG_PLAYLIST_TITLE), list.GetEntryDisplayName(i)) << i;
  }
  MediaItem* first = nullptr;
  items->GetItem(0, &first);
  ComPtr<MediaItem> entry(first);
  EXPECT_EQ(TextOf(*entry.get(), TAG_PLAYLIST_TITLE), u"Entry Title");
  EXPECT_EQ(IntOf(*entry.get(), TAG_PLAYLIST_LENGTH), 1234);
  EXPECT_NE(TextOf(*entry.get(), TAG_TITLE), u"Entry Title");  // the row's own tags are untouched
}

}  // namespace
}  // namespace orv::testing::library_core_store_test
