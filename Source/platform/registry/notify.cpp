// Change notifications and the one-call state helpers.
//
// Every change bumps a counter in the store in the same transaction (see store.cpp). One thread per
// process looks at the counters of the main and the volatile store when a file of either changes
// (inotify on their folders: every commit of any process writes the write-ahead log) or at once after a
// write of this process; when one moved, the thread reads what each watch of that store looks at and
// runs the callbacks of those that changed. Without inotify it looks every 100 ms instead. The thread
// exists only while there are watches, and it is always joined.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <memory>

#include "platform/debug/debug.h"
#include "platform/registry/internal.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace plat::registry {
namespace detail {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
// No slower than the slowest refresh a watcher of the store keeps (the Today screen's 2 s).
constexpr auto kSafetyLook = std::chrono::milliseconds(2000);

std::atomic<bool> g_storeEventsOff{false};
std::atomic<bool> g_storeEventsMissed{false};
std::atomic<std::int64_t> g_localWrites{0};

// The files of the store as they change on disk: the database, its write-ahead log and its rollback
// journal. Everything else in the folder is ignored, the shared-memory index above all, which readers
// write too (a look at the counter must not wake the thread again).
class StoreEvents {
 public:
  StoreEvents() = default;
  StoreEvents(const StoreEvents&) = delete;
  StoreEvents& operator=(const StoreEvents&) = delete;
  ~StoreEvents() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Watches the folder of the store at `path` too (the main store, and the volatile one once open). Tried
  // once per path: a failure leaves the caller polling.
  void Add(const std::string& path) {
    if (std::find(paths_.begin(), paths_.end(), path) != paths_.end()) return;
    paths_.push_back(path);
    if (g_storeEventsOff.load() || broken_) return;
    char resolved[PATH_MAX];
    // SQLite follows a link to the database; its log lies beside the file itself.
    const std::string real = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    const size_t slash = real.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : real.substr(0, slash);
    if (fd_ < 0) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int wd = fd_ < 0 ? -1
                           : ::inotify_add_watch(fd_, dir.c_str(),
                                                 IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) {
      debug::DebugPrintf("registry notifications: no inotify on %s (%s); polling\n", dir.c_str(), std::strerror(errno));
      Disarm();
      return;
    }
    bases_.emplace_back(wd, slash == std::string::npos ? real : real.substr(slash + 1));
  }

  bool armed() const { return fd_ >= 0; }

  // Sleeps until a file of the store changes or `wakeFd` is written; answers whether a file changed. Once
  // in kSafetyLook it answers true anyway: a change whose event went astray (the log's write seen before
  // its commit was) is late, never lost. The look is due by the clock, so events of the folder's other
  // files (other players' state stores beside the volatile one) cannot keep putting it off.
  bool Wait(int wakeFd) {
    using Clock = std::chrono::steady_clock;
    if (nextLook_ == Clock::time_point{}) nextLook_ = Clock::now() + kSafetyLook;
    auto lookNow = [&] {
      nextLook_ = Clock::now() + kSafetyLook;
      return true;
    };
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextLook_ - Clock::now()).count();
    if (left <= 0) return lookNow();
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready == 0) return lookNow();
    if (ready < 0) {
      if (errno == EINTR) return false;
      Disarm();  // never spin on a broken wait: poll instead
      return true;
    }
    std::uint64_t count;
    while (::read(wakeFd, &count, sizeof count) > 0) {
    }
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          changed = true;
          // The folder went away: nothing more will come from it.
          if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) gone_ = true;
        } else if (e->len > 0) {
          const std::string_view name(e->name);
          for (const auto& [wd, base] : bases_)
            changed = changed || (e->wd == wd && (name == base || name == base + "-wal" || name == base + "-journal"));
          if (g_storeEventsMissed.load()) changed = false;
        }
      }
    }
    if (gone_) Disarm();
    if (changed || Clock::now() >= nextLook_) return lookNow();
    return false;
  }

 private:
  // From here on the caller polls.
  void Disarm() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    gone_ = false;
    broken_ = true;
    bases_.clear();
  }

  int fd_ = -1;
  std::chrono::steady_clock::time_point nextLook_{};
  bool gone_ = false;
  bool broken_ = false;
  std::vector<std::string> paths_;
  std::vector<std::pair<int, std::string>> bases_;  // watch descriptor, the store's file name
};

DWORD AsDword(const Snapshot& s) {
  if (s.type != REG_DWORD || s.data.size() != 4) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data.data());
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

bool Differs(const Watch& w, const Snapshot& before, const Snapshot& now) {
  if (w.wholeKey)
    return before.keyExists != now.keyExists || before.keyId != now.keyId || before.keyVersion != now.keyVersion;
  if (before.valueExists != now.valueExists) return true;
  if (!now.valueExists) return false;
  bool dwords = before.type == REG_DWORD && now.type == REG_DWORD && before.data.size() == 4 && now.data.size() == 4;
  if (dwords) {
    DWORD mask = w.mask ? w.mask : 0xFFFFFFFFu;
    return (AsDword(before) & mask) != (AsDword(now) & mask);
  }
  return before.type != now.type || before.data != now.data;
}

Change MakeChange(const Watch& w, const Snapshot& now) {
  Change c;
  c.root = w.root;
  c.subKey = w.subKey;
  c.valueName = w.valueName;
  c.exists = w.wholeKey ? now.keyExists : now.valueExists;
  if (!w.wholeKey && now.valueExists) {
    c.type = now.type;
    c.data.assign(now.data.begin(), now.data.end());
    c.dword = AsDword(now);
  }
  return c;
}

void Loop(std::uint64_t generation) {
  Watcher& w = Global().watcher;
  StoreEvents files;
  const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::unique_lock<std::mutex> lock(w.mu);
  w.wakeFd = wakeFd;
  auto running = [&] { return !w.stop && w.generation == generation; };
  while (running()) {
    if (files.armed() && wakeFd >= 0) {
      if (!w.wake) {
        lock.unlock();
        const bool changed = files.Wait(wakeFd);
        lock.lock();
        if (!running()) break;
        if (!changed && !w.wake) continue;
      }
    } else {
      w.cv.wait_for(lock, kPollInterval, [&] { return !running() || w.wake; });
      if (!running()) break;
    }
    w.wake = false;
    bool rescan = w.rescan;
    w.rescan = false;
    const std::map<const Store*, std::int64_t> last = w.lastCounters;
    std::vector<std::shared_ptr<Watch>> watches;
    for (auto& entry : w.watches) watches.push_back(entry.second);
    lock.unlock();

    // Each store is read under its own lock only (lock order: store before watcher), the main one first.
    std::vector<std::pair<std::shared_ptr<Watch>, Snapshot>> fresh;
    std::map<const Store*, std::int64_t> counters;
    bool unreadable = false;
    for (Store* s : {&Global().store, &Global().volatileStore}) {
      std::lock_guard<std::mutex> storeLock(s->mu);
      if (!s->db) {
        // A store nobody opened has nothing to report, unless a watch waits for it.
        for (auto& watch : watches) unreadable = unreadable || watch->store == s;
        continue;
      }
      // Armed before the look, so that a change made after it wakes the thread.
      files.Add(s->path);
      if (s == &Global().store) ++w.counterReads;
      std::int64_t counter = -1;
      if (ReadChangeCounter(*s, &counter) != ERROR_SUCCESS) {
        unreadable = true;
        continue;
      }
      counters[s] = counter;
      const auto before = last.find(s);
      if (!rescan && before != last.end() && before->second == counter) continue;
      for (auto& watch : watches) {
        Snapshot snap;
        if (watch->store == s && ReadSnapshot(*s, *watch, &snap) == ERROR_SUCCESS)
          fresh.emplace_back(watch, std::move(snap));
      }
    }

    lock.lock();
    // A store that was not readable is looked at again next time.
    if (unreadable) w.rescan = true;
    for (const auto& [store, counter] : counters) w.lastCounters[store] = counter;
    std::vector<std::pair<std::shared_ptr<Watch>, Change>> events;
    for (auto& [watch, snap] : fresh) {
      if (!w.watches.count(watch->id)) continue;
      if (Differs(*watch, watch->snapshot, snap)) events.emplace_back(watch, MakeChange(*watch, snap));
      watch->snapshot = std::move(snap);
    }
    for (auto& [watch, change] : events) {
      if (!running()) break;
      if (!w.watches.count(watch->id)) continue;
      w.dispatching = watch->id;
      lock.unlock();
      watch->callback(change);
      lock.lock();
      w.dispatching = 0;
      w.cv.notify_all();
    }
  }
  if (w.wakeFd == wakeFd) w.wakeFd = -1;
  if (wakeFd >= 0) ::close(wakeFd);
}

}  // namespace

void WakeWatcherLocked(Watcher& w) {
  w.cv.notify_all();
  if (w.wakeFd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(w.wakeFd, &one, sizeof one);
  }
}

void NotifyLocalWrite() {
  g_localWrites.fetch_add(1);
  Watcher& w = Global().watcher;
  std::lock_guard<std::mutex> lock(w.mu);
  if (!w.thread.joinable()) return;
  w.wake = true;
  WakeWatcherLocked(w);
}

void StopWatches() {
  Watcher& w = Global().watcher;
  std::unique_lock<std::mutex> lock(w.mu);
  w.watches.clear();
  if (!w.thread.joinable()) return;
  w.stop = true;
  WakeWatcherLocked(w);
  if (std::this_thread::get_id() == w.threadId) return;  // from a callback: joined later
  std::thread thread = std::move(w.thread);
  w.threadId = {};
  lock.unlock();
  thread.join();
}

}  // namespace detail

using namespace detail;

HRESULT RegistryNotifyCallback(HKEY key, const char16_t* subKey, const char16_t* valueName, NotifyCallback callback,
                               const NotifyCondition* condition, HREGNOTIFY* notify) {
  if (!notify || !callback) return E_INVALIDARG;
  *notify = HREGNOTIFY{};
  std::vector<std::u16string> parts;
  if (LONG r = SplitPath(View(subKey), &parts); r != ERROR_SUCCESS) return HResultFromWin32(r);

  auto watch = std::make_shared<Watch>();
  watch->wholeKey = valueName == nullptr;
  watch->valueName = View(valueName);
  watch->foldedValue = Fold(watch->valueName);
  watch->mask = condition ? condition->mask : 0;
  watch->callback = std::move(callback);
  {
    Session session(RouteKey(&key, &parts));
    if (session.status() != ERROR_SUCCESS) return HResultFromWin32(session.status());
    watch->store = &session.store();
    std::int64_t keyId = 0;
    std::u16string base;
    if (LONG r = ResolveHandle(session.store(), key, &keyId, &watch->root, &base); r != ERROR_SUCCESS)
      return HResultFromWin32(r);
    // A watch follows the path, so it outlives the key being deleted and created again.
    watch->rootId = RootId(watch->root);
    std::vector<std::u16string> all;
    SplitPath(base, &all);
    all.insert(all.end(), parts.begin(), parts.end());
    for (const auto& p : all) {
      if (!watch->subKey.empty()) watch->subKey += u'\\';
      watch->subKey += p;
      watch->foldedPath.push_back(Fold(p));
    }
    if (LONG r = ReadSnapshot(session.store(), *watch, &watch->snapshot); r != ERROR_SUCCESS)
      return HResultFromWin32(r);
  }

  Watcher& w = Global().watcher;
  std::unique_lock<std::mutex> lock(w.mu);
  // A thread told to stop by a callback of its own is still there: keep it when we are it, else join it.
  while (w.thread.joinable() && w.stop) {
    if (std::this_thread::get_id() == w.threadId) {
      w.stop = false;
      break;
    }
    std::thread old = std::move(w.thread);
    w.threadId = {};
    lock.unlock();
    old.join();
    lock.lock();
  }
  watch->id = w.nextId++;
  w.watches.emplace(watch->id, watch);
  w.rescan = true;  // whatever changed since the snapshot above is reported
  w.wake = true;
  if (!w.thread.joinable()) {
    w.stop = false;
    std::uint64_t generation = ++w.generation;
    w.thread = std::thread(Loop, generation);
    w.threadId = w.thread.get_id();
  }
  WakeWatcherLocked(w);
  *notify = HREGNOTIFY(watch->id);
  return S_OK;
}

std::uint64_t NotificationLooksForTest() { return Global().watcher.counterReads.load(); }
void SetStoreEventsForTest(bool on) { g_storeEventsOff.store(!on); }
void SetStoreEventsMissedForTest(bool missed) { g_storeEventsMissed.store(missed); }

HRESULT RegistryCloseNotification(HREGNOTIFY notify) {
  auto id = static_cast<std::uint64_t>(notify);
  Watcher& w = Global().watcher;
  std::unique_lock<std::mutex> lock(w.mu);
  auto it = w.watches.find(id);
  if (it == w.watches.end()) return HResultFromWin32(ERROR_INVALID_HANDLE);
  w.watches.erase(it);
  bool self = std::this_thread::get_id() == w.threadId;
  if (!self) w.cv.wait(lock, [&] { return w.dispatching != id; });
  if (!w.watches.empty() || !w.thread.joinable()) return S_OK;
  w.stop = true;
  WakeWatcherLocked(w);
  if (self) return S_OK;  // joined by the next watch or by Close
  std::thread thread = std::move(w.thread);
  w.threadId = {};
  lock.unlock();
  thread.join();
  return S_OK;
}

namespace {

LONG ReadValue(HKEY key, const char16_t* subKey, const char16_t* valueName, DWORD* type, std::string* data) {
  HKEY k{};
  if (LONG r = RegOpenKeyEx(key, subKey, &k); r != ERROR_SUCCESS) return r;
  LONG r = ERROR_MORE_DATA;
  // The value may grow between the size query and the read when another process writes it.
  for (int attempt = 0; attempt < 4 && r == ERROR_MORE_DATA; ++attempt) {
    DWORD size = 0;
    r = RegQueryValueEx(k, valueName, type, nullptr, &size);
    if (r != ERROR_SUCCESS) break;
    data->assign(size, '\0');
    r = RegQueryValueEx(k, valueName, type, data->data(), &size);
    if (r == ERROR_SUCCESS) data->resize(size);
  }
  RegCloseKey(k);
  return r;
}

LONG WriteValue(HKEY key, const char16_t* subKey, const char16_t* valueName, DWORD type, const std::string& data) {
  HKEY k{};
  if (LONG r = RegCreateKeyEx(key, subKey, &k); r != ERROR_SUCCESS) return r;
  LONG r = RegSetValueEx(k, valueName, type, data.data(), DWORD(data.size()));
  RegCloseKey(k);
  return r;
}

}  // namespace

std::int64_t RegistryLocalWriteCount() { return g_localWrites.load(); }

HRESULT RegistryGetChangeCount(std::int64_t* count) {
  if (!count) return E_INVALIDARG;
  Session session;
  if (session.status() != ERROR_SUCCESS) return HResultFromWin32(session.status());
  return HResultFromWin32(ReadChangeCounter(session.store(), count));
}

HRESULT RegistryGetDWORD(HKEY key, const char16_t* subKey, const char16_t* valueName, DWORD* data) {
  if (!data) return E_INVALIDARG;
  Snapshot value;
  if (LONG r = ReadValue(key, subKey, valueName, &value.type, &value.data); r != ERROR_SUCCESS)
    return HResultFromWin32(r);
  if (value.type != REG_DWORD || value.data.size() != 4) return HResultFromWin32(ERROR_INVALID_DATA);
  *data = AsDword(value);
  return S_OK;
}

HRESULT RegistryGetString(HKEY key, const char16_t* subKey, const char16_t* valueName, char16_t* buffer, DWORD chars) {
  if (!buffer || chars == 0) return E_INVALIDARG;
  buffer[0] = u'\0';
  DWORD type = 0;
  std::string data;
  if (LONG r = ReadValue(key, subKey, valueName, &type, &data); r != ERROR_SUCCESS) return HResultFromWin32(r);
  if (type != REG_SZ && type != REG_EXPAND_SZ) return HResultFromWin32(ERROR_INVALID_DATA);
  std::u16string text = FromBytes(data.data(), data.size());
  text.resize(std::min(text.size(), text.find(u'\0')));
  if (text.size() + 1 > chars) return HResultFromWin32(ERROR_MORE_DATA);
  text.copy(buffer, text.size());
  buffer[text.size()] = u'\0';
  return S_OK;
}

HRESULT RegistrySetDWORD(HKEY key, const char16_t* subKey, const char16_t* valueName, DWORD data) {
  const char bytes[4] = {char(data & 0xFF), char(data >> 8 & 0xFF), char(data >> 16 & 0xFF), char(data >> 24)};
  return HResultFromWin32(WriteValue(key, subKey, valueName, REG_DWORD, std::string(bytes, 4)));
}

HRESULT RegistrySetString(HKEY key, const char16_t* subKey, const char16_t* valueName, const char16_t* text) {
  if (!text) return E_INVALIDARG;
  std::u16string terminated(text);
  terminated.push_back(u'\0');
  return HResultFromWin32(WriteValue(key, subKey, valueName, REG_SZ, ToBytes(terminated)));
}

HRESULT RegistryDeleteValue(HKEY key, const char16_t* subKey, const char16_t* valueName) {
  HKEY k{};
  if (LONG r = RegOpenKeyEx(key, subKey, &k); r != ERROR_SUCCESS) return HResultFromWin32(r);
  LONG r = RegDeleteValue(k, valueName);
  RegCloseKey(k);
  return HResultFromWin32(r);
}

}  // namespace plat::registry

namespace plat::registry {

HRESULT RegistryNotifyWindow(HKEY key, const char16_t* subKey, const char16_t* valueName, plat::ui::HWND window,
                             std::uint32_t message, std::uint32_t userData, const NotifyCondition* condition,
                             HREGNOTIFY* notify) {
  if (!notify || !plat::ui::IsWindow(window)) return E_INVALIDARG;
  // The callback learns its own handle only after registration returns.
  auto self = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto post = [window, message, userData, self](const Change& change) {
    if (!plat::ui::PostMessage(window, message, change.dword, userData) && !plat::ui::IsWindow(window)) {
      if (std::uint64_t id = self->load()) RegistryCloseNotification(static_cast<HREGNOTIFY>(id));
    }
  };
  HRESULT hr = RegistryNotifyCallback(key, subKey, valueName, post, condition, notify);
  if (hr == S_OK) self->store(static_cast<std::uint64_t>(*notify));
  return hr;
}

}  // namespace plat::registry
