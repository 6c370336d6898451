// The Podcasts view over a stand-in feed manager that the real core hands out (HOSTMSG_CREATE_OBJECT
// through a registered handler), with the real core taking the episodes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "core/player_core.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/com_object.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/podcast_handler.h"
#include "gen_suite/browser_settings.h"
#include "gen_suite/podcast_view.h"
#include "metadata/media_collection.h"
#include "metadata/media_item.h"
#include "platform/controls/message_box.h"
#include "playlist/playlist.h"
#include "pluginapi/host_requests.h"
#include "real_library_core.h"
#include "web_view_harness.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_podcast_view_test {
namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;

// Reads the whole file as raw bytes, so a comparison also sees line ends. A file that can't be
// opened gives an empty string, and the comparison with the rows then fails.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVANTO_FIXTURES "/gen_suite/") + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(DownloadPercent, SixtyFourBitsThe99RuleAndNoDivisionByZero) {
  // With cap set, 100 is kept for done equal to total. Without it, a count past the whole is still
  // held at 100, as 2000 of 1000 shows.
  struct Case {
    std::uint64_t done, total;
    bool cap;
    std::int32_t percent;
  };
  // Fractions are cut, not rounded: 9995 of 10000 is 99.95 and must give 99. The pair near 10^15
  // becomes about 10^17 when multiplied by 100, past what a double holds exactly, so the two
  // numbers must not melt into one. The pair at the top of the 64-bit range would overflow if it
  // were multiplied by 100 directly.
  const Case cases[] = {
      {50'000'000, 100'000'000, true, 50},  // past 42 MB done x 100 left 32 bits
      {3'000'000'000, 4'000'000'000, true, 75},
      {999, 1000, true, 99},
      {9995, 10000, true, 99},                     // 99.95 % is not all
      {1'000'000'000'000'005, 1'000'000'000'000'006, true, 99},
      {1'000'000'000'000'005, 1'000'000'000'000'006, false, 99},
      {1000, 1000, true, 100},
      {~std::uint64_t{0}, ~std::uint64_t{0}, true, 100},
      {~std::uint64_t{0} - 1, ~std::uint64_t{0}, true, 99},
      {5, 0, true, 0},
      {0, 0, false, 0},
      {2000, 1000, true, 99},  // more than the whole is not the end either
      {2000, 1000, false, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(DownloadPercent(c.done, c.total, c.cap), c.percent) << c.done << "/" << c.total;
}

struct FakeFeed {
  std::u16string url, title;
  bool subscribed = false;
  std::uint32_t flags = 0;
  std::uint64_t done = 0, total = 0;
  std::vector<std::u16string> episodes;
};

// An in-memory feed manager that downloads nothing. Commands are written to a log and, where the
// view must see a result, change the feeds vector. Cancelling leaves flags and byte counts as they
// were, so a progress row keeps its percentage after a cancel.
class FakeFeedManager final : public ComObject<orv::FeedManager, orv::kIID_FeedManager> {
 public:
  FakeFeedManager() : ComObject(1) {}
  std::vector<FakeFeed> feeds;
  std::u16string folder;
  // The log the tests compare, in call order. Queries and SetDownloadFolder don't write to it, and
  // neither do calls that fail, so an exact comparison also proves that a refused or cancelled
  // step sent no command.
  std::vector<std::u16string> calls;

  orv::HRESULT GetDownloadFolder(orv::Bstr* out) override {
    *out = plat::text::SysAllocString(folder.c_str());
    return 0;
  }
  orv::HRESULT SetDownloadFolder(const char16_t* f) override {
    folder = f;
    return 0;
  }
  orv::HRESULT LoadSettings() override {
    calls.push_back(u"load settings");
    return 0;
  }
  std::int32_t GetFeedCount() override { return static_cast<std::int32_t>(feeds.size()); }
  orv::Bstr GetFeedUrl(std::int32_t index) override {
    return index >= 0 && index < GetFeedCount() ? plat::text::SysAllocString(feeds[index].url.c_str()) : nullptr;
  }
  orv::HRESULT CancelFeedDownloads(const char16_t* url) override { return Call(u"cancel ", url); }
  orv::HRESULT CancelAllDownloads() override { return Call(u"cancel all", u""); }
  orv::HRESULT AddFeed(const char16_t* url) override {
    // A URL that is already in the list is refused before anything is stored or logged. A new feed
    // starts unsubscribed, untitled and without episodes, so its row shows the bare URL.
    if (Find(url)) return orv::E_FAIL;
    feeds.push_back({url, u"", false, 0, 0, 0, {}});
    return Call(u"add ", url);
  }
  orv::HRESULT RefreshFeed(const char16_t* url) override { return Find(url) ? Call(u"refresh ", url) : orv::E_FAIL; }
  orv::HRESULT RemoveFeed(const char16_t* url) override {
    // An unknown URL removes nothing but is still logged and reported as success.
    std::erase_if(feeds, [&](const FakeFeed& f) { return f.url == url; });
    return Call(u"remove ", url);
  }
  orv::HRESULT DownloadEpisode(const char16_t*, const char16_t*) override { return orv::E_NOTIMPL; }
  orv::HRESULT GetFeedStatus(const char16_t* url, orv::FeedStatus* status) override {
    if (!status) return orv::E_POINTER;
    const FakeFeed* feed = Find(url);
    // The caller must fill in size before the call. A wrong size or an unknown URL fails and
    // leaves the structure untouched.
    if (status->size != sizeof(orv::FeedStatus) || !feed) return orv::E_FAIL;
    status->title = plat::text::SysAllocString((feed->title.empty() ? feed->url : feed->title).c_str());
    status->subscribed = feed->subscribed;
    status->flags = feed->flags;
    status->bytesDone = feed->done;
    status->bytesTotal = feed->total;
    return 0;
  }
  orv::HRESULT GetEpisodeState(const char16_t* url, std::uint32_t* flags) override {
    // An episode address that isn't in the map is no error: it answers success with flags 0,
    // meaning no download state.
    const auto found = episodeStates.find(url);
    *flags = found == episodeStates.end() ? 0 : found->second;
    return 0;
  }
  std::map<std::u16string, std::uint32_t> episodeStates;
  orv::HRESULT SetFeedSubscribed(const char16_t* url, std::uint32_t on) override {
    FakeFeed* feed = Find(url);
    // Subscribing needs a download folder, while unsubscribing works without one. The failure
    // comes before the log entry, so a refused subscription leaves no trace in calls.
    if (!feed || (on && folder.empty())) return orv::E_FAIL;
    feed->subscribed = on != 0;
    return Call(on ? u"subscribe " : u"unsubscribe ", url);
  }
  orv::HRESULT GetFeedEpisodes(const char16_t* url, std::uint32_t, orv::MediaCollection** out) override {
    *out = nullptr;
    const FakeFeed* feed = Find(url);
    if (!feed) return orv::E_FAIL;
    // The new collection goes to the caller together with the reference it was created with. On an
    // unknown URL the caller gets null and E_FAIL instead.
    orv::MemoryMediaCollection* episodes = orv::CreateMediaCollection();
    for (const std::u16string& source : feed->episodes) {
      orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
      item->Reset(source.c_str());
      item->SetString(orv::TAG_TITLE, (u"Episode " + source.substr(source.rfind(u'/') + 1)).c_str());
      episodes->Append(item);
      // Gives up the creating reference once the collection has the item, leaving the collection
      // to keep it alive.
      item->Release();
    }
    *out = episodes;
    return 0;
  }

 private:
  // The pointer goes into the feeds vector, so it holds only until a feed is added or removed.
  FakeFeed* Find(const char16_t* url) {
    for (FakeFeed& f : feeds)
      if (f.url == url) return &f;
    return nullptr;
  }
  orv::HRESULT Call(const char16_t* what, const char16_t* url) {
    calls.push_back(std::u16string(what) + url);
    return 0;
  }
};

// OfferManager is registered as a plain function and can't carry an object, so the manager reaches
// it through this global. While it is null the handler refuses to create anything.
FakeFeedManager* g_manager = nullptr;
std::u16string g_askedUrl;

// Offers the stand-in manager to the player, as the podcast subscriptions plug-in offers its own.
std::int32_t OfferManager(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize) {
  // With the probe bit set, the caller only asks whether the request is handled. The bit is
  // stripped, the rest compared, and no buffer is touched.
  if (code & orv::HOSTREQ_PROBE) return (code & ~orv::HOSTREQ_PROBE) == orv::HOSTREQ_CREATE_OBJECT ? 0 : orv::E_FAIL;
  // A real request carries a 16-byte interface id in and has room for exactly one pointer out.
  // Other sizes are refused before the buffers are read or written.
  if (code != orv::HOSTREQ_CREATE_OBJECT || inSize != 16 || !outSize || *outSize != sizeof(void*) || !g_manager)
    return orv::E_FAIL;
  orv::IID iid;
  std::memcpy(&iid, in, sizeof iid);
  // QueryInterface follows the COM rule and adds a reference for the asker, separate from the one
  // the fixture holds.
  return g_manager->QueryInterface(iid, static_cast<void**>(out));
}

// The Add URL dialog answers with the test's URL.
std::int32_t HostWithAddUrl(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (id != orv::HOSTMSG_ASK_URL) return RealCoreHostCall(id, in, inSize, out, outSize);
  if (inSize != sizeof(void*) || outSize < (g_askedUrl.size() + 1) * 2) return -1;
  std::memcpy(out, g_askedUrl.c_str(), (g_askedUrl.size() + 1) * 2);
  // An empty test URL plays the part of a dialog closed without an address: the result is 0
  // instead of 1.
  return g_askedUrl.empty() ? 0 : 1;
}

class Podcasts : public RealLibraryCore {
 protected:
  void SetUp() override {
    RealLibraryCore::SetUp();
    Record(kBrowserRecord).hostCall = HostWithAddUrl;
    // Must come before the new manager is offered, or the browser could go on using one it
    // obtained earlier.
    ReleaseFeedManager();  // the browser asks for its manager again
    g_manager = new FakeFeedManager;
    ASSERT_EQ(orv::HostCall(orv::HOSTMSG_ADD_HANDLER, reinterpret_cast<void*>(&OfferManager), sizeof(void*), nullptr, 0), 0);
    Nav() = Navigation{};
    Nav().view = CurrentViewRows().podcasts;
    Nav().depth = 0;
    manager().feeds = {
        {u"http://f/idle", u"Idle", true, 0, 0, 0, {u"http://f/idle/1.mp3", u"http://f/idle/2.mp3"}},
        {u"http://f/big", u"Big", true, orv::FEED_DOWNLOADING, 3'000'000'000, 6'000'000'000, {u"http://f/big/1.mp3"}},
        {u"http://f/wait", u"Waiting", true, orv::FEED_WAITING, 0, 0, {u"http://f/wait/1.mp3"}},
        {u"http://f/fetch", u"", true, orv::FEED_FETCHING, 1'000'000'000, 2'000'000'000, {}},
        {u"http://f/new", u"New", false, 0, 0, 0, {u"http://f/new/1.mp3", u"http://f/new/2.mp3"}},
    };
  }
  void TearDown() override {
    // The browser gives its reference back first, then the handler is removed so that nobody can
    // ask for the manager again, and only then does the fixture drop its own reference.
    ReleaseFeedManager();
    orv::HostCall(orv::HOSTMSG_REMOVE_HANDLER, reinterpret_cast<void*>(&OfferManager), sizeof(void*), nullptr, 0);
    g_manager->Release();
    g_manager = nullptr;
    g_askedUrl.clear();
    Record(kBrowserRecord).hostCall = RealCoreHostCall;
  }
  FakeFeedManager& manager() { return *g_manager; }

  // Runs one navigation step and expects the podcast view to take it. The result starts at -1, so
  // a step that reports nothing back fails the callers' comparison with 0. Here action -1
  // rebuilds, 0 opens or plays, 2 enqueues and 3 deletes.
  std::int32_t Step(std::int32_t action, std::uintptr_t wParam = 0) {
    std::int32_t result = -1;
    EXPECT_TRUE(PodcastNavigate(view.dialog, action, wParam, &result));
    return result;
  }
  // The row text must match in full, including the percentage of a progress row. A failed
  // assertion leaves only this helper, and the calling test runs on.
  void Choose(const std::u16string& row, std::int32_t action = 0, std::uintptr_t wParam = 0) {
    ASSERT_TRUE(view.Choose(row)) << plat::text::Utf16ToUtf8(row);
    ASSERT_EQ(Step(action, wParam), 0);
  }
  std::vector<std::u16string> PlaylistSources() {
    std::vector<std::u16string> sources;
    if (orv::Playlist* list = core->GetPlaylist())
      for (std::int32_t i = 0; i < list->GetCount(); ++i) sources.push_back(list->GetEntry(i)->path);
    return sources;
  }

  ViewHarness view;
};

TEST_F(Podcasts, TheListShowsCommandRowsThenEveryFeedWithItsState) {
  ASSERT_EQ(Step(0), 0);
  EXPECT_EQ(view.Rows(), (std::vector<std::u16string>{u"Add Podcast Feed", u"Stop Downloads (50% done)", u"Idle", u"Big",
                                                       u"Waiting", u"http://f/fetch", u"New"}));
  // Row by row: the add command, the stop command, then the feeds. An idle subscribed feed has 21,
  // a loading one 20, a waiting one 19, a fetching one 18, and the unsubscribed New has 5.
  const std::vector<int> images = {5, 20, 21, 20, 19, 18, 5};
  for (int row = 0; row < 7; ++row) EXPECT_EQ(view.Image(row), images[row]) << row;
  EXPECT_EQ(ListRowFlags(view.list, 0), kRowLeading);
  EXPECT_EQ(ListRowFlags(view.list, 1), kRowLeading | kRowDownload);
  // The range covers the feed rows and leaves out the two command rows: five feeds at rows 2 to 6.
  EXPECT_EQ(Nav().rangeFirst, 2);
  EXPECT_EQ(Nav().rangeLast, 6);
  EXPECT_EQ(view.Title(), u"Podcasts");
  EXPECT_EQ(Nav().depth, 1);
  // The golden pictures draw these rows.
  EXPECT_EQ(view.RowsTsv(), ReadFixture("rows-podcasts.tsv"));
  // Nothing loading: no progress row.
  for (FakeFeed& feed : manager().feeds) feed.flags = 0;
  // A step opens the level below the depth it starts from: from 0 it builds the podcast list and
  // leaves depth at 1. Without the reset, the rebuild would be aimed one level deeper.
  Nav().depth = 0;
  ASSERT_EQ(Step(-1), 0);
  EXPECT_EQ(view.Rows()[1], u"Idle");
}

TEST_F(Podcasts, TheProgressRowNeverReads100BeforeTheEndAndAnEndReloadsTheView) {
  manager().feeds = {{u"http://f/a", u"A", true, orv::FEED_DOWNLOADING, 10, 100, {}}};
  ASSERT_EQ(Step(0), 0);
  ASSERT_EQ(view.Rows()[1], u"Stop Downloads (10% done)");
  // 999,999 of 1,000,000 is 99.9999 percent, which must read 99 because a byte is still due.
  manager().feeds[0].done = 999'999;
  manager().feeds[0].total = 1'000'000;
  UpdateDownloadProgress(view.dialog);
  EXPECT_EQ(view.Rows()[1], u"Stop Downloads (99% done)");
  // A waiting episode counts one byte still to come.
  manager().feeds[0].flags = orv::FEED_WAITING;
  UpdateDownloadProgress(view.dialog);
  // The byte counts from the earlier step are still set on the feed, but a waiting feed doesn't
  // use them: 0 of 1 gives 0%.
  EXPECT_EQ(view.Rows()[1], u"Stop Downloads (0% done)");
  // With no flag left nothing is loading, which the next update must take as the end of the
  // downloads.
  manager().feeds[0].flags = 0;
  UpdateDownloadProgress(view.dialog);
  ui::MSG msg;
  // The update posts a command to the dialog instead of rebuilding the list itself, so the test
  // takes it from the queue. The filter names WM_COMMAND alone, and other messages stay queued.
  ASSERT_TRUE(ui::PeekMessage(&msg, view.dialog, ui::WM_COMMAND, ui::WM_COMMAND, ui::PM_REMOVE));
  EXPECT_EQ(msg.wParam, 9998u);
  EXPECT_EQ(msg.lParam, 120);
}

TEST_F(Podcasts, AddPodcastFeedAsksForAnAddressAndStopDownloadsCancelsEverything) {
  ASSERT_EQ(Step(0), 0);
  // The empty answer stands for a cancelled dialog and must send nothing, so after both rounds the
  // log holds a single add. In both cases the view stays on the podcast list.
  for (const std::u16string answer : {u"", u"http://f/added"}) {
    g_askedUrl = answer;
    Choose(u"Add Podcast Feed");
    EXPECT_EQ(Nav().depth, 1);
  }
  EXPECT_EQ(manager().calls, (std::vector<std::u16string>{u"add http://f/added"}));
  EXPECT_EQ(view.Rows().back(), u"http://f/added");
  Choose(u"Stop Downloads (50% done)");
  EXPECT_EQ(manager().calls.back(), u"cancel all");
  EXPECT_EQ(Nav().depth, 1);
  // The dialog's Add To Podcasts takes a web row's address.
  ClearList(view.list);
  const int row = AddListRow(view.list, u"A feed on the web", 6);
  // The address sits in column 1, beside the visible title in the first column, and that is where
  // the feed's URL is taken from.
  orv::UberListSetItemText(view.list, row, 1, u"http://f/web.rss");
  AddSelectedRowAsFeed(view.dialog);
  EXPECT_EQ(manager().calls.back(), u"add http://f/web.rss");
}

TEST_F(Podcasts, DeleteAsksBeforeRemovingAFeedUnlessTheNavigationSaysNotTo) {
  ASSERT_EQ(Step(0), 0);
  // One answer is scripted: No. It serves the first delete, and the count of questions staying at
  // 1 shows that the second delete, with kDeleteWithoutAsking, went ahead without a message box.
  lv::ScriptedAnswerer answers{lv::IDNO};
  Choose(u"Idle", 3);
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(answers.Asked()[0].text, u"Remove feed from list?");
  EXPECT_EQ(answers.Asked()[0].caption, u"Orvanto");
  EXPECT_TRUE(manager().calls.empty());
  Choose(u"Idle", 3, kDeleteWithoutAsking);
  EXPECT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(manager().calls, (std::vector<std::u16string>{u"remove http://f/idle"}));
  EXPECT_EQ(view.RowOf(u"Idle"), -1);
  Choose(u"Add Podcast Feed", 3);  // not a feed: nothing
  EXPECT_EQ(manager().calls.size(), 1u);
}

TEST_F(Podcasts, AFeedShowsItsCommandsByStateThenItsEpisodes) {
  // The two command rows expected on top of a feed's episodes. The second depends on the download
  // state and, for an idle feed, on the subscription. An unsubscribed feed offers its removal in
  // the first row where the others offer a refresh.
  struct Case {
    std::u16string feed;
    std::u16string first, second;
    int secondImage;
  };
  manager().feeds[2].episodes = {u"http://f/wait/1.mp3"};
  const Case cases[] = {
      {u"New", u"Remove Podcast Feed", u"Subscribe", 21},
      {u"Waiting", u"Refresh Feed", u"Cancel Pending Downloads", 19},
      {u"Big", u"Refresh Feed", u"Stop Downloads (50% done)", 20},
      {u"Idle", u"Refresh Feed", u"Unsubscribe", 21},
  };
  for (const Case& c : cases) {
    Nav().depth = 0;
    ASSERT_EQ(Step(0), 0);
    Choose(c.feed);
    EXPECT_EQ(Nav().depth, 2) << plat::text::Utf16ToUtf8(c.feed);
    EXPECT_EQ(view.Title(), c.feed);
    const std::vector<std::u16string> rows = view.Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], c.first);
    EXPECT_EQ(rows[1], c.second);
    EXPECT_EQ(view.Image(1), c.secondImage);
    // Row 2 is the first episode, right after the two command rows.
    EXPECT_EQ(view.Image(2), 6);
    EXPECT_FALSE(CurrentFeed().empty());
  }
  // A feed without episodes is not entered.
  Nav().depth = 0;
  ASSERT_EQ(Step(0), 0);
  // This feed has a title row but an empty episode list, so choosing it shows the podcast list
  // again and depth stays at 1.
  Choose(u"http://f/fetch");
  EXPECT_EQ(Nav().depth, 1);
  EXPECT_EQ(view.Rows()[0], u"Add Podcast Feed");
  // A rebuild at the feed's level opens the current feed again.
  Choose(u"Idle");
  // Depth 1 is the level from which a feed is entered, so the rebuild goes to the feed remembered
  // as current and ends at depth 2 again, with no row chosen.
  Nav().depth = 1;
  ASSERT_EQ(Step(-1), 0);
  EXPECT_EQ(view.Rows()[1], u"Unsubscribe");
  EXPECT_EQ(Nav().depth, 2);
}

TEST_F(Podcasts, SubscribingWithoutADownloadFolderTellsWhereToSetOne) {
  lv::ScriptedAnswerer answers;
  // In the first round the manager refuses because the folder is empty, and the message appears.
  // In the second the subscription succeeds. Both rounds return to the podcast list.
  for (const std::u16string folder : {u"", u"/downloads"}) {
    manager().folder = folder;
    Nav().depth = 0;
    ASSERT_EQ(Step(0), 0);
    Choose(u"New");
    Choose(u"Subscribe");
    EXPECT_EQ(Nav().depth, 1);  // back at the podcast list
    EXPECT_EQ(view.Title(), u"Podcasts");
  }
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(answers.Asked()[0].text,
            u"Please set your download folder in Browse > Settings before subscribing to a podcast.");
  // The successful round subscribes first and then refreshes the feed. The refused one left no
  // entry, so these are the first two in the log.
  EXPECT_EQ(manager().calls, (std::vector<std::u16string>{u"subscribe http://f/new", u"refresh http://f/new"}));
  // Subscribed and loading: the second row cancels this feed's downloads; the first refreshes.
  Nav().depth = 0;
  ASSERT_EQ(Step(0), 0);
  Choose(u"Big");
  Choose(u"Stop Downloads (50% done)");
  Nav().depth = 0;
  ASSERT_EQ(Step(0), 0);
  Choose(u"Idle");
  Choose(u"Refresh Feed");
  EXPECT_EQ(manager().calls.back(), u"refresh http://f/idle");
  // Index 2 follows the subscribe and refresh entries from above. Stopping inside a feed names
  // that feed's URL, unlike the stop row of the podcast list, which cancels everything.
  EXPECT_EQ(manager().calls[2], u"cancel http://f/big");
}

TEST_F(Podcasts, TheSettingsFolderLineIsTheManagersDownloadFolder) {
  manager().folder = u"/home/me/Podcasts";
  BindFeedFolder();
  ASSERT_TRUE(FeedFolder().get && FeedFolder().set);
  EXPECT_EQ(FeedFolder().get(), u"/home/me/Podcasts");
  FeedFolder().set(u"/media/card/Podcasts");
  EXPECT_EQ(manager().folder, u"/media/card/Podcasts");
  EXPECT_EQ(manager().calls, (std::vector<std::u16string>{u"load settings"}));
  // Without a manager the line stays empty and nothing is stored.
  ASSERT_EQ(orv::HostCall(orv::HOSTMSG_REMOVE_HANDLER, reinterpret_cast<void*>(&OfferManager), sizeof(void*), nullptr, 0), 0);
  // Both steps are needed: the browser may still hold the manager after the handler is gone, and
  // with the handler in place it could simply ask for it again.
  ReleaseFeedManager();
  BindFeedFolder();
  EXPECT_FALSE(FeedFolder().get || FeedFolder().set);
  // Put back so that TearDown finds the handler it removes.
  ASSERT_EQ(orv::HostCall(orv::HOSTMSG_ADD_HANDLER, reinterpret_cast<void*>(&OfferManager), sizeof(void*), nullptr, 0), 0);
}

TEST_F(Podcasts, EpisodesPlayAloneAndEnqueueAloneOrAsTheWholeFeed) {
  for (const std::uint32_t all : {0u, 1u}) {
    SetPluginDword(u"PodcastPlayAll", all);
    // Both rounds share one playlist, so the first round's episode would otherwise show up in the
    // second.
    orv::HostCall(orv::HOSTMSG_PLAYLIST_CLEAR, nullptr, 0, nullptr, 0);
    Nav().depth = 0;
    ASSERT_EQ(Step(0), 0);
    Choose(u"Idle");
    Choose(u"Episode 2.mp3", 2);
    // Enqueueing the second episode adds just that one with PodcastPlayAll at 0, and the whole
    // feed in its own order with it at 1.
    const std::vector<std::u16string> expected =
        all ? std::vector<std::u16string>{u"http://f/idle/1.mp3", u"http://f/idle/2.mp3"}
            : std::vector<std::u16string>{u"http://f/idle/2.mp3"};
    EXPECT_EQ(PlaylistSources(), expected);
    // The message names the chosen episode even when the whole feed was added. Its overlay is on
    // row 3: two command rows, Episode 1 at row 2, then Episode 2.
    EXPECT_EQ(view.Status(), u"Episode 2.mp3 added.");
    EXPECT_EQ(view.Overlay(3), 0x200u);
    EXPECT_EQ(Nav().depth, 2);
  }
  // Drops what the enqueue rounds recorded, so the actions found below come from playing.
  MainWindowActions().clear();
  // PodcastPlayAll is still 1 from the last round, yet playing replaces the playlist with the
  // chosen episode alone.
  Choose(u"Episode 1.mp3", 0);
  EXPECT_EQ(PlaylistSources(), std::vector<std::u16string>{u"http://f/idle/1.mp3"});
  EXPECT_TRUE(ViewHarness::GotAction(4, 1));
  EXPECT_TRUE(ViewHarness::GotAction(124, 3));
}

TEST_F(Podcasts, ItemsOfOtherCollectionsShowTheirEpisodeDownloadState) {
  // States are looked up by episode address, not by feed. The third item has no entry, gets flags
  // 0 and keeps the image of an item without a download.
  manager().episodeStates = {{u"http://f/a.mp3", orv::FEED_DOWNLOADING}, {u"http://f/b.mp3", orv::FEED_WAITING}};
  orv::MemoryMediaCollection* items = orv::CreateMediaCollection();
  for (const char16_t* source : {u"http://f/a.mp3", u"http://f/b.mp3", u"http://f/c.mp3"}) {
    orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
    item->Reset(source);
    items->Append(item);
    item->Release();
  }
  FillListFromCollection(view.list, items, 6, true);
  items->Release();
  EXPECT_EQ(view.Image(0), 20);
  EXPECT_EQ(view.Image(1), 19);
  EXPECT_EQ(view.Image(2), 5);
}

TEST_F(Podcasts, LibraryGroupRowsAndTheirLevelsBelongToTheLibraryView) {
  ASSERT_EQ(Step(0), 0);
  AddListRow(view.list, u"A library group", 2);
  ASSERT_TRUE(view.Choose(u"A library group"));
  std::int32_t result = 0;
  // Called directly because Step expects the view to accept the action. False hands the row over
  // to the library view.
  EXPECT_FALSE(PodcastNavigate(view.dialog, 0, 0, &result));
  // Depth 2 alone doesn't make it a podcast level: a feed must also be current, and this test has
  // opened none.
  Nav().depth = 2;
  EXPECT_FALSE(PodcastNavigate(view.dialog, -1, 0, &result));  // no feed is current
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_podcast_view_test

namespace gen_suite::testing::gen_suite_podcast_view_test {
namespace {

// Through the browser dialog, over a library scanned from the browse fixtures' podcast episodes.
class PodcastsInTheBrowser : public Podcasts {
 protected:
  void SetUp() override {
    Podcasts::SetUp();
    // The handler gets its way to the core before it is started, and the started event follows its
    // init.
    Record(kPodcastRecord).hostCall = RealCoreHostCall;
    PodcastHandlerInit();
    PodcastHandlerOnNotify(orv::EVT_STARTED, nullptr, 0, nullptr, 0);
    const std::filesystem::path music = std::filesystem::path(main->home.path()) / "podcast";
    std::filesystem::copy(ORVANTO_FIXTURES "/browse/podcast", music);
    // The episodes are copied under the test's own home first, and the scan must store both.
    // Waiting for the library before the browser starts means its groups are there when the dialog
    // opens.
    ASSERT_EQ(tool::ScanFolders(*core, {plat::text::Utf8ToUtf16(music.string())}).stored, 2);
    tool::WaitForLibrary(*core);
    MediaBrowserInit();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the browser goes first, then the handler, and its host call is
    // cleared only after it has quit.
    MediaBrowserQuit();
    PodcastHandlerQuit();
    Record(kPodcastRecord).hostCall = nullptr;
    Podcasts::TearDown();
  }
  static constexpr std::uint32_t kPodcastRecord = 3;
};

TEST_F(PodcastsInTheBrowser, FeedRowsLeadTheLibraryGroupsThatNoFeedStandsFor) {
  lv::ScriptedAnswerer answers;
  std::vector<std::vector<std::u16string>> seen;
  int phase = 0;
  // The callback is run again as the dialog moves on, and returning true ends it. Rows are
  // collected before the phase advances and skipped in phase 0, so phases 1 to 4 give the four
  // lists checked below.
  RunBrowserDialog([&](HWND dialog) {
    if (phase > 0) seen.push_back(DialogRows(dialog));
    switch (phase++) {
      case 0: EXPECT_TRUE(ChooseInDialog(dialog, u"Podcasts")); return false;
      case 1: EXPECT_TRUE(ChooseInDialog(dialog, u"The Show")); return false;
      case 2:
        ui::SendMessage(dialog, ui::WM_COMMAND, 40015, 0);  // Back to the feeds
        return false;
      case 3:
        // Deleted without a question, and a feed named as the library's group hides that group.
        manager().feeds[0].title = u"The Show";
        // The new title is set while the old list is still shown. Deleting Big rebuilds the list,
        // which then picks up the title as well.
        EXPECT_TRUE(ChooseInDialog(dialog, u"Big", 3, kDeleteWithoutAsking));
        return false;
      default: return true;
    }
  });
  ASSERT_EQ(seen.size(), 4u);
  // The last row is the library's own group, placed after the feeds. Opening it shows the two
  // scanned episodes under a shuffle row.
  EXPECT_EQ(seen[0], (std::vector<std::u16string>{u"Add Podcast Feed", u"Stop Downloads (50% done)", u"Idle", u"Big",
                                                   u"Waiting", u"http://f/fetch", u"New", u"The Show"}));
  EXPECT_EQ(seen[1], (std::vector<std::u16string>{u"Shuffle All", u"Episode One", u"Episode Two"}));
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(seen[3], (std::vector<std::u16string>{u"Add Podcast Feed", u"Stop Downloads (50% done)", u"The Show",
                                                   u"Waiting", u"http://f/fetch", u"New"}));
  EXPECT_TRUE(answers.Asked().empty());
  EXPECT_EQ(manager().calls, (std::vector<std::u16string>{u"remove http://f/big"}));
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_podcast_view_test
