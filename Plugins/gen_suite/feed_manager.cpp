/*
 * Keeps the feed list, fetches feed documents and downloads episodes through two download queues.
 * Calls and due refreshes put requests in requests_; RefreshThread takes them one by one to
 * StartRequest, which adds a job to one of the queues. The queues' callbacks record the outcome
 * under lock_ and post messages to a window, whose handler processes arrived documents and
 * releases finished items. feeds_ is used without a lock by the calls and the window handler,
 * while the refresh thread reads the copy threadFeeds_. No queue is called while lock_ is held.
 */
#include "gen_suite/feed_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <random>

#include "gen_suite/downloader.h"
#include "gen_suite/feed_paths.h"
#include "gen_suite/feed_secrets.h"
#include "gen_suite/host.h"
#include "gen_suite/records.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/bstr.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"

namespace gen_suite {

namespace ui = plat::ui;
namespace txt = plat::text;

namespace {

constexpr char16_t kGuardName[] = u"OrvantoFeedPlugin";
constexpr char16_t kWindowClass[] = u"OrvantoFeedManager";
constexpr char16_t kFolderValue[] = u"PodcastDownloadFolder";
constexpr char16_t kFeedsValue[] = u"podcast_feeds";
constexpr std::uint32_t kRegBinary = 3;

// FeedWndProc forwards only 0x8000 to 0x8010, the timer and the refresh message, so a new message
// number has to stay in that range.
constexpr ui::UINT kMsgFeedArrived = 0x8001;
constexpr ui::UINT kMsgRefreshIndex = 0x8003;
constexpr ui::UINT kMsgEpisodeIndex = 0x8004;
constexpr ui::UINT kMsgReleaseItems = 0x8005;
constexpr ui::UINT kMsgArmTimer = 0x8006;  // timers are set on the window's own thread
constexpr std::uintptr_t kReloadTimer = 1;
// Each new event sets the same timer again, so a burst of events ends in one browser reload, two
// seconds after the last.
constexpr std::uint32_t kReloadDelayMs = 2000;

// The first wait also follows a pass that emptied the request list; the idle wait follows a
// timeout with nothing to do. A refresh that falls due during an idle wait can therefore start up
// to five minutes late.
constexpr std::uint32_t kFirstWaitMs = 60'000;
constexpr std::uint32_t kIdleWaitMs = 300'000;
constexpr std::uint32_t kBusyWaitMs = 500;

// The steady clock does not jump when the system time is changed, so the refresh interval is not
// disturbed. Its values mean nothing outside this run and must not be stored.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes ownership of the text and frees it, unlike JobText, which only copies because ForEachJob
// frees the job's texts itself.
std::u16string TakeText(orv::Bstr text) {
  if (!text) return {};
  std::u16string out(text, txt::SysStringLen(text));
  txt::SysFreeString(text);
  return out;
}

// Queues come from the host's object service, so a host that cannot supply one gives null here;
// CreateFeedManager then finds the manager not ready.
orv::DownloadManager* NewDownloadQueue() {
  orv::IID iid = orv::kIID_DownloadManager;
  orv::DownloadManager* queue = nullptr;
  if (FeedHostCall(orv::HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &queue, orv::kHostMsgPointerSize) < 0) return nullptr;
  return queue;
}

// Every job of a queue, its texts freed after the visit.
template <class Visit>
void ForEachJob(orv::DownloadManager* queue, Visit visit) {
  // The texts die after each visit, so a visitor must copy what it wants to keep. The count is
  // read once; an index that has gone invalid since then fails in GetJobInfo and is skipped.
  // Visitors must not remove jobs, as that would shift the indexes.
  if (!queue) return;
  const std::int32_t count = queue->GetCount();
  for (std::int32_t i = 0; i < count; ++i) {
    orv::DownloadJobInfo info;
    info.size = orv::kDownloadJobInfoSize;
    if (orv::Failed(queue->GetJobInfo(i, &info))) continue;
    visit(info);
    txt::SysFreeString(info.url);
    txt::SysFreeString(info.path);
  }
}

std::u16string JobText(orv::Bstr text) { return text ? std::u16string(text, txt::SysStringLen(text)) : std::u16string(); }

// A null item gives an empty URL, which matches no feed.
std::u16string ItemFeedUrl(orv::MediaItem* item) {
  orv::Bstr text = nullptr;
  if (!item || orv::Failed(item->GetString(orv::TAG_ITUNES_TRACK_WEB_FEED, &text))) return {};
  return TakeText(text);
}

// The manager pointer is null until CreateFeedWindow has set it and again once the destructor has
// cleared it; in those spans messages get default handling only.
ui::LRESULT FeedWndProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  static const ui::UINT refresh = ui::RegisterWindowMessage(u"OrvantoFeedBrowserRefresh");
  auto* manager = reinterpret_cast<FeedManagerImpl*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
  if (manager && ((message >= 0x8000 && message <= 0x8010) || message == ui::WM_TIMER || message == refresh))
    manager->OnWindowMessage(message, wParam, lParam);
  return ui::DefWindowProc(window, message, wParam, lParam);
}

// The static runs the class registration once per process, however many managers are created. The
// window has no size and is not shown; it exists to receive posted messages and timers.
ui::HWND CreateFeedWindow(FeedManagerImpl* manager) {
  static const bool registered = [] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = FeedWndProc;
    wc.lpszClassName = kWindowClass;
    return ui::RegisterClass(&wc) != 0;
  }();
  (void)registered;
  ui::HWND window = ui::CreateWindowEx(0, kWindowClass, u"", ui::WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (window) ui::SetWindowLongPtr(window, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(manager));
  return window;
}

void NotifyBrowserReload() {
  static const ui::UINT reload = ui::RegisterWindowMessage(u"OrvantoBrowserUrlReload");
  if (ui::HWND browser = ui::FindWindow(u"OrvantoBrowser", nullptr)) ui::PostMessage(browser, reload, 1, 120);
}

// Creates the folder and the folders above it that are missing.
void EnsureFolder(const std::u16string& folder) {
  // Works from the deepest folder upwards: for /a/b/c with only /a present, the call for /a/b runs
  // first and creates it, then c is made. The test slash > 0 ends the recursion below the root.
  if (folder.empty() || plat::files::PathExists(folder)) return;
  const std::size_t slash = folder.find_last_of(u'/');
  if (slash != std::u16string::npos && slash > 0) EnsureFolder(folder.substr(0, slash));
  plat::files::CreateDirectory(folder);
}

// Maps a downloaded file's lower-cased path to the feed item it came from. Each entry owns one
// reference to its item. There is one map for the process, shared by the managers and the
// track-info handler.
struct PendingMap {
  std::mutex lock;
  std::map<std::u16string, orv::MediaItem*> entries;
};

PendingMap& Pending() {
  static PendingMap map;
  return map;
}

}  // namespace

// Uses the feed record's host function and falls back to the browser record's. With neither set
// the result is kHostMsgFailed and `out` is not touched, so callers set their result to null
// beforehand.
std::int32_t FeedHostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  orv::HostCallFn call = Record(kFeedRecord).hostCall;
  if (!call) call = Record(kBrowserRecord).hostCall;
  return call ? call(id, in, inSize, out, outSize) : orv::kHostMsgFailed;
}

// ---- The pending-episode map ----------------------------------------------------------------------------

void RegisterPendingEpisode(const std::u16string& path, orv::MediaItem* item) {
  if (!item) return;
  std::lock_guard lock(Pending().lock);
  // emplace keeps an existing entry, and the reference is added only for a new one. Registering
  // the same path twice therefore changes nothing.
  if (Pending().entries.emplace(txt::ToLower(path), item).second) item->AddRef();
}

// Finds the item by path, gives the caller a reference of its own and removes every entry of that
// item. One item can stand under two paths, say a.mp3 and a[2].mp3, because OnEpisodeEvent
// registers it on completing and again on completion.
bool TakePendingEpisode(const std::u16string& path, orv::MediaItem** item) {
  *item = nullptr;
  std::vector<orv::MediaItem*> dropped;
  {
    std::lock_guard lock(Pending().lock);
    auto& entries = Pending().entries;
    const auto found = entries.find(txt::ToLower(path));
    if (found == entries.end()) return false;
    *item = found->second;
    (*item)->AddRef();
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->second == *item) {
        dropped.push_back(it->second);
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Released after the lock is gone, since a last Release runs the item's own code.
  for (orv::MediaItem* entry : dropped) entry->Release();
  return true;
}

bool IsPendingEpisode(orv::MediaItem* item) {
  std::lock_guard lock(Pending().lock);
  for (const auto& [path, held] : Pending().entries)
    if (held == item) return true;
  return false;
}

// Swapping the map out keeps the lock short and lets the releases run without it.
void ClearPendingEpisodes() {
  std::map<std::u16string, orv::MediaItem*> entries;
  {
    std::lock_guard lock(Pending().lock);
    entries.swap(Pending().entries);
  }
  for (auto& [path, item] : entries) item->Release();
}

// Deletes one file, provided its folder resolves to the given folder or one below it. With /m/pod
// as the folder, /m/pod/../x.mp3 resolves to the parent /m and is refused. Empty arguments, a path
// without a slash and the names "." and ".." are refused as well.
bool DeleteInsideFolder(const std::u16string& path, const std::u16string& folder) {
  if (folder.empty() || path.empty()) return false;
  const std::string native = txt::PathToNative(path);
  const std::size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return false;
  const std::string name = native.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  // The parent is resolved but the last name is not: if that name is a symbolic link, the link is
  // removed and not the file it points to. realpath also fails for a folder that does not exist,
  // which ends the call.
  char parent[PATH_MAX], root[PATH_MAX];
  const std::string parentText = slash == 0 ? "/" : native.substr(0, slash);
  if (!realpath(parentText.c_str(), parent) || !realpath(txt::PathToNative(folder).c_str(), root)) return false;
  if (!plat::files::IsAtOrBelow(std::string_view(parent), std::string_view(root))) return false;
  const std::string target = std::string(parent) + (std::string_view(parent) == "/" ? "" : "/") + name;
  struct stat st {};
  // lstat does not follow links; folders, devices and other special files stay.
  if (lstat(target.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return false;
  return unlink(target.c_str()) == 0;
}

// ---- The record -----------------------------------------------------------------------------------------

std::int32_t PodcastFeedsInit() {
  // Returns 1 without registering anything when the guard is taken, 0 when there is no host
  // function, and otherwise the result of adding the handler.
  if (IsGuardTaken(kGuardName)) return 1;
  orv::HostCallFn call = Record(kFeedRecord).hostCall;
  if (!call) return 0;
  const std::int32_t added = AddRequestHandler(call, PodcastFeedsOnRequest);
  // Runs once per settings store: the listed values are deleted so that their defaults apply, and
  // the version mark stops it next time. The feed list and the download folder are not among them.
  if (GetPluginDword(u"PodcastEngineVersion", 0) != 1) {
    SetPluginDword(u"PodcastEngineVersion", 1);
    for (const char16_t* name : {u"PodcastCheckEveryMinutes", u"PodcastMaxItemsPerFeed", u"PodcastRecentItemsToDownload",
                                 u"PodcastSortRecentItemsFirst", u"DownloadBufferSize", u"DownloadMaxCount",
                                 u"DownloadMaxKbps", u"DownloadPreconditions", u"DownloadThreadPriority"})
      DeletePluginValue(name);
  }
  return added;
}

void PodcastFeedsQuit() {
  // Same test as in PodcastFeedsInit, which registers no handler when the guard is taken.
  if (IsGuardTaken(kGuardName)) return;
  if (orv::HostCallFn call = Record(kFeedRecord).hostCall) RemoveRequestHandler(call, PodcastFeedsOnRequest);
  ClearPendingEpisodes();
}

// A manager starts with one reference, which passes to the caller. One that is not ready has no
// refresh thread yet, and Release ends it at once.
orv::FeedManager* CreateFeedManager() {
  auto* manager = new FeedManagerImpl;
  if (!manager->Ready()) {
    manager->Release();
    return nullptr;
  }
  return manager;
}

// ---- The manager ----------------------------------------------------------------------------------------

FeedManagerImpl::FeedManagerImpl() : ComObject(1) {
  // The queues come before LoadSettings, which loads their settings too, and the settings come
  // before the refresh times, which are computed from checkEveryMinutes_.
  feedQueue_ = NewDownloadQueue();
  episodeQueue_ = NewDownloadQueue();
  LoadFeeds();
  LoadSettings();
  // Set one whole interval back, so the first refresh is due as soon as the thread's first wait
  // ends. With 1440 minutes that is 86,400,000 ms before now.
  lastRefreshStart_ = lastSuccess_ = NowMs() - std::int64_t{checkEveryMinutes_} * 60'000;
  ReadDownloadFolder();
  window_ = CreateFeedWindow(this);
  // A random start makes it unlikely that document names clash with those of another manager or an
  // earlier run.
  cacheCounter_ = std::random_device{}();
  if (!Ready()) return;
  // The callbacks and the file check are in place before the queues start, so no job can run
  // without them. The thread comes last because it uses all that is set up above.
  feedQueue_->SetCallback(&FeedManagerImpl::OnFeedDocumentEvent, this);
  episodeQueue_->SetCallback(&FeedManagerImpl::OnEpisodeEvent, this);
  // An episode whose file name an older episode's file holds gets a name of its own.
  SetUnknownFileCheck(episodeQueue_, [](std::uintptr_t item, const std::string& path) {
    return IsAnotherEpisodesFile(reinterpret_cast<orv::MediaItem*>(item), path);
  });
  feedQueue_->Start();
  episodeQueue_->Start();
  thread_ = std::thread([this] { RefreshThread(); });
}

// The order matters. The thread ends first, so it adds no more jobs; then the queues end, whose
// callbacks still use the lists and the window; then what the callbacks left behind is released,
// and the window goes last.
FeedManagerImpl::~FeedManagerImpl() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (orv::DownloadManager* queue : {feedQueue_, episodeQueue_}) {
    if (!queue) continue;
    queue->RemoveAll();
    queue->Stop();
    queue->Release();  // a job still listed ends here, through the callbacks
  }
  DropHeld({});
  {
    std::lock_guard lock(lock_);
    for (const Arrival& arrival : arrivals_) plat::files::DeleteFile(arrival.path);
    arrivals_.clear();
  }
  ReleaseFinishedItems();
  if (window_) {
    // Cleared before the window is destroyed, so messages sent during destruction do not reach the
    // dying manager.
    ui::SetWindowLongPtr(window_, ui::GWL_USERDATA, 0);
    ui::DestroyWindow(window_);
  }
}

// Compares without regard to case and returns -1 when the feed is not listed. An index is valid
// only until feeds_ changes.
int FeedManagerImpl::FindFeed(std::u16string_view url) const {
  for (std::size_t i = 0; i < feeds_.size(); ++i)
    if (txt::EqualsNoCase(feeds_[i].url, url)) return static_cast<int>(i);
  return -1;
}

void FeedManagerImpl::LoadFeeds() {
  feeds_.clear();
  if (HKEY key = OpenPluginKey(); key != HKEY{}) {
    DWORD type = 0, size = 0;
    // The first call asks for the size, the second reads the data. The buffer is cut to the size
    // the second call reports before it is decoded.
    if (RegQueryValueSplit(key, kFeedsValue, &type, nullptr, &size) == 0 && size > 0) {
      std::vector<std::uint8_t> bytes(size);
      if (RegQueryValueSplit(key, kFeedsValue, &type, bytes.data(), &size) == 0) {
        bytes.resize(size);
        feeds_ = DecodePodcastFeeds(bytes);
      }
    }
    plat::registry::RegCloseKey(key);
  }
  // Passwords stored with a feed's URL move to the Secret Service; the list keeps the user only.
  bool moved = false;
  for (PodcastFeed& feed : feeds_) {
    std::u16string user, password;
    const std::u16string kept = UrlWithoutPassword(feed.url);
    // UrlWithoutPassword returns the URL unchanged when there is no password to move, and such
    // feeds are skipped.
    if (kept == feed.url || !ParseUrlCredentials(feed.url, &user, &password)) continue;
    if (!password.empty()) StoreFeedPassword(UrlWithoutUserInfo(feed.url), user, password);
    // A title that merely repeats the URL would keep the password in the saved list.
    if (txt::EqualsNoCase(feed.title, feed.url)) feed.title.clear();
    feed.url = kept;
    moved = true;
  }
  if (moved)
    SaveFeeds();
  else
    CopyFeedsForThread();
}

// Writes the whole list each time. The thread's copy is renewed even if the settings key could not
// be opened.
void FeedManagerImpl::SaveFeeds() {
  if (HKEY key = OpenPluginKey(); key != HKEY{}) {
    const std::vector<std::uint8_t> bytes = EncodePodcastFeeds(feeds_);
    RegSetValueSplit(key, kFeedsValue, kRegBinary, bytes.data(), static_cast<DWORD>(bytes.size()));
    plat::registry::RegCloseKey(key);
  }
  CopyFeedsForThread();
}

// The refresh thread reads this copy and not feeds_, so a change to feeds_ must end here, usually
// through SaveFeeds, or the next refresh works with the old list.
void FeedManagerImpl::CopyFeedsForThread() {
  std::lock_guard lock(lock_);
  threadFeeds_ = feeds_;
}

// A missing value leaves the folder empty, which means none is chosen: episodes are then not
// downloaded and SetFeedSubscribed refuses to switch a feed on.
void FeedManagerImpl::ReadDownloadFolder() {
  std::u16string folder;
  if (!GetPluginString(kFolderValue, &folder)) folder.clear();
  std::lock_guard lock(lock_);
  downloadFolder_ = folder;
}

orv::HRESULT FeedManagerImpl::GetDownloadFolder(orv::Bstr* out) {
  if (!out) return orv::E_POINTER;
  std::u16string folder;
  {
    std::lock_guard lock(lock_);
    folder = downloadFolder_;
  }
  *out = txt::SysAllocString(folder.c_str());
  return *out ? orv::S_OK : orv::E_FAIL;
}

// Affects requests made from now on; an episode already requested keeps the path it was given.
orv::HRESULT FeedManagerImpl::SetDownloadFolder(const char16_t* folder) {
  if (!folder) return orv::E_POINTER;
  {
    std::lock_guard lock(lock_);
    downloadFolder_ = folder;
  }
  SetPluginString(kFolderValue, folder);
  return orv::S_OK;
}

// The defaults are one check a day (1440 minutes), the newest unplayed episode kept (2322,
// kKeepOneUnplayed in feed_episodes.cpp) and one recent episode to download. The queues may be
// null here when the constructor could not get them.
orv::HRESULT FeedManagerImpl::LoadSettings() {
  const std::uint32_t every = GetPluginDword(u"PodcastCheckEveryMinutes", 1440);
  const std::uint32_t maxItems = GetPluginDword(u"PodcastMaxItemsPerFeed", 2322);
  const std::uint32_t recent = GetPluginDword(u"PodcastRecentItemsToDownload", 1);
  {
    std::lock_guard lock(lock_);
    checkEveryMinutes_ = every;
    maxItemsPerFeed_ = maxItems;
    recentItemsToDownload_ = recent;
  }
  if (feedQueue_) feedQueue_->LoadSettings();
  if (episodeQueue_) episodeQueue_->LoadSettings();
  return orv::S_OK;
}

std::int32_t FeedManagerImpl::GetFeedCount() { return static_cast<std::int32_t>(feeds_.size()); }

orv::Bstr FeedManagerImpl::GetFeedUrl(std::int32_t index) {
  if (index < 0 || index >= GetFeedCount()) return nullptr;
  return txt::SysAllocString(feeds_[index].url.c_str());
}

orv::HRESULT FeedManagerImpl::CancelFeedDownloads(const char16_t* feedUrl) {
  if (!feedUrl) return orv::E_POINTER;
  DropHeld(feedUrl);  // before the jobs they wait behind end
  // Feed jobs are listed under the URL without its user part, as QueueFeedFetch builds it.
  feedQueue_->RemoveJob(UrlWithoutUserInfo(feedUrl).c_str(), 0);
  std::vector<std::u16string> episodes;
  ForEachJob(episodeQueue_, [&](const orv::DownloadJobInfo& info) {
    if (txt::EqualsNoCase(ItemFeedUrl(reinterpret_cast<orv::MediaItem*>(info.userData)), feedUrl))
      episodes.push_back(JobText(info.url));
  });
  // The URLs are gathered first and removed afterwards, because a removal during the walk would
  // shift the job indexes.
  for (const std::u16string& url : episodes) episodeQueue_->RemoveJob(url.c_str(), 0);
  return orv::S_OK;
}

orv::HRESULT FeedManagerImpl::CancelAllDownloads() {
  // Held requests go first here too; a removed job's callback would otherwise put them back in
  // requests_.
  DropHeld({});
  feedQueue_->RemoveAll();
  episodeQueue_->RemoveAll();
  return orv::S_OK;
}

// A password goes to the secret store and the list keeps the URL with the user only. The duplicate
// test comes after that, so it compares the form in which feeds are saved; adding a listed feed
// again with a new password fails but still stores the password.
orv::HRESULT FeedManagerImpl::AddFeed(const char16_t* feedUrl) {
  if (!feedUrl || !*feedUrl) return orv::E_FAIL;
  std::u16string url = feedUrl, user, password;
  if (ParseUrlCredentials(url, &user, &password) && !password.empty()) {
    StoreFeedPassword(UrlWithoutUserInfo(url), user, password);
    url = UrlWithoutPassword(url);
  }
  if (FindFeed(url) >= 0) return orv::E_FAIL;
  feeds_.push_back({url, u"", 0});
  SaveFeeds();
  return orv::S_OK;
}

orv::HRESULT FeedManagerImpl::RefreshFeed(const char16_t* feedUrl) {
  const int index = feedUrl ? FindFeed(feedUrl) : -1;
  if (index < 0) return orv::E_FAIL;
  // A forced fetch ignores the queue's download conditions. It is not counted, so its outcome does
  // not move the refresh times.
  QueueFeedFetch(index, true);
  return orv::S_OK;
}

orv::HRESULT FeedManagerImpl::RemoveFeed(const char16_t* feedUrl) {
  const int index = feedUrl ? FindFeed(feedUrl) : -1;
  if (index < 0) return orv::E_FAIL;
  std::u16string user;
  // The password is removed before the entry, whose URL is the key to it.
  if (ParseUrlCredentials(feeds_[index].url, &user, nullptr))
    ForgetFeedPassword(UrlWithoutUserInfo(feeds_[index].url), user);
  feeds_.erase(feeds_.begin() + index);
  SaveFeeds();
  return orv::S_OK;
}

orv::HRESULT FeedManagerImpl::DownloadEpisode(const char16_t* feedUrl, const char16_t* episodeUrl) {
  const int index = feedUrl ? FindFeed(feedUrl) : -1;
  if (index < 0 || !episodeUrl) return orv::E_FAIL;
  {
    std::lock_guard lock(lock_);
    if (downloadFolder_.empty()) return orv::E_FAIL;  // no folder: nowhere of the user's to put it
  }
  QueueEpisode(index, episodeUrl);
  return orv::S_OK;
}

// Combines three sources: busy_ for requests not yet handed to a queue and documents not yet
// processed, the feed queue and the episode queue. The caller must set `size` beforehand and frees
// the title, which is the URL when the feed has none. The byte counts are sums over the started
// episodes and the feed's own fetch.
orv::HRESULT FeedManagerImpl::GetFeedStatus(const char16_t* feedUrl, orv::FeedStatus* status) {
  if (!status) return orv::E_POINTER;
  const int index = feedUrl ? FindFeed(feedUrl) : -1;
  if (status->size != orv::kFeedStatusSize || index < 0) return orv::E_FAIL;
  const PodcastFeed& feed = feeds_[index];
  status->title = txt::SysAllocString((feed.title.empty() ? feed.url : feed.title).c_str());
  status->subscribed = feed.subscribed;
  status->flags = 0;
  status->bytesDone = status->bytesTotal = 0;
  {
    std::lock_guard lock(lock_);
    if (const auto found = busy_.find(txt::ToLower(feed.url)); found != busy_.end()) {
      if (found->second.fetching > 0) status->flags |= orv::FEED_FETCHING;
      if (found->second.waiting > 0) status->flags |= orv::FEED_WAITING;
    }
  }
  const std::u16string fetchUrl = UrlWithoutUserInfo(feed.url);
  ForEachJob(feedQueue_, [&](const orv::DownloadJobInfo& info) {
    if (!txt::EqualsNoCase(JobText(info.url), fetchUrl)) return;
    status->flags |= orv::FEED_FETCHING;
    status->bytesDone += info.bytesWritten;
    status->bytesTotal += info.total;
  });
  ForEachJob(episodeQueue_, [&](const orv::DownloadJobInfo& info) {
    if (!txt::EqualsNoCase(ItemFeedUrl(reinterpret_cast<orv::MediaItem*>(info.userData)), feed.url)) return;
    if (info.state == orv::DOWNLOAD_JOB_STARTED) {
      status->flags |= orv::FEED_DOWNLOADING;
      status->bytesDone += info.bytesWritten;
      status->bytesTotal += info.total;
    } else {
      status->flags |= orv::FEED_WAITING;
    }
  });
  return orv::S_OK;
}

// Flags stay 0 for an episode that is neither in the queue nor held. The queue is walked before
// lock_ is taken, because a queue must not be called under it.
orv::HRESULT FeedManagerImpl::GetEpisodeState(const char16_t* episodeUrl, std::uint32_t* flags) {
  if (!flags) return orv::E_POINTER;
  *flags = 0;
  if (!episodeUrl) return orv::S_OK;
  ForEachJob(episodeQueue_, [&](const orv::DownloadJobInfo& info) {
    if (SameEpisodeUrl(JobText(info.url), episodeUrl))
      *flags = info.state == orv::DOWNLOAD_JOB_STARTED ? orv::FEED_DOWNLOADING : orv::FEED_WAITING;
  });
  std::lock_guard lock(lock_);
  for (const Held& held : held_)
    if (SameEpisodeUrl(held.request.url, episodeUrl)) *flags = orv::FEED_WAITING;
  return orv::S_OK;
}

orv::HRESULT FeedManagerImpl::SetFeedSubscribed(const char16_t* feedUrl, std::uint32_t subscribed) {
  const int index = feedUrl ? FindFeed(feedUrl) : -1;
  if (index < 0) return orv::E_FAIL;
  // Subscribing needs a download folder; unsubscribing needs none and also cancels the feed's
  // downloads.
  if (subscribed) {
    std::lock_guard lock(lock_);
    if (downloadFolder_.empty()) return orv::E_FAIL;
  }
  feeds_[index].subscribed = subscribed;
  if (!subscribed) CancelFeedDownloads(feeds_[index].url.c_str());
  SaveFeeds();
  return orv::S_OK;
}

// `url` is what gets fetched, without the user part; `feedUrl` keeps it, because the feed is found
// and its password looked up by it.
void FeedManagerImpl::QueueFeedFetch(int index, bool force) {
  if (index < 0 || index >= GetFeedCount()) return;
  FeedRequest request;
  request.url = UrlWithoutUserInfo(feeds_[index].url);
  request.feedUrl = feeds_[index].url;
  request.force = force;
  QueueFeedRequest(std::move(request));
}

void FeedManagerImpl::QueueEpisode(int index, const std::u16string& episodeUrl) {
  if (index < 0 || index >= GetFeedCount()) return;
  FeedRequest request;
  request.url = episodeUrl;
  {
    std::lock_guard lock(lock_);
    request.path = BuildEpisodePath(downloadFolder_, feeds_[index].title, episodeUrl);
  }
  request.feedUrl = feeds_[index].url;
  request.episode = true;
  request.force = true;
  QueueFeedRequest(std::move(request));
}

// Takes over the reference in request.item. Once the manager is stopping, the request is dropped
// and the reference released. The counter raised here is lowered in StartRequest or DropHeld for
// an episode, and in EndFetch for a document.
void FeedManagerImpl::QueueFeedRequest(FeedRequest request) {
  {
    std::lock_guard lock(lock_);
    if (!stop_) {
      Busy& busy = BusyOf(request.feedUrl);
      ++(request.episode ? busy.waiting : busy.fetching);
      requests_.push_back(std::move(request));
      woken_ = true;
      // Moving a struct copies a raw pointer and leaves the old value behind; without this line
      // the item would be released below while the queued request still uses it.
      request.item = nullptr;
    }
  }
  if (request.item) request.item->Release();
  wake_.notify_all();
}

// The feed's user and password go only to URLs of the feed's own origin, so an episode on another
// host gets none. An episode URL with a user part of its own does not get them either. The
// password may still be empty on a true result.
bool FeedManagerImpl::CredentialsFor(const std::u16string& feedUrl, const std::u16string& url, std::u16string* user,
                                     std::u16string* password) const {
  if (!ParseUrlCredentials(feedUrl, user, password) || !SameOrigin(feedUrl, url)) return false;
  if (ParseUrlCredentials(url, nullptr, nullptr) && !txt::EqualsNoCase(url, feedUrl)) return false;  // its own user part
  if (password->empty()) *password = LookupFeedPassword(UrlWithoutUserInfo(feedUrl), *user).value_or(u"");
  return true;
}

// The caller must hold lock_, as downloadFolder_ is read here. Counter 255 gives pcst000000ff.xml,
// in the temporary folder when no download folder is set.
std::u16string FeedManagerImpl::FeedDocumentPath(std::uint32_t counter) const {
  std::u16string folder = downloadFolder_.empty() ? plat::folders::TempFolder() : downloadFolder_;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder + txt::Format(u"pcst%08x.xml", counter);
}

// Runs on the refresh thread without the manager's lock: the queues call back under their own lock.
void FeedManagerImpl::StartRequest(FeedRequest request) {
  std::u16string user, password;
  const bool withCredentials = CredentialsFor(request.feedUrl, request.url, &user, &password);
  orv::DownloadCredentials credentials;
  // These point into the local strings, which must stay alive until AddJob returns.
  credentials.user = user.c_str();
  credentials.password = password.c_str();
  const std::uint32_t flags = request.force ? orv::DOWNLOAD_IGNORE_CONDITIONS : 0;
  // The downloader puts the credentials in front of the host itself.
  const std::u16string url = withCredentials ? UrlWithoutUserInfo(request.url) : request.url;
  if (request.episode) {
    const std::size_t slash = request.path.find_last_of(u'/');
    if (slash != std::u16string::npos) EnsureFolder(request.path.substr(0, slash));
    // The job carries the item's reference as its user data, and OnEpisodeEvent takes it back when
    // the job ends. If the job is refused, the reference goes to the held request or is released
    // here.
    if (orv::Failed(episodeQueue_->AddJob(url.c_str(), request.path.c_str(), reinterpret_cast<std::uintptr_t>(request.item),
                                          flags, withCredentials ? &credentials : nullptr))) {
      if (HoldBehindListedJob(request, url)) return;
      if (request.item) request.item->Release();
    }
    std::lock_guard lock(lock_);
    // From here on the job itself shows the episode as waiting. A held request returned above and
    // stays counted.
    --BusyOf(request.feedUrl).waiting;
    return;
  }
  std::uint32_t counter = 0;
  std::u16string path, folder;
  {
    std::lock_guard lock(lock_);
    counter = ++cacheCounter_;
    path = FeedDocumentPath(counter);
    folder = downloadFolder_;
    // Entered before AddJob, since the callback looks the counter up and may come before AddJob
    // returns.
    fetches_[counter] = {request.feedUrl, request.counted};
  }
  EnsureFolder(folder);
  if (orv::Succeeded(feedQueue_->AddJob(url.c_str(), path.c_str(), counter, flags, withCredentials ? &credentials : nullptr)))
    return;
  // Never queued: it counts as a failed fetch.
  std::lock_guard lock(lock_);
  fetches_.erase(counter);
  // If this was the last open fetch of a refresh, the start time goes back to that of the last
  // success, which makes the refresh due again.
  if (request.counted && --outstanding_ == 0) lastRefreshStart_ = lastSuccess_;
  EndFetch(request.feedUrl);
}

// Handles an episode refused because a listed job has the same URL apart from letter case,
// although SameEpisodeUrl tells the two apart. The request waits until that job ends. False means
// there is no such job, and the caller keeps the request and its item.
bool FeedManagerImpl::HoldBehindListedJob(FeedRequest& request, const std::u16string& url) {
  const auto behind = [&] {
    std::u16string found;
    ForEachJob(episodeQueue_, [&](const orv::DownloadJobInfo& info) {
      const std::u16string listed = JobText(info.url);
      if (txt::EqualsNoCase(listed, url) && !SameEpisodeUrl(listed, url)) found = listed;
    });
    return found;
  };
  const std::u16string listed = behind();
  if (listed.empty()) return false;
  {
    std::lock_guard lock(lock_);
    held_.push_back({listed, std::move(request)});
    request.item = nullptr;
  }
  // The job may have ended before the request was held: nothing would wake it then.
  if (behind() != listed) ReleaseHeld(listed);
  return true;
}

// Puts the requests waiting behind the ended job back in requests_, where the thread tries them
// again. Their waiting count stays as it is, since StartRequest lowers it. Once the manager is
// stopping they are dropped and their items released. It runs inside a queue callback and calls no
// queue.
void FeedManagerImpl::ReleaseHeld(const std::u16string& endedUrl) {
  std::vector<orv::MediaItem*> dropped;
  {
    std::lock_guard lock(lock_);
    for (auto it = held_.begin(); it != held_.end();) {
      if (!txt::EqualsNoCase(it->behind, endedUrl)) {
        ++it;
        continue;
      }
      if (stop_) {
        --BusyOf(it->request.feedUrl).waiting;
        if (it->request.item) dropped.push_back(it->request.item);
      } else {
        requests_.push_back(std::move(it->request));
        woken_ = true;
      }
      it = held_.erase(it);
    }
  }
  for (orv::MediaItem* item : dropped) item->Release();
  wake_.notify_all();
}

// An empty URL drops the held requests of all feeds.
void FeedManagerImpl::DropHeld(const std::u16string& feedUrl) {
  std::vector<orv::MediaItem*> dropped;
  {
    std::lock_guard lock(lock_);
    std::erase_if(held_, [&](const Held& held) {
      if (!feedUrl.empty() && !txt::EqualsNoCase(held.request.feedUrl, feedUrl)) return false;
      --BusyOf(held.request.feedUrl).waiting;
      if (held.request.item) dropped.push_back(held.request.item);
      return true;
    });
  }
  for (orv::MediaItem* item : dropped) item->Release();
}

// Creates the entry when there is none. Must be called with lock_ held.
FeedManagerImpl::Busy& FeedManagerImpl::BusyOf(const std::u16string& feedUrl) { return busy_[txt::ToLower(feedUrl)]; }

// Needs lock_ held. The entry goes once nothing is being fetched and nothing waits, so busy_ does
// not grow with feeds that are idle.
void FeedManagerImpl::EndFetch(const std::u16string& feedUrl) {
  Busy& busy = BusyOf(feedUrl);
  if (--busy.fetching <= 0 && busy.waiting <= 0) busy_.erase(txt::ToLower(feedUrl));
}

// Zero minutes switches the automatic refresh off. The product is taken in 64 bits because 32
// would overflow from 71,583 minutes on.
bool FeedManagerImpl::IsRefreshDue(std::int64_t now) const {
  return checkEveryMinutes_ != 0 && now - lastRefreshStart_ >= std::int64_t{checkEveryMinutes_} * 60'000;
}

void FeedManagerImpl::RefreshThread() {
  std::uint32_t waitMs = kFirstWaitMs;
  for (;;) {
    std::optional<FeedRequest> next;
    {
      std::unique_lock lock(lock_);
      // woken_ is part of the condition, so a request queued while the thread was busy is not
      // missed, although its notification came when no one was waiting.
      const bool signalled = wake_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return stop_ || woken_; });
      if (stop_) break;
      woken_ = false;
      const std::int64_t now = NowMs();
      const bool due = IsRefreshDue(now);
      if (!signalled && !due && requests_.empty()) {
        waitMs = kIdleWaitMs;
        continue;
      }
      // Adds one counted request per subscribed feed; outstanding_ then tells when the last of
      // them has ended.
      if (due) {
        for (const PodcastFeed& feed : threadFeeds_) {
          if (!feed.subscribed) continue;
          FeedRequest request;
          request.url = UrlWithoutUserInfo(feed.url);
          request.feedUrl = feed.url;
          request.counted = true;
          ++BusyOf(request.feedUrl).fetching;
          requests_.push_back(std::move(request));
          ++outstanding_;
        }
        lastRefreshStart_ = now;
      }
      if (!requests_.empty()) {
        next = std::move(requests_.front());
        requests_.pop_front();
        // One request is taken per pass so that StartRequest runs without the lock; this flag
        // makes the next wait return at once for the rest.
        if (!requests_.empty()) woken_ = true;
      }
      waitMs = requests_.empty() ? kFirstWaitMs : kBusyWaitMs;
    }
    if (next) StartRequest(std::move(*next));
  }
  // Requests that were not started still own their items, which are released outside the lock.
  std::deque<FeedRequest> dropped;
  {
    std::lock_guard lock(lock_);
    dropped.swap(requests_);
  }
  for (FeedRequest& request : dropped)
    if (request.item) request.item->Release();
}

void FeedManagerImpl::ArmReloadTimer() { ui::PostMessage(window_, kMsgArmTimer, 0, 0); }

// Called by the feed queue; the user data is the counter under which StartRequest entered the
// fetch. An unknown counter is ignored, and removing the entry means each fetch is settled once.
void FeedManagerImpl::OnFeedDocumentEvent(void* context, std::uint32_t event, const orv::DownloadEventInfo* info) {
  auto* self = static_cast<FeedManagerImpl*>(context);
  if (!info || (event != orv::DOWNLOAD_COMPLETED && event != orv::DOWNLOAD_REMOVED)) return;
  {
    std::lock_guard lock(self->lock_);
    const auto found = self->fetches_.find(static_cast<std::uint32_t>(info->userData));
    if (found == self->fetches_.end()) return;
    const Fetch fetch = found->second;
    self->fetches_.erase(found);
    // The fetch that ends last decides for the whole refresh: completed, it records the start time
    // as a success; removed, it makes the refresh due again.
    const bool last = fetch.counted && --self->outstanding_ == 0;
    if (event == orv::DOWNLOAD_COMPLETED) {
      if (last) self->lastSuccess_ = self->lastRefreshStart_;
      // The feed stays marked as fetching until HandleArrivals has processed the document, so
      // EndFetch is not called here.
      self->arrivals_.push_back({fetch.feedUrl, info->path ? info->path : u""});
    } else {
      if (last) self->lastRefreshStart_ = self->lastSuccess_;  // the refresh is due again
      self->EndFetch(fetch.feedUrl);
    }
  }
  if (event == orv::DOWNLOAD_COMPLETED)
    ui::PostMessage(self->window_, kMsgFeedArrived, 0, 0);
  else
    self->ArmReloadTimer();
}

void FeedManagerImpl::OnEpisodeEvent(void* context, std::uint32_t event, const orv::DownloadEventInfo* info) {
  auto* self = static_cast<FeedManagerImpl*>(context);
  if (!info) return;
  auto* item = reinterpret_cast<orv::MediaItem*>(info->userData);
  const std::u16string path = info->path ? info->path : u"";
  if (event == orv::DOWNLOAD_COMPLETING) {
    // Registered while the download is completing, so that the tags are found even if the player
    // opens the file right away.
    RegisterPendingEpisode(path, item);
    return;
  }
  if (event != orv::DOWNLOAD_COMPLETED && event != orv::DOWNLOAD_REMOVED) return;
  // The final path can differ from the one on completing. An item no longer pending has been
  // played and its tags copied; registering it again would leave an entry behind.
  if (event == orv::DOWNLOAD_COMPLETED && item && IsPendingEpisode(item)) RegisterPendingEpisode(path, item);
  if (item) {
    std::lock_guard lock(self->lock_);
    // The job's reference is not dropped inside the callback but left for the window handler or
    // the destructor.
    self->finishedItems_.push_back(item);
  }
  self->ReleaseHeld(info->url ? info->url : u"");
  ui::PostMessage(self->window_, kMsgReleaseItems, 0, 0);
  self->ArmReloadTimer();
}

void FeedManagerImpl::ReleaseFinishedItems() {
  std::vector<orv::MediaItem*> items;
  {
    std::lock_guard lock(lock_);
    items.swap(finishedItems_);
  }
  for (orv::MediaItem* item : items) item->Release();
}

void FeedManagerImpl::HandleArrivals() {
  std::vector<Arrival> arrivals;
  {
    // One message may handle several documents; the messages posted for the others then find the
    // list empty.
    std::lock_guard lock(lock_);
    arrivals.swap(arrivals_);
  }
  for (const Arrival& arrival : arrivals) {
    orv::MediaCollection* collection = nullptr;
    std::u16string path = arrival.path;
    FeedHostCall(orv::HOSTMSG_EXPAND_PATH, path.data(), static_cast<std::uint32_t>((path.size() + 1) * sizeof(char16_t)),
         &collection, orv::kHostMsgPointerSize);
    if (collection) {
      // The player names a playlist file's collection after the file.
      std::u16string name = arrival.path.substr(arrival.path.find_last_of(u'/') + 1);
      // Cuts the extension, so pcst000000ff.xml gives pcst000000ff. Without a dot the position is
      // npos and the whole name stays. ProcessFeedEpisodes uses it to reject such a name as a
      // title.
      name.resize(std::min(name.size(), name.find_last_of(u'.')));
      ProcessFeedEpisodes(arrival.feedUrl, collection, name);
      collection->Release();
    }
    // The document is temporary and goes whether or not it could be read. The lock follows only
    // now, as ProcessFeedEpisodes takes it itself.
    plat::files::DeleteFile(arrival.path);
    std::lock_guard lock(lock_);
    EndFetch(arrival.feedUrl);
  }
  ui::SetTimer(window_, kReloadTimer, kReloadDelayMs, nullptr);
}

ui::LRESULT FeedManagerImpl::OnWindowMessage(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  static const ui::UINT refresh = ui::RegisterWindowMessage(u"OrvantoFeedBrowserRefresh");
  switch (message) {
    case kMsgFeedArrived: HandleArrivals(); break;
    case kMsgRefreshIndex: QueueFeedFetch(static_cast<int>(wParam), true); break;
    case kMsgEpisodeIndex: {
      // The message carries ownership of the text, so it is freed here after being copied.
      auto text = reinterpret_cast<orv::Bstr>(lParam);
      if (text) QueueEpisode(static_cast<int>(wParam), std::u16string(text, txt::SysStringLen(text)));
      txt::SysFreeString(text);
      break;
    }
    case kMsgReleaseItems: ReleaseFinishedItems(); break;
    case kMsgArmTimer: ui::SetTimer(window_, kReloadTimer, kReloadDelayMs, nullptr); break;
    case ui::WM_TIMER:
      if (wParam == kReloadTimer) {
        // A window timer repeats until it is killed; this makes it fire once.
        ui::KillTimer(window_, kReloadTimer);
        NotifyBrowserReload();
      }
      break;
    default:
      // The refresh message gets its number at run time, so it cannot be a case label.
      if (message == refresh) ui::SetTimer(window_, kReloadTimer, kReloadDelayMs, nullptr);
      break;
  }
  return 0;
}

}  // namespace gen_suite
