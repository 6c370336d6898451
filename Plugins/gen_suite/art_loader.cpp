#include "gen_suite/art_loader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "gen_suite/host.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace gen_suite {

namespace ui = plat::ui;

namespace {

constexpr char16_t kGroupIndexName[] = u"ovlc.si://group";
constexpr int kGroupReopenEvery = 20;

struct Loader {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<ArtRequest> queue;
  bool newRequests = false;
  bool stopping = false;
  HWND currentList = nullptr;
  std::map<std::u16string, std::int32_t> cache;
  std::thread worker;
  std::atomic<bool> loading{false};
  std::atomic<bool> scrollPause{false};
  std::atomic<std::int32_t> sortKey{0};
  std::atomic<bool> running{false};
};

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

ArtResult LoadArtForRequest(const ArtRequest& request) {
  ArtResult result;
  result.image = kNoArtImage;
  result.width = request.width;
  result.height = request.height;
  if (request.pairs.empty()) return result;
  result.key = ArtKey(request);
  if (const std::int32_t cached = LookupArtCache(result.key); cached >= 0) {
    result.image = cached;
    return result;
  }
  // No album-art source answers yet: the album keeps "no art" and is not asked again.
  StoreArtCache(result.key, kNoArtImage);
  return result;
}

void Post(HWND list, std::uint32_t message, std::int32_t row, ArtResult* result) {
  HWND parent = list ? ui::GetParent(list) : nullptr;
  if (!parent || !ui::PostMessage(parent, message, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(result)))
    delete result;
}

void Work() {
  Loader& l = L();
  GroupIndex group;
  group.Open();
  std::int32_t lastRow = 0;
  std::unique_lock lock(l.lock);
  for (;;) {
    l.wake.wait(lock, [&] { return l.newRequests || l.stopping; });
    if (l.stopping) break;
    if (l.scrollPause) {
      l.newRequests = false;
      continue;
    }
    std::vector<ArtRequest> batch = std::move(l.queue);
    l.queue.clear();
    l.newRequests = false;
    std::sort(batch.begin(), batch.end(), ArtRequestLess{l.sortKey.load()});
    if (!batch.empty() && !batch.front().window) break;  // the stop request sorts first
    std::size_t done = 0;
    for (; done < batch.size(); ++done) {
      if (!l.loading || l.scrollPause || l.newRequests || l.stopping) break;
      const ArtRequest& request = batch[done];
      if (request.row < 0) continue;
      lock.unlock();
      auto* result = new ArtResult(LoadArtForRequest(request));
      group.CountLoad();
      lock.lock();
      if (request.window == l.currentList) {
        Post(request.window, BMSG_ART_READY, request.row, result);
        lastRow = request.row;
      } else {
        delete result;
      }
    }
    if (l.loading && done < batch.size()) {
      for (; done < batch.size(); ++done) l.queue.push_back(std::move(batch[done]));
    }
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

bool ArtRequestLess::operator()(const ArtRequest& a, const ArtRequest& b) const {
  const bool aStop = !a.window, bStop = !b.window;
  if (aStop != bStop) return aStop;
  const bool aAhead = a.row >= sortKey, bAhead = b.row >= sortKey;
  if (aAhead != bAhead) return aAhead;
  return a.row < b.row;
}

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

bool StartArtWorker() {
  Loader& l = L();
  if (l.running) return true;
  {
    std::lock_guard lock(l.lock);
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
    l.stopping = true;
    l.loading = false;
  }
  l.wake.notify_all();
  l.worker.join();
  l.running = false;
}

bool ArtWorkerRunning() { return L().running; }

void StartArtLoading(HWND list) {
  Loader& l = L();
  l.loading = true;
  l.scrollPause = false;
  l.sortKey = 0;
  std::lock_guard lock(l.lock);
  l.currentList = list;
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

void QueueArtRequest(HWND list, std::int32_t row) {
  ArtRequest request;
  request.window = list;
  request.row = row;
  Queue(std::move(request));
}

void SetArtScrollPause(bool paused) {
  if (L().scrollPause.exchange(paused) != paused && !paused) QueueArtRequest(L().currentList, -1);
}

void SetArtSortKey(std::int32_t row) { L().sortKey = row; }

std::int32_t LookupArtCache(const std::u16string& key) {
  std::lock_guard lock(L().lock);
  auto it = L().cache.find(key);
  return it == L().cache.end() ? -1 : it->second;
}

void StoreArtCache(const std::u16string& key, std::int32_t image) {
  std::lock_guard lock(L().lock);
  L().cache[key] = image;
}

}  // namespace gen_suite
