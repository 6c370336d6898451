// The core's bookmark operations, its favourites playlist and its recently-used texts, through the
// real core and the files it writes; and what survives a restart of the core.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/core_messages.h"
#include "core/name_value_list.h"
#include "core_fixture.h"
#include "platform/files/files.h"
#include "platform/time/time.h"
#include "playlist/playlist_jobs.h"

namespace orv::testing::core_player_core_bookmarks_test {
namespace {

class CoreBookmarks : public CoreFixture {
 protected:
  CoreBookmarks() {
    settings.Load();
    savedLimit_ = GetSettings().bookmarkTableSize;
    GetSettings().bookmarkTableSize = 300;
  }
  ~CoreBookmarks() override { GetSettings().bookmarkTableSize = savedLimit_; }

  PlayerCore& Started() {
    PlayerCore& c = MakeCore();
    c.Start();
    return c;
  }
  void Current(const std::u16string& path, int32_t positionMs) {
    core->SwitchCurrentItem(&path, nullptr);
    core->SetPositionMs(positionMs);
  }
  std::u16string In(const std::string& name) const { return plat::text::Utf8ToUtf16(folder + "/" + name); }
  std::string Slurp(const std::string& name) const {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  unsigned ModeOf(const std::string& name) const {
    struct stat st;
    EXPECT_EQ(::stat((folder + "/" + name).c_str(), &st), 0) << name;
    return st.st_mode & 0777;
  }
  // The entries of bookmarks.dat as a fresh list reads them.
  std::vector<std::pair<std::u16string, int32_t>> SavedBookmarks() const {
    NameValueList list(In("bookmarks.dat"));
    list.Load();
    std::vector<std::pair<std::u16string, int32_t>> out;
    for (const auto& e : list.entries()) out.emplace_back(e.name, e.value);
    return out;
  }
  std::vector<std::u16string> Entries(Playlist& list) {
    std::vector<std::u16string> paths;
    for (int32_t i = 0; i < list.GetCount(); ++i) paths.push_back(list.GetEntryPath(i));
    return paths;
  }

  int32_t savedLimit_ = 0;
};

using Saved = std::vector<std::pair<std::u16string, int32_t>>;

TEST_F(CoreBookmarks, UserBookmarksTakeTheFirstFreeNumberAndAreSaved) {
  PlayerCore& c = Started();
  Current(u"/m/a.mp3", 61000);
  c.AddUserBookmark();
  Current(u"/m/a.mp3", -1);  // no position: 0
  c.AddUserBookmark();
  EXPECT_EQ(SavedBookmarks(), (Saved{{u"*1*/m/a.mp3", 61000}, {u"*2*/m/a.mp3", 0}}));

  // Numbers are per file, and a gap is filled first; names compare without case.
  c.Resume().Set(u"*4*/M/A.MP3", 7);
  Current(u"/m/b.mp3", 5);
  c.AddUserBookmark();
  Current(u"/m/a.mp3", 30);
  c.AddUserBookmark();
  c.DeleteBookmark(0);  // *1*/m/a.mp3
  c.AddUserBookmark();
  c.AddUserBookmark();
  EXPECT_EQ(SavedBookmarks(), (Saved{{u"*2*/m/a.mp3", 0},
                                     {u"*4*/M/A.MP3", 7},
                                     {u"*1*/m/b.mp3", 5},
                                     {u"*3*/m/a.mp3", 30},
                                     {u"*1*/m/a.mp3", 30},
                                     {u"*5*/m/a.mp3", 30}}));
  EXPECT_EQ(ModeOf("bookmarks.dat"), 0600u);

  // Entry n of the whole list: a user bookmark's path, empty for a resume entry and past the end.
  c.Resume().Set(u"/m/resume.mp3", 9000);
  int32_t position = 0;
  EXPECT_EQ(c.GetUserBookmark(2, &position), u"/m/b.mp3");
  EXPECT_EQ(position, 5);
  EXPECT_EQ(c.GetUserBookmark(6, &position), u"");
  EXPECT_EQ(position, 9000);
  EXPECT_EQ(c.GetUserBookmark(7, &position), u"");
  EXPECT_EQ(position, -1);
  c.DeleteBookmark(7);  // outside: nothing
  c.DeleteBookmark(-1);
  EXPECT_EQ(c.GetUserBookmark(6, &position), u"");
  EXPECT_EQ(position, 9000);

  // Without a current file nothing is added.
  Current(u"", 100);
  const Saved before = SavedBookmarks();
  c.AddUserBookmark();
  EXPECT_EQ(SavedBookmarks(), before);
}

// Setting the bookmark replaces the file's first one; the walk passes over other files' resume
// positions and bookmarks and leaves them.
TEST_F(CoreBookmarks, SetUserBookmarkReplacesOnlyTheFilesBookmark) {
  PlayerCore& c = Started();
  c.Resume().Set(u"/m/other.mp3", 9000);
  c.Resume().Set(u"*1*/m/b.mp3", 100);
  c.Resume().Set(u"*1*/m/a.mp3", 1000);
  Current(u"/m/a.mp3", 20000);
  c.SetUserBookmark();
  EXPECT_EQ(SavedBookmarks(), (Saved{{u"/m/other.mp3", 9000}, {u"*1*/m/b.mp3", 100}, {u"*1*/m/a.mp3", 20000}}));
  Current(u"/m/c.mp3", 300);
  c.SetUserBookmark();  // none yet: one is added
  EXPECT_EQ(SavedBookmarks().back(), std::make_pair(std::u16string(u"*1*/m/c.mp3"), 300));
  EXPECT_EQ(SavedBookmarks().size(), 4u);
}

TEST_F(CoreBookmarks, PruningKeepsExistingFilesAndNetworkPaths) {
  PlayerCore& c = Started();
  std::ofstream(folder + "/here.mp3") << "x";
  std::filesystem::create_directories(folder + "/share");
  plat::files::SetShareFolders({In("share")});
  const std::u16string here = In("here.mp3"), gone = In("gone.mp3"), shared = In("share/unreachable.mp3");
  c.Resume().Set(here, 1);
  c.Resume().Set(gone, 2);
  c.Resume().Set(u"*1*" + here, 3);
  c.Resume().Set(u"*2*" + gone, 4);
  c.Resume().Set(u"*7", 5);  // a bookmark name without its second '*'
  c.Resume().Set(u"\\\\server\\music\\x.mp3", 6);
  c.Resume().Set(shared, 7);
  c.Resume().Set(u"*1*" + shared, 8);
  c.Resume().Set(u"http://radio.example/live", 9);

  c.PruneBookmarks(true);
  EXPECT_EQ(
      SavedBookmarks(),
      (Saved{{here, 1}, {u"*1*" + here, 3}, {u"\\\\server\\music\\x.mp3", 6}, {shared, 7}, {u"*1*" + shared, 8}}));
  c.PruneBookmarks(false);
  EXPECT_TRUE(SavedBookmarks().empty());
  EXPECT_EQ(Slurp("bookmarks.dat"), std::string(2, '\0'));
  plat::files::SetShareFolders({});
}

TEST_F(CoreBookmarks, FavoritesArePlsInUtf8AndReloadTheListShownFromThem) {
  PlayerCore& c = Started();
  const std::u16string a = u"/m/\u00E9t\u00E9.mp3", b = u"http://user:secret@radio.example/live";
  c.AddToFavorites(&a);
  Current(b, -1);
  c.AddToFavorites();  // none: the current file
  const std::u16string empty;
  c.AddToFavorites(&empty);
  EXPECT_EQ(Slurp("Favorites.dat"),
            "[playlist]\r\nFile1=/m/\xC3\xA9t\xC3\xA9.mp3\r\nFile2=http://user:secret@radio.example/live\r\n");
  EXPECT_EQ(ModeOf("Favorites.dat"), 0600u);

  // The core playlist shows the favourites: it is reloaded and keeps its current entry and source.
  Playlist& list = *c.GetPlaylist();
  const std::u16string file = c.FavoritesPath();
  EXPECT_EQ(file, In("Favorites.dat"));
  list.LoadPlaylist(file);
  list.SetSource(file);
  list.SetCurrent(1);
  const std::u16string d = u"/m/d.ogg";
  c.AddToFavorites(&d);
  EXPECT_EQ(Entries(list), (std::vector<std::u16string>{a, b, d}));
  EXPECT_EQ(list.GetCurrentIndex(), 1);
  EXPECT_EQ(list.GetSource(), file);

  // Another list is left alone.
  list.SetSource(In("other.pls"));
  const std::u16string e = u"/m/e.ogg";
  c.AddToFavorites(&e);
  EXPECT_EQ(list.GetCount(), 3);
  Playlist saved;
  saved.LoadPlaylist(file);
  EXPECT_EQ(Entries(saved), (std::vector<std::u16string>{a, b, d, e}));
}

// A decoder that plays "*.fak" files silently, enough for the core to be playing.
int32_t SilentPlay(const char16_t*) { return 0; }
void SilentStop() {}
int32_t SilentZero() { return 0; }
// The registry keeps the record until the core is gone, after the test's body.
DecModule g_silent{};

// The playing file gets the playing item's station name, else its display title, else its song title,
// cut to 275 characters; a file that is not the playing one gets none.
TEST_F(CoreBookmarks, FavoriteOfThePlayingFileTakesItsTitle) {
  DecModule& silent = g_silent;
  silent = DecModule{};
  silent.version = DEC_MODULE_VERSION;
  silent.typeFilter = u"*.fak\0Fake files\0";
  silent.play = &SilentPlay;
  silent.stop = &SilentStop;
  silent.isPaused = &SilentZero;
  silent.getLength = &SilentZero;
  silent.getOutputTime = &SilentZero;
  registry.RegisterDecoderModule(&silent, nullptr, nullptr);
  const std::u16string longTitle(300, u'T');
  modules.tags[u"/m/1.fak"] = {{TAG_TITLE, u"Song"}};
  modules.tags[u"/m/2.fak"] = {{TAG_TITLE, u"Song"}, {TAG_DISPLAY_TITLE, longTitle}};
  modules.tags[u"/m/3.fak"] = {{TAG_TITLE, u"Song"}, {TAG_DISPLAY_TITLE, u"Shown"}, {TAG_STATION_ID, u"Radio 7"}};
  PlayerCore& c = Started();
  Playlist& list = *c.GetPlaylist();
  for (const char16_t* p : {u"/m/1.fak", u"/m/2.fak", u"/m/3.fak"}) list.Insert(p, -1, nullptr, -2);
  const std::u16string other = u"/m/other.fak";
  for (int32_t i = 0; i < 3; ++i) {
    c.SelectEntry(i);
    c.Play(0);
    ASSERT_TRUE(c.IsPlaying());
    c.AddToFavorites();
    if (i == 0) c.AddToFavorites(&other);
    c.Stop(0);
  }
  c.AddToFavorites();  // stopped: no title
  EXPECT_EQ(Slurp("Favorites.dat"),
            "[playlist]\r\nFile1=/m/1.fak\r\nTitle1=Song\r\nFile2=/m/other.fak\r\n"
            "File3=/m/2.fak\r\nTitle3=" +
                std::string(275, 'T') + "\r\nFile4=/m/3.fak\r\nTitle4=Radio 7\r\nFile5=/m/3.fak\r\n");
}

// Construct, add, save the state, shut down; a new core over the same folder starts with all of it.
TEST_F(CoreBookmarks, EverythingSurvivesARestart) {
  {
    PlayerCore& c = Started();
    ASSERT_NE(c.GetMruList(), nullptr);
    c.GetMruList()->Add(kMruUrls, u"http://user:pw@radio.example/a.pls");
    c.GetMruList()->Add(kMruFolders, u"/music/rock");
    c.GetMruList()->Add(kMruUrls, u"http://radio.example/b.pls");
    const std::u16string fav = u"/music/rock/song.mp3";
    c.AddToFavorites(&fav);
    Current(u"/music/rock/song.mp3", 42000);
    c.AddUserBookmark();
    c.SaveState(true);
    c.Shutdown();
    EXPECT_EQ(c.GetMruList(), nullptr);
  }
  EXPECT_EQ(ModeOf("mrulist.dat"), 0600u);
  EXPECT_EQ(ModeOf("bookmarks.dat"), 0600u);
  EXPECT_EQ(ModeOf("Favorites.dat"), 0600u);

  PlayerCore& again = Started();
  MruList* mru = again.GetMruList();
  ASSERT_NE(mru, nullptr);
  char16_t text[64];
  ASSERT_TRUE(mru->GetText(kMruUrls, 0, text, std::size(text)));
  EXPECT_EQ(std::u16string(text), u"http://user@radio.example/a.pls") << "a password is never kept";
  ASSERT_TRUE(mru->GetText(kMruUrls, 1, text, std::size(text)));
  EXPECT_EQ(std::u16string(text), u"http://radio.example/b.pls");
  ASSERT_TRUE(mru->GetText(kMruFolders, 0, text, std::size(text)));
  EXPECT_EQ(std::u16string(text), u"/music/rock");
  EXPECT_FALSE(mru->GetText(kMruFolders, 1, text, std::size(text)));

  int32_t position = 0;
  EXPECT_EQ(again.GetUserBookmark(0, &position), u"/music/rock/song.mp3");
  EXPECT_EQ(position, 42000);

  const std::u16string more = u"/music/more.mp3";
  again.AddToFavorites(&more);
  Playlist favorites;
  favorites.LoadPlaylist(again.FavoritesPath());
  EXPECT_EQ(Entries(favorites), (std::vector<std::u16string>{u"/music/rock/song.mp3", more}));
}

// The list's state is written a second after the last of a burst of changes, without waiting for the
// close; what the start-up restore did, a title read and the Local Content mirror's replays write nothing.
TEST_F(CoreBookmarks, TheListIsSavedASecondAfterItsLastChange) {
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock useClock(clock);
  {
    PlayerCore& c = Started();
    c.InsertEntry(-1, u"/m/a.mp3");
    c.SaveState(false);
    c.Shutdown();
  }
  core.reset();
  log.clear();
  PlayerCore& c = Started();
  Playlist& list = *c.GetPlaylist();
  ASSERT_EQ(Entries(list), (std::vector<std::u16string>{u"/m/a.mp3"}));
  const auto saveTimers = [&] {
    std::vector<std::string> seen;
    for (const std::string& e : log)
      if (e.find(":" + std::to_string(TIMER_LIST_SAVE)) != std::string::npos) seen.push_back(e);
    log.clear();
    return seen;
  };
  EXPECT_EQ(saveTimers(), std::vector<std::string>{}) << "the restore writes nothing";

  struct Change {
    const char* name;
    std::function<void()> make;
    std::string written;  // in current.dat once saved
  };
  const std::u16string title = u"Road Trip";
  const Change changes[] = {
      {"insertions", [&] { for (auto p : {u"/m/b.mp3", u"/m/c.mp3", u"/m/d.mp3"}) c.InsertEntry(-1, p); }, "/m/d.mp3"},
      {"a removal", [&] { list.Remove(0); }, "File1=/m/b.mp3"},
      {"a replaced path", [&] { c.SetEntryPath(0, u"/m/e.mp3"); }, "File1=/m/e.mp3"},
      {"the list's title", [&] { list.SetTitle(&title); }, ""},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const std::string before = Slurp("current.dat");
    change.make();
    EXPECT_EQ(saveTimers(), std::vector<std::string>{"timer:18,1000"});
    clock.Advance(600);
    c.OnTimer(TIMER_LIST_SAVE);
    EXPECT_EQ(saveTimers(), std::vector<std::string>{"timer:18,400"}) << "not yet a second";
    EXPECT_EQ(Slurp("current.dat"), before);
    clock.Advance(400);
    c.OnTimer(TIMER_LIST_SAVE);
    EXPECT_EQ(saveTimers(), std::vector<std::string>{"kill:18"});
    EXPECT_NE(Slurp("current.dat").find(change.written), std::string::npos) << Slurp("current.dat");
  }
  EXPECT_EQ(store.GetText(u"Title"), title);

  // A later change in the burst puts the save off until a second after it.
  c.InsertEntry(-1, u"/m/f.mp3");
  clock.Advance(800);
  c.InsertEntry(-1, u"/m/g.mp3");
  clock.Advance(200);
  c.OnTimer(TIMER_LIST_SAVE);
  EXPECT_EQ(saveTimers(), (std::vector<std::string>{"timer:18,1000", "timer:18,800"}));
  EXPECT_EQ(Slurp("current.dat").find("/m/g.mp3"), std::string::npos);
  clock.Advance(800);
  c.OnTimer(TIMER_LIST_SAVE);
  EXPECT_NE(Slurp("current.dat").find("/m/g.mp3"), std::string::npos);
  EXPECT_EQ(store.GetDword(u"Current"), list.GetCurrentIndex());
  log.clear();

  // Nothing of these arms the save.
  const std::u16string read = u"Read Title";
  list.UpdateEntryInfo(0, u"/m/e.mp3", &read, 61000);
  {
    JobHold mirror(&DuplicatorHoldCounter());
    c.InsertEntry(-1, u"/m/mirrored.mp3");
  }
  EXPECT_EQ(saveTimers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orv::testing::core_player_core_bookmarks_test
