// The folder lists kept by the Updater jobs of a real player core over the real library, while files
// come and go in a watched scratch folder (real file-change notifications), and the core's scheduler
// pausing and resuming them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../core/real_core_window.h"
#include "core/media_item_ref.h"
#include "local_content_settings.h"
#include "foundation/settings.h"
#include "foundation/text/string_list.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "library/library_sql.h"
#include "library/sqlite_access.h"
#include "metadata/tag_id.h"
#include "platform/shell/file_notify.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "playlist/playlist.h"
#include "playlist/playlist_jobs.h"
#include "test_paths.h"

namespace orv::testing::library_folder_watch_test {
namespace {

namespace fs = std::filesystem;
using plat::text::Utf8ToUtf16;

class FolderWatch : public ::testing::Test {
 protected:
  FolderWatch() {
    fs::create_directories(media);
    fs::create_directories(outside);
    localContent.emplace(Utf8ToUtf16(media));
    SetPlayerCoreEnvironment(&environment);
  }
  ~FolderWatch() override {
    groupIndex.reset();
    main.reset();
    SetPlayerCoreEnvironment(nullptr);
    localContent.reset();
  }

  bool Pump(const std::function<bool()>& done, uint32_t limitMs = 20000) { return PumpCore(*core, done, limitMs); }

  std::vector<std::u16string> Local() {
    std::vector<std::u16string> paths;
    if (Playlist* list = GetLocalContentList())
      for (int32_t i = 0; i < list->GetCount(); ++i) paths.push_back(list->GetEntryPath(i));
    return paths;
  }
  bool LocalIs(std::vector<std::string> names) {
    std::vector<std::u16string> want;
    for (const auto& n : names) want.push_back(U(n));
    return Local() == want;
  }
  std::u16string U(const std::string& name) const { return Utf8ToUtf16(media + "/" + name); }
  void Put(const std::string& path) {
    fs::copy_file(std::string(ORVANTO_FIXTURES "/mp3/tagged.mp3"), path, fs::copy_options::overwrite_existing);
  }
  int32_t Valid(const std::u16string& path) {
    LibraryDatabase* library = LibraryObjectOf(core->Library());
    library->Lock();
    std::u16string sql = u"select valid from media where source='" + path + u"';";
    const int32_t value = library->Database() ? library->Database()->QueryInt(sql.c_str()) : -1;
    library->Unlock();
    return value;
  }
  // The title the library's row of the path holds (empty without one).
  std::u16string Title(const std::u16string& path) {
    std::u16string title;
    if (MediaItemRef row = core->GetLibraryItem(path)) ItemGetString(*row.get(), TAG_TITLE, 0, &title);
    return title;
  }
  // What another process reads of the library: only what the player committed (-1: no row).
  bool OpenReader(SqliteDatabase& reader) {
    return reader.Open(LibraryObjectOf(core->Library())->Path(), true) &&
           RegisterLibrarySqlFunctions(reader.Handle(), nullptr, nullptr);
  }
  int32_t CommittedValid(const std::u16string& path) {
    SqliteDatabase reader(nullptr);
    if (!OpenReader(reader)) return -2;
    return reader.QueryInt(u"select valid from media where source='" + path + u"';");
  }
  std::u16string CommittedTitle(const std::u16string& path) {
    SqliteDatabase reader(nullptr);
    if (!OpenReader(reader)) return u"(cannot open)";
    SqliteRowReader row = reader.Query(
        u"select value from str_tags inner join str_data on str_tags.strid = str_data.strid inner join media on "
        u"media.mid = str_tags.mid where media.source='" +
        path + u"' and str_tags.tag=" + plat::text::Utf8ToUtf16(std::to_string(TAG_TITLE)) + u";");
    return row.AtEnd() ? std::u16string() : std::u16string(row.GetText(0, u""));
  }
  // The player's media browser keeps the library's group index open, and so a transaction: what the
  // library writes reaches the file when its work commits.
  void HoldGroupIndex() {
    int32_t created = 0;
    LibraryDatabase* library = LibraryObjectOf(core->Library());
    ASSERT_TRUE(Succeeded(library->OpenServiceItem(kGroupIndexServiceName, groupIndex.put(), &created)));
  }
  // The Local Content job follows the folder (after the library resumed it and it started over).
  bool Watching() {
    Playlist* list = GetLocalContentList();
    if (!list) return false;
    for (plat::ui::HWND window : list->Listeners()) {
      PlaylistJobState* state = GetPlaylistJobState(window);
      if (state && !state->restartPending && IsWatchingFolder(window)) return true;
    }
    return false;
  }

  std::unique_ptr<CoreFactory> factory = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment = [this] {
    CoreEnvironment e;
    e.factory = factory.get();
    return e;
  }();
  std::unique_ptr<RealCoreWindow> main = std::make_unique<RealCoreWindow>(u"OrvFolderWatchTest");
  std::string media = main->home / "music";
  std::string outside = main->home / "elsewhere";
  std::optional<LocalContentSettings> localContent;
  PlayerCore* core = nullptr;
  ComPtr<MediaItem> groupIndex;
};

TEST_F(FolderWatch, LocalContentFollowsTheFolder) {
  Put(media + "/b.mp3");
  core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  ASSERT_TRUE(Pump([&] { return LocalIs({"b.mp3"}) && Valid(U("b.mp3")) > 0; }));

  Put(media + "/a.mp3");  // created
  ASSERT_TRUE(Pump([&] { return LocalIs({"a.mp3", "b.mp3"}); }));
  Put(outside + "/c.mp3");
  fs::rename(outside + "/c.mp3", media + "/c.mp3");  // moved in
  ASSERT_TRUE(Pump([&] { return LocalIs({"a.mp3", "b.mp3", "c.mp3"}) && Valid(U("c.mp3")) > 0; }));
  fs::rename(media + "/a.mp3", media + "/d.mp3");  // renamed: the new name comes last
  ASSERT_TRUE(Pump([&] { return LocalIs({"b.mp3", "c.mp3", "d.mp3"}); }));
  fs::rename(media + "/d.mp3", media + "/d.txt");  // renamed to a name the list does not take
  ASSERT_TRUE(Pump([&] { return LocalIs({"b.mp3", "c.mp3"}); }));
  fs::rename(media + "/c.mp3", outside + "/c.mp3");  // moved out
  ASSERT_TRUE(Pump([&] { return LocalIs({"b.mp3"}); }));
  fs::remove(media + "/b.mp3");  // deleted
  ASSERT_TRUE(Pump([&] { return Local().empty(); }));

  // The library heard of each: the files that went are missing, the rows of the ones read are kept.
  ASSERT_TRUE(Pump([&] { return Valid(U("b.mp3")) == 0 && Valid(U("c.mp3")) == 0; }));
  EXPECT_NE(Valid(U("b.mp3")), -1);
}

// An album folder renamed within the watched folder, moved out, moved back in, and moved on into a second
// watched folder: the list follows it each time, and the library marks the old paths missing.
TEST_F(FolderWatch, LocalContentFollowsAFolderMoved) {
  const std::string shelf = main->home / "shelf";
  fs::create_directories(media + "/album");
  fs::create_directories(shelf + "/live");
  localContent.reset();
  localContent.emplace(Utf8ToUtf16(media + "|" + shelf));
  const std::vector<std::string> tracks = {"01.mp3", "02.mp3", "03.mp3"};
  for (const auto& t : tracks) Put(media + "/album/" + t);
  Put(media + "/z.mp3");
  Put(shelf + "/live/04.mp3");
  const auto in = [&](const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& t : tracks) paths.push_back(folder + "/" + t);
    return paths;
  };
  const auto listed = [&] {
    std::vector<std::string> paths;
    for (const auto& path : Local()) paths.push_back(plat::text::Utf16ToUtf8(path));
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  // The list holds `folder`'s tracks (none without one) beside the two files that stay, and the library
  // tells each of `rows` as `valid` says (a track read, or missing).
  const auto holds = [&](const std::string& folder, const std::vector<std::string>& rows, bool valid) {
    std::vector<std::string> want = folder.empty() ? std::vector<std::string>() : in(folder);
    want.push_back(media + "/z.mp3");
    want.push_back(shelf + "/live/04.mp3");
    std::sort(want.begin(), want.end());
    if (listed() != want) return false;
    for (const auto& row : rows)
      if ((Valid(Utf8ToUtf16(row)) > 0) != valid) return false;
    return true;
  };
  // What the list and the library hold (a row's valid word in brackets; -1: no row).
  const auto seen = [&](const std::vector<std::string>& rows) {
    std::string text = "listed:";
    for (const auto& path : listed()) text += " " + path;
    text += "\nrows:";
    for (const auto& row : rows) text += " " + row + " (" + std::to_string(Valid(Utf8ToUtf16(row))) + ")";
    return text;
  };
  core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  ASSERT_TRUE(Pump([&] { return holds(media + "/album", in(media + "/album"), true); })) << seen(in(media + "/album"));

  fs::rename(media + "/album", media + "/disc");  // renamed within
  ASSERT_TRUE(Pump([&] {
    return holds(media + "/disc", in(media + "/album"), false) && holds(media + "/disc", in(media + "/disc"), true);
  })) << seen(in(media + "/album"));
  fs::rename(media + "/disc", outside + "/disc");  // moved out
  ASSERT_TRUE(Pump([&] { return holds("", in(media + "/disc"), false); })) << seen(in(media + "/disc"));
  fs::rename(outside + "/disc", media + "/back");  // moved in
  ASSERT_TRUE(Pump([&] { return holds(media + "/back", in(media + "/back"), true); })) << seen(in(media + "/back"));
  fs::rename(media + "/back", shelf + "/back");  // moved on into the other watched folder
  ASSERT_TRUE(Pump([&] {
    return holds(shelf + "/back", in(media + "/back"), false) && holds(shelf + "/back", in(shelf + "/back"), true);
  })) << seen(in(media + "/back"));
}

// A file made empty and written a moment later (as encoders, rippers and downloads write their output)
// reaches the library with its tags once its writer has closed it, though it was listed and looked at
// while it was still empty.
TEST_F(FolderWatch, AFileWrittenAfterItWasMadeReachesTheLibraryWithItsTags) {
  core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  ASSERT_TRUE(Pump([&] { return Watching(); }));
  HoldGroupIndex();

  std::ifstream fixture(ORVANTO_FIXTURES "/mp3/tagged.mp3", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(fixture), {});
  ASSERT_FALSE(bytes.empty());
  std::ofstream late(media + "/late.mp3", std::ios::binary);
  ASSERT_TRUE(late.is_open());
  // Listed, and its entry read as the empty file it is.
  ASSERT_TRUE(Pump([&] {
    Playlist* list = GetLocalContentList();
    return LocalIs({"late.mp3"}) && list->GetEntryInfoPending(0) == 0;
  })) << "listed: " << Local().size();
  late.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  late.close();
  ASSERT_TRUE(Pump([&] { return CommittedTitle(U("late.mp3")) == u"Rising Tone"; }))
      << "committed title: " << plat::text::Utf16ToUtf8(CommittedTitle(U("late.mp3"))) << ", in the player's view "
      << plat::text::Utf16ToUtf8(Title(U("late.mp3")));
}

// The watched folder itself deleted, with a folder inside: its entries go, and the library marks the rows
// below it missing, as it does for a folder moved away.
TEST_F(FolderWatch, AWatchedFolderDeletedLeavesItsRowsMissing) {
  fs::create_directories(media + "/album");
  const std::vector<std::string> files = {"a.mp3", "album/b.mp3", "album/c.mp3"};
  for (const auto& f : files) Put(media + "/" + f);
  const auto rows = [&](bool valid) {
    for (const auto& f : files)
      if ((CommittedValid(U(f)) > 0) != valid) return false;
    return true;
  };
  const auto seen = [&] {
    std::string text = "listed: " + std::to_string(Local().size()) + "\ncommitted rows:";
    for (const auto& f : files) text += " " + f + " (" + std::to_string(CommittedValid(U(f))) + ")";
    return text;
  };
  core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  ASSERT_TRUE(Pump([&] { return LocalIs(files) && rows(true) && Watching(); })) << seen();
  HoldGroupIndex();

  fs::remove_all(media);
  ASSERT_TRUE(Pump([&] { return Local().empty() && rows(false); })) << seen();
  for (const auto& f : files) EXPECT_EQ(CommittedValid(U(f)), 0) << f;
}

// A card pulled and put back within 4 s changes nothing; left out, its entries go and the library hears
// of it. The mount table is a test double; the card's entries are put into the list as a scan of it
// would.
TEST_F(FolderWatch, CardsComingAndGoing) {
  namespace sh = plat::shell;
  auto mounts = std::make_shared<sh::FakeMounts>();
  mounts->Set({u"/", u"/media/orvanto-card"});
  sh::SetMountSource(mounts);
  core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  Playlist* list = nullptr;
  // Until the job watches for cards (after the library resumed it and it started over).
  ASSERT_TRUE(Pump([&] {
    list = GetLocalContentList();
    if (!list) return false;
    for (plat::ui::HWND window : list->Listeners()) {
      PlaylistJobState* state = GetPlaylistJobState(window);
      if (state && !state->restartPending && state->helper && IsWatchingFolder(state->helper)) return true;
    }
    return false;
  }));
  list->Notify(WMU_JOB_HOLD, JOBF_UPDATER, 1);
  list->Insert(u"/media/orvanto-card/x.mp3", -1, nullptr, -2);
  list->Insert(U("y.mp3"), -1, nullptr, -2);
  list->Notify(WMU_JOB_HOLD, JOBF_UPDATER, 0);

  mounts->Set({u"/"});
  Pump([] { return false; }, 1500);
  mounts->Set({u"/", u"/media/orvanto-card"});
  Pump([] { return false; }, 5000);
  EXPECT_EQ(list->GetCount(), 2) << plat::text::Utf16ToUtf8(list->GetEntryPath(0));

  mounts->Set({u"/"});
  ASSERT_TRUE(Pump([&] { return list->GetCount() == 1; }, 8000));
  EXPECT_EQ(list->GetEntryPath(0), U("y.mp3"));
  EXPECT_FALSE(list->Listeners().empty());  // still kept in step
  sh::SetMountSource(nullptr);
}

}  // namespace
}  // namespace orv::testing::library_folder_watch_test
