#include "platform/sync/thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <unordered_map>

#include "platform/base/errors.h"

namespace plat::sync {

namespace detail {

// The part of a thread that priority calls reach by id. Registered while the thread runs.
struct ThreadInfo {
  ThreadId id = 0;
  std::atomic<int> level{CE_THREAD_PRIORITY_STANDARD_BASE + THREAD_PRIORITY_NORMAL};
  std::mutex osMutex;
  pid_t tid = 0;  // under osMutex; 0 before the thread runs and once it is finishing
};

}  // namespace detail

namespace {

using detail::ThreadInfo;

constexpr int kLevelCount = 256;
constexpr int kStandardBase = CE_THREAD_PRIORITY_STANDARD_BASE;

// ---- Scheduler mapping (best effort) ----

struct NicePolicy {
  bool enabled = false;
  int base = 0;   // the process's nice value at first use; standard normal maps here
  int floor = 0;  // most urgent nice value we may set
};

// Nice offsets from the base for the standard levels, most urgent first.
constexpr int kNiceOffset[8] = {-10, -5, -2, 0, 2, 5, 10, 19};

int NiceFor(const NicePolicy& policy, int level) {
  const int offset = level < kStandardBase ? -15 : kNiceOffset[level - kStandardBase];
  return std::clamp(policy.base + offset, policy.floor, 19);
}

// Moving a thread to a larger nice value is always allowed, back down often is not. Find out once,
// on a scratch thread, whether we can return to the base, and how far below it we may go; if we cannot
// return, priorities stay logical so that a lowered thread is never stuck low.
NicePolicy ProbeNicePolicy() {
  NicePolicy policy;
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, 0);
  if (base == -1 && errno != 0) return policy;
  policy.base = base;
  policy.floor = base;
  std::thread probe([&policy] {
    const pid_t tid = gettid();
    if (policy.base >= 19) return;
    if (setpriority(PRIO_PROCESS, tid, policy.base + 1) != 0) return;
    if (setpriority(PRIO_PROCESS, tid, policy.base) != 0) return;
    policy.enabled = true;
    for (int candidate = -20; candidate < policy.base; ++candidate) {
      if (setpriority(PRIO_PROCESS, tid, candidate) == 0) {
        policy.floor = candidate;
        break;
      }
    }
  });
  probe.join();
  return policy;
}

const NicePolicy& Policy() {
  static const NicePolicy policy = ProbeNicePolicy();
  return policy;
}

void ApplyLocked(const ThreadInfo& info) {
  if (info.tid == 0) return;
  const NicePolicy& policy = Policy();
  if (!policy.enabled) return;
  setpriority(PRIO_PROCESS, info.tid, NiceFor(policy, info.level.load()));  // best effort
}

// ---- Registry of running threads ----

struct Registry {
  std::mutex mutex;
  std::unordered_map<ThreadId, std::shared_ptr<ThreadInfo>> live;
};

Registry& TheRegistry() {
  // Never destroyed: threads may still finish while static objects are torn down.
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<ThreadId> nextId{1};

std::shared_ptr<ThreadInfo> RegisterNew() {
  auto info = std::make_shared<ThreadInfo>();
  ThreadId id;
  do id = nextId.fetch_add(1);
  while (id == 0 || id == 0xFFFFFFFF);
  info->id = id;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.live.emplace(id, info);
  return info;
}

// Idempotent: a thread we started finishes before its handle is signalled, and again when its
// thread-local state goes away.
void Finish(ThreadInfo& info) {
  {
    std::lock_guard lock(info.osMutex);
    info.tid = 0;
  }
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.live.erase(info.id);
}

std::shared_ptr<ThreadInfo> Find(ThreadId id) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.live.find(id);
  return it == registry.live.end() ? nullptr : it->second;
}

struct CurrentThread {
  std::shared_ptr<ThreadInfo> info;
  ~CurrentThread() {
    if (info) Finish(*info);
  }
};

thread_local CurrentThread current;

ThreadInfo& CurrentInfo() {
  if (!current.info) {
    // A thread we did not start (the main thread, a library's thread): it joins the registry on
    // first use at normal priority.
    auto info = RegisterNew();
    {
      std::lock_guard lock(info->osMutex);
      info->tid = gettid();
    }
    current.info = std::move(info);
  }
  return *current.info;
}

bool SetLevel(ThreadId thread, int level) {
  std::shared_ptr<ThreadInfo> info = Find(thread);
  if (!info) {
    plat::SetLastError(plat::ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard lock(info->osMutex);
  info->level.store(level);
  ApplyLocked(*info);
  return true;
}

}  // namespace

ThreadId GetCurrentThreadId() { return CurrentInfo().id; }

// ---- Thread ----

bool StopToken::StopRequested() const { return thread_->StopRequested(); }

Event& StopToken::StopEvent() const { return thread_->StopEvent(); }

Thread::~Thread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // It cannot join itself, and a thread is never left running unjoined.
    std::fputs("plat::sync::Thread destroyed by its own thread\n", stderr);
    std::abort();
  }
  RequestStop();
  Join(INFINITE);
}

bool Thread::Start(Body body) {
  if (thread_.joinable() || !body) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  stopRequested_.store(false);
  stopEvent_.Reset();
  {
    std::lock_guard lock(WaitableMutex());
    ended_ = false;
    exitCode_ = STILL_ACTIVE;
  }
  std::shared_ptr<ThreadInfo> info = RegisterNew();
  id_.store(info->id);
  try {
    thread_ = std::thread([this, info, body = std::move(body)]() mutable { Run(info, body); });
  } catch (const std::system_error&) {
    Finish(*info);
    std::lock_guard lock(WaitableMutex());
    ended_ = true;
    exitCode_ = 0;
    WakeWaitersLocked();
    plat::SetLastError(plat::ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

bool Thread::Start(uint32_t (*function)(void*), void* argument) {
  if (function == nullptr) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  return Start([function, argument](StopToken) { return function(argument); });
}

void Thread::Run(const std::shared_ptr<ThreadInfo>& info, Body& body) {
  current.info = info;
  {
    // A new thread inherits its creator's nice value; put it where its logical level says.
    std::lock_guard lock(info->osMutex);
    info->tid = gettid();
    ApplyLocked(*info);
  }
  const uint32_t code = body(StopToken(*this));
  body = nullptr;  // the body's captures go before the thread reports its end
  // Gone from the registry before the handle is signalled, so that anyone woken by the end finds
  // the thread's priority unreadable.
  Finish(*info);
  std::lock_guard lock(WaitableMutex());
  exitCode_ = code;
  ended_ = true;
  WakeWaitersLocked();
}

void Thread::RequestStop() {
  stopRequested_.store(true);
  stopEvent_.Set();
}

bool Thread::Join(uint32_t timeoutMs) {
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  if (WaitForSingleObject(*this, timeoutMs) != WAIT_OBJECT_0) {
    plat::SetLastError(plat::ERROR_TIMEOUT);
    return false;
  }
  thread_.join();  // the body has returned; only the thread's own teardown remains
  return true;
}

uint32_t Thread::ExitCode() const {
  std::lock_guard lock(WaitableMutex());
  return exitCode_;
}

bool Thread::IsSignalledLocked(uint64_t) const { return ended_; }

// ---- Free functions ----

std::unique_ptr<Thread> CreateThread(uint32_t (*function)(void*), void* argument) {
  auto thread = std::make_unique<Thread>();
  if (!thread->Start(function, argument)) return nullptr;
  return thread;
}

bool GetExitCodeThread(const Thread& thread, uint32_t* exitCode) {
  if (exitCode == nullptr) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  *exitCode = thread.ExitCode();
  return true;
}

bool SetThreadPriority(ThreadId thread, int priority) {
  if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  return SetLevel(thread, kStandardBase + priority);
}

bool CeSetThreadPriority(ThreadId thread, int priority) {
  if (priority < 0 || priority >= kLevelCount) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  return SetLevel(thread, priority);
}

int CeGetThreadPriority(ThreadId thread) {
  std::shared_ptr<ThreadInfo> info = Find(thread);
  if (!info) {
    plat::SetLastError(plat::ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return info->level.load();
}

int GetThreadPriority(ThreadId thread) {
  const int level = CeGetThreadPriority(thread);
  if (level == THREAD_PRIORITY_ERROR_RETURN) return level;
  return level < kStandardBase ? THREAD_PRIORITY_TIME_CRITICAL : level - kStandardBase;
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace plat::sync
