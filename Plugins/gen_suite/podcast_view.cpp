/*
 * Runs the podcast part of the media browser: a list of feeds at depth 1, and one feed's commands
 * and episodes at depth 2. PodcastNavigate takes the user's action and, from the depth and the
 * selected row, opens a feed, runs a command or plays an episode. Feed data is read anew from the
 * feed manager each time; the shared ViewState keeps only the manager, the open feed's URL and the
 * row counts. Row numbers carry meaning, so the order in which the lists are built must agree with
 * the rows that navigation tests. The manager is asked for once and kept until ReleaseFeedManager.
 */
#include "gen_suite/podcast_view.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "controls/list/uber_list.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_settings.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/browser_view_ops.h"
#include "gen_suite/host.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/plugin_settings.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/text/format.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"

namespace gen_suite {

namespace lv = plat::controls;
namespace ui = plat::ui;

namespace {

constexpr int kEpisodeImage = 6;
constexpr std::uint32_t kAskUrlChars = 4096;  // the Add URL dialog's 8192-byte answer
constexpr ui::LPARAM kReloadPodcasts = 120;

// A copy of one feed's status at the moment of reading; it owns its strings and does not follow
// later changes.
struct Feed {
  std::u16string url;
  std::u16string title;
  bool subscribed = false;
  std::uint32_t flags = 0;
  std::uint64_t done = 0, total = 0;
};

struct ViewState {
  orv::FeedManager* manager = nullptr;
  bool asked = false;  // the host was asked for a manager (once until quit)
  // Empty on the podcast list, set on a feed's level; navigation and the progress update tell the
  // two apart by it.
  std::u16string currentFeed;
  int leadingRows = 0;  // command rows above the feeds of the podcast list
  int feedRows = 0;
};

ViewState& V() {
  static ViewState state;
  return state;
}

// Fills `feed` only on success. The title falls back to the URL when it is missing or empty, so a
// feed row always has a text.
bool ReadStatus(orv::FeedManager* manager, const std::u16string& url, Feed* feed) {
  orv::FeedStatus status;
  // The size is filled in before the call, which takes the structure by address.
  status.size = orv::kFeedStatusSize;
  if (orv::Failed(manager->GetFeedStatus(url.c_str(), &status))) {
    // Freed on failure as well, in case the call had already set it; SysFreeString accepts null.
    plat::text::SysFreeString(status.title);
    return false;
  }
  feed->url = url;
  feed->title = status.title ? std::u16string(status.title, plat::text::SysStringLen(status.title)) : url;
  if (feed->title.empty()) feed->title = url;
  feed->subscribed = status.subscribed != 0;
  feed->flags = status.flags;
  feed->done = status.bytesDone;
  feed->total = status.bytesTotal;
  plat::text::SysFreeString(status.title);
  return true;
}

// Feeds whose URL or status cannot be read are left out, so the result may be shorter than the
// manager's count and its indexes need not match the manager's. No manager gives an empty list.
std::vector<Feed> ReadFeeds(orv::FeedManager* manager) {
  std::vector<Feed> feeds;
  if (!manager) return feeds;
  const std::int32_t count = manager->GetFeedCount();
  for (std::int32_t i = 0; i < count; ++i) {
    orv::Bstr url = manager->GetFeedUrl(i);
    if (!url) continue;
    Feed feed;
    if (ReadStatus(manager, std::u16string(url, plat::text::SysStringLen(url)), &feed)) feeds.push_back(std::move(feed));
    plat::text::SysFreeString(url);
  }
  return feeds;
}

// The Subscriptions page's folder line, through the browser's feed manager.
std::u16string ManagerDownloadFolder() {
  orv::FeedManager* manager = BrowserFeedManager();
  orv::Bstr folder = nullptr;
  if (!manager || orv::Failed(manager->GetDownloadFolder(&folder)) || !folder) return {};
  std::u16string text(folder, plat::text::SysStringLen(folder));
  plat::text::SysFreeString(folder);
  return text;
}

void SetManagerDownloadFolder(const std::u16string& folder) {
  if (orv::FeedManager* manager = BrowserFeedManager()) {
    manager->SetDownloadFolder(folder.c_str());
    manager->LoadSettings();
  }
}

std::u16string StopDownloadsText(std::uint64_t done, std::uint64_t total, bool cap) {
  return plat::text::Format(LoadText(263), DownloadPercent(done, total, cap));
}

// Feed URLs with unplayed podcast items of the device's own content.
orv::ValueList* UnplayedFeeds() {
  orv::MediaItem* query = nullptr;
  HostCall(orv::HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0, &query, orv::kHostMsgPointerSize);
  if (!query) return nullptr;
  query->SetGuid(orv::TAG_COLLECTION, &orv::kCollectionDevice);
  query->SetGuid(orv::TAG_MEDIASUBTYPE, &orv::kMediaSubtypePodcastGuid);
  const std::int32_t zero = 0, unplayed = 94;
  query->SetValue(orv::TAG_PLAY_COUNT, 0, &zero, sizeof zero);
  query->SetValue(orv::TAG_QUERY_OPERATOR, static_cast<std::int32_t>(orv::TAG_PLAY_COUNT), &unplayed, sizeof unplayed);
  // Grouping by the feed tag makes the answer a list of feed URLs instead of single episodes.
  const auto group = static_cast<std::int32_t>(orv::TAG_ITUNES_TRACK_WEB_FEED);
  query->SetValue(orv::TAG_QUERY_PARAMS, orv::kQueryParamTag, &group, sizeof group);
  orv::ValueList* values = nullptr;
  HostCall(orv::HOSTMSG_LIBRARY_GROUP_QUERY, query, orv::kHostMsgPointerSize, &values, orv::kHostMsgPointerSize);
  // Only the query is released here; the returned list belongs to the caller, who must release it.
  query->Release();
  return values;
}

// The order of the tests sets the precedence: a feed both downloading and fetching shows 20, and
// an unsubscribed one shows 5 only while idle. Without a list of unplayed feeds an idle subscribed
// feed shows 21.
int FeedImage(const Feed& feed, orv::ValueList* unplayed) {
  if (feed.flags & orv::FEED_DOWNLOADING) return 20;
  if (feed.flags & orv::FEED_WAITING) return 19;
  if (feed.flags & orv::FEED_FETCHING) return 18;
  if (!feed.subscribed) return 5;
  std::int32_t listed = 0;
  if (unplayed) unplayed->Contains(feed.url.c_str(), 0, &listed);
  return listed ? 22 : 21;
}

// The podcast list: "Add Podcast Feed", the progress row while anything loads, then the feeds.
void BuildPodcastList(HWND dialog) {
  ViewState& v = V();
  Navigation& nav = Nav();
  HWND list = BrowserList(dialog);
  v.currentFeed.clear();
  ClearList(list);
  ui::SetWindowText(dialog, LoadText(212).c_str());
  const std::vector<Feed> feeds = ReadFeeds(BrowserFeedManager());
  orv::ValueList* unplayed = feeds.empty() ? nullptr : UnplayedFeeds();
  std::uint64_t done = 0, total = 0;
  bool loading = false;
  for (const Feed& feed : feeds) {
    // Waiting feeds do not count here, so the progress row appears only once something is being
    // fetched or downloaded.
    if (feed.flags & (orv::FEED_DOWNLOADING | orv::FEED_FETCHING)) {
      loading = true;
      done += feed.done;
      total += feed.total;
    }
    const int row = AddListRow(list, feed.title, FeedImage(feed, unplayed));
    // The URL in column 1 is what opening or deleting the row later uses to find the feed.
    if (row >= 0) orv::UberListSetItemText(list, row, 1, feed.url.c_str());
  }
  if (unplayed) unplayed->Release();
  v.leadingRows = 1;
  if (loading) {
    // Both leading rows go in at 0, so this one is inserted first and "Add Podcast Feed" then
    // pushes it down to row 1.
    InsertListRow(list, 0, StopDownloadsText(done, total, true), 20, kRowLeading | kRowDownload);
    ++v.leadingRows;
  }
  InsertListRow(list, 0, LoadText(235), 5, kRowLeading);
  v.feedRows = static_cast<int>(feeds.size());
  // With two leading rows and three feeds the range is 2 to 4; without feeds both ends are -1.
  nav.rangeFirst = feeds.empty() ? -1 : v.leadingRows;
  nav.rangeLast = feeds.empty() ? -1 : v.leadingRows + v.feedRows - 1;
  SelectListRow(list, 0);
  nav.depth = 1;
}

// Its 0 is the navigation result, so commands can end by returning this call.
std::int32_t ReturnToPodcastList(HWND dialog) {
  Nav().depth = 0;
  BuildPodcastList(dialog);
  return 0;
}

// A feed's level: its commands on top, then its episodes. Without episodes nothing changes.
std::int32_t OpenFeed(HWND dialog, const std::u16string& url) {
  orv::FeedManager* manager = BrowserFeedManager();
  Feed feed;
  if (!manager || !ReadStatus(manager, url, &feed)) return 0;
  orv::MediaCollection* episodes = nullptr;
  {
    WaitCursor wait;
    manager->GetFeedEpisodes(url.c_str(), 0, &episodes);
  }
  std::int32_t count = 0;
  if (episodes) episodes->GetCount(&count);
  // Leaves before the list or the current feed is touched, so the podcast list stays as it was.
  if (count <= 0) {
    if (episodes) episodes->Release();
    return 0;
  }
  V().currentFeed = url;
  HWND list = BrowserList(dialog);
  ui::SetWindowText(dialog, feed.title.c_str());
  ClearList(list);
  FillListFromCollection(list, episodes, kEpisodeImage, false);
  episodes->Release();
  // Gives each episode row the same image. This runs before the commands are inserted, so they
  // keep their own images.
  for (int row = 0; row < orv::UberListGetItemCount(list); ++row) {
    lv::LVITEM item;
    item.mask = lv::LVIF_IMAGE;
    item.iItem = row;
    item.iImage = kEpisodeImage;
    orv::UberListSetItem(list, &item);
  }
  struct Command {
    std::u16string text;
    int image;
    std::uint32_t flags;
  };
  // These two rows must agree with what FeedCommand does for rows 0 and 1: refresh, or remove when
  // unsubscribed; then cancel while downloading or waiting, else switch the subscription.
  Command first{LoadText(261), 18, kRowLeading}, second;
  if (!feed.subscribed) {
    first = {LoadText(626), 5, kRowLeading};
    second = {LoadText(259), 21, kRowLeading};
  } else if (feed.flags & orv::FEED_DOWNLOADING) {
    second = {StopDownloadsText(feed.done, feed.total, false), 20, kRowLeading | kRowDownload};
  } else if (feed.flags & orv::FEED_WAITING) {
    second = {LoadText(266), 19, kRowLeading};
  } else {
    second = {LoadText(260), 21, kRowLeading};
  }
  // The second command goes in first, since the next insert at 0 moves it to row 1; the episodes
  // then start at row 2.
  InsertListRow(list, 0, second.text, second.image, second.flags);
  InsertListRow(list, 0, first.text, first.image, first.flags);
  SelectListRow(list, 0);
  Navigation& nav = Nav();
  nav.rangeFirst = nav.rangeLast = -1;
  nav.depth = 2;
  return 0;
}

bool ConfirmRemove(HWND dialog) { return AskOrvanto(dialog, 222, lv::MB_YESNO) == lv::IDYES; }

// Reads the status again, because it may have changed since the rows were drawn, and acts on the
// new one. All paths end at the podcast list, also when the feed is gone or the user declines the
// removal.
std::int32_t FeedCommand(HWND dialog, int row) {
  orv::FeedManager* manager = BrowserFeedManager();
  const std::u16string url = V().currentFeed;
  Feed feed;
  if (!manager || !ReadStatus(manager, url, &feed)) return ReturnToPodcastList(dialog);
  const char16_t* u = url.c_str();
  if (row == 0) {
    if (feed.subscribed)
      manager->RefreshFeed(u);
    else if (ConfirmRemove(dialog))
      manager->RemoveFeed(u);
  } else if (feed.subscribed && (feed.flags & (orv::FEED_DOWNLOADING | orv::FEED_WAITING))) {
    manager->CancelFeedDownloads(u);
  } else {
    // Switches the subscription to its opposite. Only a new subscription that succeeded is
    // refreshed at once; a failure shows a message instead.
    const bool subscribe = !feed.subscribed;
    if (orv::Failed(manager->SetFeedSubscribed(u, subscribe ? 1 : 0)))
      AskOrvanto(dialog, 267, lv::MB_OK);
    else if (subscribe)
      manager->RefreshFeed(u);
  }
  return ReturnToPodcastList(dialog);
}

// Action 2 hands episodes to the player and leaves the browser open, action 3 does nothing for an
// episode, and other actions play the episode and close.
std::int32_t EpisodeAction(HWND dialog, std::int32_t action, int row) {
  orv::FeedManager* manager = BrowserFeedManager();
  if (!manager || action == 3) return 0;
  orv::MediaCollection* episodes = nullptr;
  {
    WaitCursor wait;
    manager->GetFeedEpisodes(V().currentFeed.c_str(), 0, &episodes);
  }
  if (!episodes) return 0;
  // Two command rows stand above the episodes, so row 5 is episode 3. The collection is fetched
  // anew and may be shorter than the list on screen, hence the check against its count.
  const std::int32_t episode = row - 2;
  std::int32_t count = 0;
  episodes->GetCount(&count);
  if (episode < count) {
    if (action == 2) {
      // KeepOnly cuts the collection down to the chosen episode; with PodcastPlayAll set, the
      // whole feed is handed over.
      if (GetPluginDword(u"PodcastPlayAll", 0) == 0) episodes->KeepOnly(&episode, 1);
      HandItemsToPlayer(episodes);
      ShowRowAdded(dialog, row);
    } else {
      episodes->KeepOnly(&episode, 1);
      PlayItemsAndClose(dialog, episodes, 0);
    }
  }
  episodes->Release();
  return 0;
}

std::int32_t AddFeedAsked(HWND dialog) {
  orv::FeedManager* manager = BrowserFeedManager();
  if (!manager) return ReturnToPodcastList(dialog);
  std::u16string answer(kAskUrlChars, u'\0');
  HWND owner = dialog;
  HostCall(orv::HOSTMSG_ASK_URL, &owner, orv::kHostMsgPointerSize, answer.data(),
           static_cast<std::uint32_t>(answer.size() * sizeof(char16_t)));
  // Cuts the buffer at the first zero. A buffer the host left untouched becomes empty and adds
  // nothing, and a completely filled one still ends at the string's own terminator.
  answer.resize(std::char_traits<char16_t>::length(answer.c_str()));
  if (!answer.empty()) manager->AddFeed(answer.c_str());
  return ReturnToPodcastList(dialog);
}

}  // namespace

// Gives 0 for an unknown total and never more than 100: 1 of 3 is 33, and 120 of 100 is 100. With
// `cap` the latter becomes 99, so 100 is shown only when `done` equals `total`.
std::int32_t DownloadPercent(std::uint64_t done, std::uint64_t total, bool cap) {
  if (total == 0) return 0;
  // Both scaled down together until done x 100 cannot overflow.
  std::uint64_t part = done, whole = total;
  // Halving both keeps their ratio nearly the same. A small total may reach 0 on the way, which
  // the next step counts as 100 instead of dividing by it.
  while (part > std::numeric_limits<std::uint64_t>::max() / 100) {
    part >>= 1;
    whole >>= 1;
  }
  const std::uint64_t percent = whole == 0 ? 100 : std::min<std::uint64_t>(part * 100 / whole, 100);
  if (cap && percent == 100 && done != total) return 99;
  return static_cast<std::int32_t>(percent);
}

// `asked` is set before the call, so a host that gives no manager is not asked again until
// ReleaseFeedManager. The pointer is borrowed: callers must not release it, and must expect null.
orv::FeedManager* BrowserFeedManager() {
  ViewState& v = V();
  if (!v.manager && !v.asked) {
    v.asked = true;
    orv::IID iid = orv::kIID_FeedManager;
    HostCall(orv::HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &v.manager, orv::kHostMsgPointerSize);
  }
  return v.manager;
}

void ReleaseFeedManager() {
  ViewState& v = V();
  if (v.manager) v.manager->Release();
  v.manager = nullptr;
  v.asked = false;
}

// A waiting feed counts as busy here, although it alone brings no progress row to the podcast
// list.
bool AnyFeedBusy() {
  for (const Feed& feed : ReadFeeds(BrowserFeedManager()))
    if (feed.flags & (orv::FEED_DOWNLOADING | orv::FEED_WAITING | orv::FEED_FETCHING)) return true;
  return false;
}

// Either an equal URL or an equal title is enough, compared exactly. Empty arguments are ignored,
// so they match nothing.
bool IsListedFeed(const std::u16string& url, const std::u16string& title) {
  for (const Feed& feed : ReadFeeds(BrowserFeedManager()))
    if ((!url.empty() && feed.url == url) || (!title.empty() && feed.title == title)) return true;
  return false;
}

const std::u16string& CurrentFeed() { return V().currentFeed; }

// True means the action was dealt with and `*result` holds the answer; false leaves it to the
// caller. A negative action asks to rebuild the current level.
bool PodcastNavigate(HWND dialog, std::int32_t action, std::uintptr_t wParam, std::int32_t* result) {
  ViewState& v = V();
  Navigation& nav = Nav();
  HWND list = BrowserList(dialog);
  const bool rebuild = action < 0;
  const int row = SelectedListRow(list);
  *result = 0;
  if (nav.depth <= 0) {
    nav.depth = 0;
    if (action == 0 || rebuild) BuildPodcastList(dialog);
    return true;
  }
  if (rebuild) {
    // On the podcast list the current feed is empty, so only a feed's own level is rebuilt here.
    if (v.currentFeed.empty() || nav.depth > 2) return false;
    nav.depth = 1;
    *result = OpenFeed(dialog, v.currentFeed);
    return true;
  }
  if (row < 0) return true;
  if (nav.depth == 1) {
    if (row == 0) {
      if (action != 3) *result = AddFeedAsked(dialog);
      return true;
    }
    // Row 0 was handled above, so this is the progress row, present only when there are two
    // leading rows; choosing it cancels all downloads.
    if (row < v.leadingRows) {
      if (action != 3) {
        if (orv::FeedManager* manager = BrowserFeedManager()) manager->CancelAllDownloads();
        *result = ReturnToPodcastList(dialog);
      }
      return true;
    }
    // With two leading rows and three feeds, rows 2 to 4 are feeds, and row 5 onwards is not
    // handled here.
    if (row >= v.leadingRows + v.feedRows) return false;
    const std::u16string url = ListRowText(list, row, 1);
    if (action == 3) {
      orv::FeedManager* manager = BrowserFeedManager();
      // kDeleteWithoutAsking skips the question. The list is rebuilt whatever the answer was.
      if (manager && (wParam == kDeleteWithoutAsking || ConfirmRemove(dialog))) manager->RemoveFeed(url.c_str());
      *result = ReturnToPodcastList(dialog);
      return true;
    }
    *result = OpenFeed(dialog, url);
    return true;
  }
  if (nav.depth != 2 || v.currentFeed.empty()) return false;
  *result = row < 2 ? (action == 3 ? 0 : FeedCommand(dialog, row)) : EpisodeAction(dialog, action, row);
  return true;
}

// Renews the text of the download rows in place, without rebuilding the list. On a feed's level
// only that feed is counted, on the podcast list all of them.
void UpdateDownloadProgress(HWND dialog) {
  orv::FeedManager* manager = BrowserFeedManager();
  HWND list = BrowserList(dialog);
  if (!manager || !list) return;
  std::uint64_t done = 0, total = 0;
  for (const Feed& feed : ReadFeeds(manager)) {
    if (!V().currentFeed.empty() && feed.url != V().currentFeed) continue;
    if (feed.flags & (orv::FEED_DOWNLOADING | orv::FEED_FETCHING)) {
      done += feed.done;
      total += feed.total;
    }
    // A waiting feed adds 1 so that the total stays above zero while feeds only queue; otherwise
    // the reload below would be posted.
    if (feed.flags & orv::FEED_WAITING) total += 1;
  }
  if (total == 0) {
    // Nothing is left to measure, so the list is to be rebuilt. Posting lets this call return
    // before the reload runs.
    ui::PostMessage(dialog, ui::WM_COMMAND, kCmdReloadIf, kReloadPodcasts);
    return;
  }
  const std::u16string text = StopDownloadsText(done, total, true);
  for (int row = 0; row < orv::UberListGetItemCount(list); ++row) {
    if ((ListRowFlags(list, row) & kRowDownload) == 0) continue;
    orv::UberListSetItemText(list, row, 0, text.c_str());
    orv::UberListRedrawItems(list, row, row);
  }
}

// Column 1 of the selected row is taken as the feed's address; a row without one adds nothing.
void AddSelectedRowAsFeed(HWND dialog) {
  HWND list = BrowserList(dialog);
  const int row = SelectedListRow(list);
  orv::FeedManager* manager = BrowserFeedManager();
  if (row < 0 || !manager) return;
  const std::u16string source = ListRowText(list, row, 1);
  if (!source.empty()) manager->AddFeed(source.c_str());
}

// Without a feed manager the calls are left empty. Testing for one may itself ask the host to
// create it.
void BindFeedFolder() {
  FeedFolder() = BrowserFeedManager() ? FeedFolderCalls{&ManagerDownloadFolder, &SetManagerDownloadFolder} : FeedFolderCalls{};
}

}  // namespace gen_suite
