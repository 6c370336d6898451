/*
 * Fetches album pictures for the browser's list on one background thread. Callers queue rows; the
 * worker sorts them, answers from the cache or asks the icon source, and posts an ArtResult to the
 * list's parent, which then owns it. StartArtWorker must run before anything is loaded,
 * StartArtLoading names the list being served, and a result for any other list is freed. Taking
 * new requests, pausing and stopping happen between pictures, so one already being loaded is
 * finished first.
 */
#include "gen_suite/art_loader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "controls/list/uber_list.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/host.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/slide_animation.h"
#include "platform/gdi/gdi.h"
#include "platform/memory/memory.h"
#include "platform/sync/thread.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace gen_suite {

namespace ui = plat::ui;

namespace {

constexpr char16_t kGroupIndexName[] = u"ovlc.si://group";
constexpr int kGroupReopenEvery = 20;
constexpr std::uint32_t kDefaultMinimumMemory = 0x100000;
constexpr int kBelowNormalPriority = 4;
constexpr int kFirstWaitMs = 5000;

// The queue, the two plain flags, the current list and the cache are changed under the lock. The
// atomics are set without it and read by the worker between pictures.
struct Loader {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<ArtRequest> queue;
  // Wakes the worker and also cuts a running batch short, so that new rows are sorted in with the
  // remaining ones.
  bool newRequests = false;
  bool stopping = false;
  HWND currentList = nullptr;
  // From ArtKey to image index. It outlives a view: neither StartArtLoading nor StopArtLoading
  // clears it.
  std::map<std::u16string, std::int32_t> cache;
  std::thread worker;
  std::atomic<bool> loading{false};
  std::atomic<bool> scrollPause{false};
  std::atomic<std::int32_t> sortKey{0};
  std::atomic<bool> running{false};
  std::atomic<ArtIconSource> source{nullptr};
  std::atomic<std::uint64_t> minimumMemory{kDefaultMinimumMemory};
  std::atomic<std::int32_t> noArt{kArtPlaceholderImage};
};

// Destroyed at process exit, where a thread not yet joined would call std::terminate;
// StopArtWorker has to come before that.
Loader& L() {
  static Loader loader;
  return loader;
}

// The group index item, held from the worker's start to its end and re-opened every 20 pictures.
class GroupIndex {
 public:
  ~GroupIndex() { Release(); }
  void Open() {
    Release();
    orv::MediaLibrary* library = GetLibrary();
    if (!library) return;
    std::int32_t create = 0;
    if (orv::Succeeded(library->OpenServiceItem(kGroupIndexName, &item_, &create))) loads_ = 0;
    library->Release();
  }
  void CountLoad() {
    // If re-opening at 20 fails, the count runs on and the next attempt comes at 40.
    if (++loads_ % kGroupReopenEvery == 0) Open();
  }
  void Release() {
    if (item_) item_->Release();
    item_ = nullptr;
  }

 private:
  orv::MediaItem* item_ = nullptr;
  int loads_ = 0;
};

// An album whose picture this worker has already posted is not asked again: its result names the key,
// and the dialog takes the picture the earlier result left in the cache.
ArtResult LoadArtForRequest(const ArtRequest& request, std::set<std::u16string>& posted) {
  ArtResult result;
  result.image = NoArtImage();
  result.width = request.width;
  result.height = request.height;
  if (request.pairs.empty()) return result;
  // Short of memory no picture is made; the row keeps "no art" and may get one later.
  plat::memory::MemoryStatus memory;
  // This refusal returns before the key is set, so neither the cache nor the posted set remembers
  // it. When the memory status cannot be read, loading goes ahead.
  const std::uint64_t minimum = L().minimumMemory;
  if (plat::memory::GlobalMemoryStatus(&memory) && (memory.availPhys < minimum || memory.availVirtual < minimum))
    return result;
  result.key = ArtKey(request);
  if (const std::int32_t cached = LookupArtCache(result.key); cached >= 0) {
    result.image = cached;
    return result;
  }
  if (posted.contains(result.key)) {
    result.image = kArtFromCache;
    return result;
  }
  plat::gdi::HICON icon = nullptr;
  const ArtIconSource source = L().source;
  if (!source || !source(request, &icon) || !icon) {
    // The album keeps "no art" and is not asked again.
    StoreArtCache(result.key, NoArtImage());
    return result;
  }
  result.icon = icon;
  result.loaded = true;
  // Only pictures that were made are noted here; failures are remembered by the cache.
  posted.insert(result.key);
  return result;
}

// Ownership passes to the receiver only if the message is posted; with no parent or a failed post
// the result is freed here. The result may be null, as it is for BMSG_PREFETCH_ART.
void Post(HWND list, std::uint32_t message, std::int32_t row, ArtResult* result) {
  HWND parent = list ? ui::GetParent(list) : nullptr;
  if (!parent || !ui::PostMessage(parent, message, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(result)))
    FreeArtResult(result);
}

void Work() {
  Loader& l = L();
  plat::sync::SetThreadPriority(plat::sync::GetCurrentThreadId(), kBelowNormalPriority);
  {
    // The first requests come with the browser's first page: its slide goes first.
    std::unique_lock lock(l.lock);
    const bool asked = l.wake.wait_for(lock, std::chrono::milliseconds(kFirstWaitMs),
                                       [&] { return l.newRequests || l.stopping; });
    // Released before the slide wait, so that Queue and the other callers are not held up for as
    // long as five seconds.
    lock.unlock();
    if (asked && l.loading && SlideDoneEventExists()) WaitForSlideDone(std::chrono::milliseconds(kFirstWaitMs));
  }
  GroupIndex group;
  group.Open();
  std::set<std::u16string> posted;
  std::int32_t lastRow = 0;
  std::unique_lock lock(l.lock);
  for (;;) {
    l.wake.wait(lock, [&] { return l.newRequests || l.stopping; });
    if (l.stopping) break;
    // The queue is left as it is and only the flag is cleared, otherwise the wait above would
    // return at once and the loop would spin. Ending the pause queues a row of -1, which wakes the
    // worker again.
    if (l.scrollPause) {
      l.newRequests = false;
      continue;
    }
    std::vector<ArtRequest> batch = std::move(l.queue);
    // A moved-from vector has no specified content, so it is emptied explicitly.
    l.queue.clear();
    l.newRequests = false;
    // The key is read once, because a comparison that changed in the middle of a sort would break
    // std::sort's ordering rule.
    std::sort(batch.begin(), batch.end(), ArtRequestLess{l.sortKey.load()});
    if (!batch.empty() && !batch.front().window) break;  // the stop request sorts first
    std::size_t done = 0;
    for (; done < batch.size(); ++done) {
      if (!l.loading || l.scrollPause || l.newRequests || l.stopping) break;
      const ArtRequest& request = batch[done];
      // Such a request exists only to wake the worker.
      if (request.row < 0) continue;
      // Loading may be slow, and LookupArtCache and StoreArtCache take this same non-recursive
      // mutex, so keeping it here would deadlock.
      lock.unlock();
      auto* result = new ArtResult(LoadArtForRequest(request, posted));
      if (result->loaded) group.CountLoad();
      lock.lock();
      // The view may have changed while the lock was free. Testing and posting under the lock
      // keeps StopArtLoading from clearing the list in between.
      if (request.window == l.currentList) {
        Post(request.window, BMSG_ART_READY, request.row, result);
        lastRow = request.row;
      } else {
        FreeArtResult(result);
      }
    }
    // The unfinished rest goes back behind any newer requests, and the next sort puts them in
    // order. Once loading is off it is dropped.
    if (l.loading && done < batch.size()) {
      for (; done < batch.size(); ++done) l.queue.push_back(std::move(batch[done]));
    }
    // Tells the dialog that the worker has no new requests, with the last row posted; that row may
    // come from an earlier batch.
    if (!l.newRequests && l.currentList) Post(l.currentList, BMSG_PREFETCH_ART, lastRow, nullptr);
  }
  l.queue.clear();
  lock.unlock();
  group.Release();
}

void Queue(ArtRequest request) {
  Loader& l = L();
  {
    std::lock_guard lock(l.lock);
    l.queue.push_back(std::move(request));
    l.newRequests = true;
  }
  l.wake.notify_one();
}

}  // namespace

void FreeArtResult(ArtResult* result) {
  if (result && result->icon) plat::gdi::DestroyIcon(result->icon);
  delete result;
}

// Stop requests come first, then rows from the sort key down, then the rows above it. With key 10,
// rows 3, 12, 8 and 10 are served as 10, 12, 3, 8.
bool ArtRequestLess::operator()(const ArtRequest& a, const ArtRequest& b) const {
  const bool aStop = !a.window, bStop = !b.window;
  if (aStop != bStop) return aStop;
  const bool aAhead = a.row >= sortKey, bAhead = b.row >= sortKey;
  if (aAhead != bAhead) return aAhead;
  return a.row < b.row;
}

// Joins the pairs in their given order: tag 5 with "Ann" and tag 7 with "Blue" make
// "{5}=Ann{7}=Blue". The same pairs in another order make another key.
std::u16string ArtKey(const ArtRequest& request) {
  std::u16string key;
  for (const auto& [tag, value] : request.pairs) {
    key += u'{';
    for (char c : std::to_string(tag)) key += static_cast<char16_t>(c);
    key += u"}=";
    key += value;
  }
  return key;
}

// The running flag is tested and set in separate steps, so starting and stopping belong on one
// thread.
bool StartArtWorker() {
  Loader& l = L();
  if (l.running) return true;
  {
    std::lock_guard lock(l.lock);
    // Left over from an earlier stop, this flag would end the new thread at once.
    l.stopping = false;
  }
  l.worker = std::thread(Work);
  l.running = true;
  return true;
}

void StopArtWorker() {
  Loader& l = L();
  if (!l.running) return;
  {
    std::lock_guard lock(l.lock);
    // Set under the lock, so the worker cannot miss it between testing its condition and falling
    // asleep.
    l.stopping = true;
    l.loading = false;
  }
  l.wake.notify_all();
  // Waits for the picture in progress, so the caller must not hold the loader's lock.
  l.worker.join();
  l.running = false;
}

bool ArtWorkerRunning() { return L().running; }

void StartArtLoading(HWND list) {
  Loader& l = L();
  l.minimumMemory = GetPluginDword(u"AlbumArtMinimumMemory", kDefaultMinimumMemory);
  bool failed = false;
  if (orv::MediaLibrary* library = GetLibrary()) {
    orv::LibraryStatus status;
    failed = orv::Succeeded(library->GetStatus(&status)) && status.hasFailed;
    library->Release();
  }
  l.loading = !failed;  // a library that failed gets no art for this view
  l.scrollPause = false;
  l.sortKey = 0;
  std::lock_guard lock(l.lock);
  l.currentList = list;
  // Rows of the previous list go; those the worker has already taken fail its test against the
  // current list.
  l.queue.clear();
}

void StopArtLoading() {
  Loader& l = L();
  l.loading = false;
  l.scrollPause = false;
  std::lock_guard lock(l.lock);
  l.currentList = nullptr;
  l.queue.clear();
}

// Turns a row into the tag and value pairs that identify its album, on the caller's thread, so the
// worker reads neither the list nor the navigation. A row that is not an album keeps no pairs and
// gets the "no art" image.
ArtRequest BuildArtRequest(HWND list, std::int32_t row) {
  ArtRequest request;
  request.window = list;
  request.row = row;
  AlbumArtSize(&request.width, &request.height);
  // Never lower than wide: 120 x 90 becomes 120 x 120, while 120 x 150 stays.
  request.height = std::max(request.height, request.width);
  char16_t buffer[256];
  buffer[0] = 0;
  orv::UberListGetItemText(list, row, 0, buffer, 256);
  std::u16string title = buffer;
  // Without this, a read that writes nothing would leave the title to be taken for the subtitle.
  buffer[0] = 0;
  orv::UberListGetItemText(list, row, 1, buffer, 256);
  std::u16string subtitle = buffer;
  if (const std::size_t at = subtitle.find(kSecondTextMarker); at != std::u16string::npos)
    subtitle.erase(0, at + std::char_traits<char16_t>::length(kSecondTextMarker));
  // An album row reads "title (subtitle)": the library knows the album by its title alone.
  if (const std::u16string shown = u" (" + subtitle + u")"; !subtitle.empty() && title.ends_with(shown))
    title.resize(title.size() - shown.size());
  const Navigation& nav = Nav();
  const std::vector<BrowseRow>& table = State().browseTable;
  if (nav.depth < 1 || nav.view < 0 || nav.view >= static_cast<std::int32_t>(table.size())) return request;
  const BrowseRow& path = table[static_cast<std::size_t>(nav.view)];
  // Depth 1 looks at column 0; a depth beyond the table stays at its last column.
  const int level = std::min(nav.depth, kBrowseTableLevels) - 1;
  if (path[static_cast<std::size_t>(level)] != orv::TAG_ALBUM) return request;
  // No choice above the first level narrows the album, so the subtitle serves as its artist.
  if (level == 0) {
    request.pairs = {{orv::TAG_DERIVED_ALBUM_ARTIST, subtitle}, {orv::TAG_ALBUM, title}};
    return request;
  }
  bool all = false;
  // Adds the values chosen on the way down. An "all" level narrows nothing, so the subtitle's
  // artist is added after the loop to tell albums of the same title apart. Values of 256
  // characters or more are left out.
  for (int k = 0; k < level && k < kLevels; ++k) {
    const LevelRecord& chosen = nav.levels[static_cast<std::size_t>(k)];
    if (chosen.value == kAllValues)
      all = true;
    else if (chosen.value.size() < 256)
      request.pairs.emplace_back(chosen.tag, chosen.value);
  }
  request.pairs.emplace_back(orv::TAG_ALBUM, title);
  if (all && !subtitle.empty()) request.pairs.emplace_back(orv::TAG_DERIVED_ALBUM_ARTIST, subtitle);
  return request;
}

void SetArtIconSource(ArtIconSource source) { L().source = source; }

std::int32_t NoArtImage() { return L().noArt; }
void SetNoArtImage(std::int32_t image) { L().noArt = image; }

// A negative row or a null list carries no album: with a list it only wakes the worker, without
// one it ends it.
void QueueArtRequest(HWND list, std::int32_t row) {
  if (row >= 0 && list) {
    Queue(BuildArtRequest(list, row));
    return;
  }
  ArtRequest request;
  request.window = list;
  request.row = row;
  Queue(std::move(request));
}

void SetArtScrollPause(bool paused) {
  // Only a real change from paused to running queues the wake-up; repeated calls do nothing.
  if (L().scrollPause.exchange(paused) != paused && !paused) QueueArtRequest(L().currentList, -1);
}

// Takes effect at the next sort; a batch under way keeps its order.
void SetArtSortKey(std::int32_t row) { L().sortKey = row; }

// Gives -1 for a key not yet stored; LoadArtForRequest takes 0 or more as a hit.
std::int32_t LookupArtCache(const std::u16string& key) {
  std::lock_guard lock(L().lock);
  auto it = L().cache.find(key);
  return it == L().cache.end() ? -1 : it->second;
}

// Replaces an earlier entry, so a picture can take the place of a stored "no art".
void StoreArtCache(const std::u16string& key, std::int32_t image) {
  std::lock_guard lock(L().lock);
  L().cache[key] = image;
}

}  // namespace gen_suite
