// The context switch, player events, library follow-ups, play statistics and the cross-process event.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "core/context_switch.h"
#include "core_fixture.h"
#include "platform/ipc/named_event.h"
#include "platform/time/time.h"

namespace orv::testing::core_player_core_current_item_test {
namespace {

// Handler that doubles the argument of player event 27 and records the requests it sees.
std::vector<uint32_t>* g_requests = nullptr;
int32_t StatusHandler(uint32_t code, void* in, uint32_t, void* out, uint32_t* outSize) {
  if (code & HOSTREQ_PROBE) return 0;
  if (g_requests) g_requests->push_back(code);
  if (code == HOSTREQ_STATUS_CHANGING && *static_cast<uint32_t*>(in) == 27 && *outSize == 4) {
    *static_cast<int32_t*>(out) *= 2;
    return 0;
  }
  return kHandlerNotHandled;
}

class CurrentItem : public CoreFixture {
 protected:
  CurrentItem() {
    g_requests = &requests;
    handlers.AddHostHandler(&StatusHandler);
  }
  ~CurrentItem() override { g_requests = nullptr; }
  std::vector<uint32_t> requests;
};

TEST_F(CurrentItem, HandlersMayChangeAPlayerEventsArgument) {
  PlayerCore& c = MakeCore();
  requests.clear();
  c.SendPlayerEvent(27, 21);
  ASSERT_FALSE(factory.skin->events.empty());
  EXPECT_EQ(factory.skin->events.back(), (std::pair<uint32_t, intptr_t>(27, 42)));
  EXPECT_EQ(c.SendPlayerEvent(22, 0), 1);  // the view's answer
  c.SendPlayerEvent(26, 0);
  EXPECT_EQ(requests, (std::vector<uint32_t>{HOSTREQ_STATUS_CHANGING, HOSTREQ_STATUS_CHANGING, HOSTREQ_UI_READY}));
  log.clear();
  c.SendPlayerEvent(9, 5);
  EXPECT_EQ(log, (std::vector<std::string>{"vis.paint:5"}));
}

TEST_F(CurrentItem, UnknownUrlIsStoredFromItsTagsThenOpenedFromTheLibrary) {
  PlayerCore& c = MakeCore();
  const std::u16string url = u"http://radio.example/stream?ext=.mp3";
  modules.tags[url] = {{TAG_ARTIST, u"Band"}};
  for (const char16_t* p : {u"/m/1.mp3", u"/m/2.mp3", url.c_str()}) c.GetPlaylist()->Insert(p, -1, nullptr, -2);
  c.GetPlaylist()->SetCurrent(2);
  const std::u16string title = u"Radio";
  requests.clear();
  c.SwitchCurrentItem(&url, &title);
  EXPECT_EQ(c.GetCurrentFile(), url);
  ASSERT_EQ(factory.library->stored.size(), 1u);
  // The current item is the library's row, with the derived artists.
  EXPECT_EQ(c.CurrentItem().get(), factory.library->rows[plat::text::ToLower(url)].get());
  EXPECT_EQ(Text(c.CurrentItem(), TAG_DERIVED_TRACK_ARTIST), u"Band");
  EXPECT_EQ(Text(c.CurrentItem(), TAG_DERIVED_ALBUM_ARTIST), u"Band");
  EXPECT_EQ(ItemSource(*c.CurrentItem().get()), url);
  EXPECT_EQ(factory.skin->titles.back(), u"3. Radio");
  EXPECT_EQ(factory.skin->events.back().first, 21u);
  EXPECT_EQ(factory.skin->events.back().second, reinterpret_cast<intptr_t>(c.CurrentItem().get()));
  EXPECT_NE(std::find(requests.begin(), requests.end(), HOSTREQ_TRACK_INFO), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), HOSTREQ_TRACK_STARTING), requests.end());

  // A switch without path or title shows no title and reopens the row.
  c.SwitchCurrentItem(nullptr, nullptr);
  EXPECT_EQ(factory.skin->titles.back(), u"<none>");
  EXPECT_EQ(c.CurrentItem().get(), factory.library->rows[plat::text::ToLower(url)].get());
  EXPECT_EQ(factory.library->stored.size(), 1u);
}

TEST_F(CurrentItem, ItemsThatFailedOrCouldNotBeStoredAreHandledAsTheyShould) {
  PlayerCore& c = MakeCore();
  const std::u16string bad = u"http://a.example/bad", kept = u"http://a.example/kept";
  modules.tags[bad] = {{TAG_ARTIST, u"X"}};
  modules.readFailed[bad] = 1;
  modules.tags[kept] = {{TAG_ARTIST, u"Y"}};
  c.SwitchCurrentItem(&bad, nullptr);
  EXPECT_TRUE(factory.library->stored.empty());  // never stored
  EXPECT_EQ(Count(c.CurrentItem()), 0);
  factory.library->storeFails = true;
  c.SwitchCurrentItem(&kept, nullptr);
  EXPECT_EQ(Text(c.CurrentItem(), TAG_ARTIST), u"Y");  // the fallback
}

TEST_F(CurrentItem, DerivedArtistsFollowCompilationAndGuessedMarks) {
  PlayerCore& c = MakeCore();
  MediaItemRef item = CreateEmptyMediaItem();
  item->SetString(TAG_ALBUM_ARTIST, u"Various");
  item->SetString(TAG_ARTIST, u"Solo");
  ASSERT_TRUE(ItemSetInt(*item.get(), TAG_GUESSED_TAGS, 0, static_cast<int32_t>(TAG_ARTIST)));
  c.DeriveArtistTags(item);
  EXPECT_EQ(Text(item, TAG_DERIVED_ALBUM_ARTIST), u"Various");
  EXPECT_EQ(Text(item, TAG_DERIVED_TRACK_ARTIST), u"Solo");
  // Only the track artist came from a guessed tag.
  EXPECT_EQ(ItemInstanceCount(*item.get(), TAG_GUESSED_TAGS), 2);
  EXPECT_EQ(Int(item, TAG_GUESSED_TAGS, 1), static_cast<int32_t>(TAG_DERIVED_TRACK_ARTIST));

  MediaItemRef compilation = CreateEmptyMediaItem();
  compilation->SetString(TAG_ARTIST, u"A");
  compilation->SetInt(TAG_IS_PART_OF_COMPILATION, 1);
  c.DeriveArtistTags(compilation);
  EXPECT_EQ(Text(compilation, TAG_DERIVED_ALBUM_ARTIST), std::nullopt);
  EXPECT_EQ(Text(compilation, TAG_DERIVED_TRACK_ARTIST), u"A");
}

TEST_F(CurrentItem, LibraryEventsArmTheirTimers) {
  PlayerCore& c = MakeCore();
  const std::u16string file = u"/Music/A.mp3";
  const std::u16string shown = u"A";
  c.GetPlaylist()->Insert(file, -1, &shown, 1000);  // title and length known: nothing pending
  c.GetPlaylist()->SetCurrent(0);
  c.SwitchCurrentItem(&file, nullptr);
  struct Case {
    int32_t event;
    std::u16string source;
    const char* timer;
  };
  const Case cases[] = {
      {EVT_LIBRARY_ITEM_CHANGED, u"/music/a.MP3", "timer:12,200"},
      {EVT_LIBRARY_ITEM_CHANGED, u"/music/b.mp3", nullptr},
      {EVT_LIBRARY_STATUS_CHANGED, u"", "timer:11,2000"},
      {EVT_LIBRARY_CLOSED, u"", "timer:11,2000"},
      {EVT_LIBRARY_OPENED, u"", "timer:14,200"},
      {EVT_LIBRARY_ITEM_REPLACED, u"/music/a.MP3", "timer:15,0"},
      {EVT_LIBRARY_ITEM_REPLACED, u"/music/b.mp3", nullptr},
  };
  for (const Case& k : cases) {
    log.clear();
    c.OnLibraryEvent(k.event, k.source);
    if (k.timer)
      EXPECT_EQ(log, std::vector<std::string>{k.timer}) << k.event;
    else
      EXPECT_TRUE(log.empty());
  }
  ASSERT_EQ(c.GetPlaylist()->GetEntryInfoPending(0), 0);
  log.clear();
  c.OnTimer(TIMER_TRACK_CHANGED);
  EXPECT_EQ(log.front(), "kill:12");
  EXPECT_EQ(c.GetPlaylist()->GetEntryInfoPending(0), 1);  // the entry's information is asked for again
  EXPECT_EQ(plat::sync::WaitForSingleObject(c.TrackChangedEvent(), 0), plat::sync::WAIT_OBJECT_0);

  // Stopped, the replaced row is reopened as the current item.
  MediaItemRef replaced = CreateEmptyMediaItem();
  factory.library->rows[u"/music/a.mp3"] = replaced;
  log.clear();
  c.OnTimer(TIMER_ROW_REPLACED);
  EXPECT_EQ(log.front(), "kill:15");
  EXPECT_EQ(c.CurrentItem().get(), replaced.get());
  EXPECT_EQ(c.GetCurrentFile(), file);

  // Timer 11 retries every 5000 ms until the library is open and sound.
  factory.library->status = {16, 0, 0, 0};
  log.clear();
  c.OnTimer(TIMER_LIBRARY_RETRY);
  EXPECT_EQ(log, (std::vector<std::string>{"lib.reopen", "timer:11,5000"}));
  factory.library->status = {16, 1, 0, 0};
  log.clear();
  c.OnTimer(TIMER_LIBRARY_RETRY);
  EXPECT_EQ(log, (std::vector<std::string>{"kill:11"}));
}

struct PlayCase {
  int dayOfMonth;  // January 2000: the 1st is a Saturday
  int hour, minute;
  uint32_t dayPart, weekPart;
};

class PlayStatistics : public CurrentItem, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlayStatistics, CountsGoToTheirBuckets) {
  setenv("TZ", "UTC", 1);
  tzset();
  const PlayCase& k = GetParam();
  plat::time::FakeClock clock;
  plat::time::SystemTime t{
      2000, 1, 0, static_cast<uint16_t>(k.dayOfMonth), static_cast<uint16_t>(k.hour), static_cast<uint16_t>(k.minute),
      0,    0};
  plat::time::FileTime ft = 0;
  ASSERT_TRUE(plat::time::SystemTimeToFileTime(t, &ft));
  clock.SetUtcNow(ft);
  plat::time::ScopedTestClock scoped(clock);

  PlayerCore& c = MakeCore();
  MediaItemRef row = CreateEmptyMediaItem();
  ASSERT_TRUE(ItemSetInt(*row.get(), TAG_PLAY_COUNT, 0, 3));
  factory.library->rows[u"/m/a.mp3"] = row;
  log.clear();
  c.RecordPlayedInLibrary(u"/m/a.mp3");
  EXPECT_EQ(log.front(), "lib.flags:128/128");
  EXPECT_EQ(log.back(), "lib.flags:0/128");
  EXPECT_EQ(Int(row, TAG_PLAY_COUNT), 4);
  EXPECT_EQ(Int(row, TAG_AUTO_RATING), 99);
  EXPECT_EQ(Int(row, TAG_PLAY_COUNT, static_cast<int32_t>(k.dayPart)), 1);
  EXPECT_EQ(Int(row, TAG_PLAY_COUNT, static_cast<int32_t>(k.weekPart)), 1);
  plat::time::FileTime played = 0;
  EXPECT_GE(row->GetFileTime(TAG_FILE_LAST_PLAYED_DATE, &played), 0);
  EXPECT_EQ(played, ft);
  // Without a row nothing happens.
  log.clear();
  c.RecordPlayedInLibrary(u"/m/none.mp3");
  EXPECT_TRUE(log.empty());
}

INSTANTIATE_TEST_SUITE_P(Buckets, PlayStatistics,
                         ::testing::Values(PlayCase{3, 11, 59, 1, 5}, PlayCase{3, 12, 0, 2, 5},
                                           PlayCase{3, 17, 0, 3, 5}, PlayCase{3, 20, 0, 4, 5}, PlayCase{1, 5, 59, 4, 6},
                                           PlayCase{2, 6, 0, 1, 6}));

TEST(ContextSwitch, ReachesAWaiterInAnotherProcess) {
  // A pulse wakes only current waiters, and other test processes pulse the same event, so the parent
  // keeps signalling until the child reports that it was woken.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::ipc::NamedEvent mine = plat::ipc::NamedEvent::Create(kContextSwitchEvent, true, false);
    _exit(mine.valid() && mine.Wait(30000) == plat::sync::WAIT_OBJECT_0 ? 0 : 1);
  }
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 3000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i) {
    SignalContextSwitch();
    usleep(10000);
  }
  if (done == 0) done = waitpid(child, &status, 0);
  ASSERT_EQ(done, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace orv::testing::core_player_core_current_item_test
