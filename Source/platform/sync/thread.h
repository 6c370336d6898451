#pragma once
// Threads: started with a body, waitable until they end, stopped only cooperatively.
//
// No thread is ever killed. A thread that has to end early is asked to (RequestStop); its body notices
// at its polling points (StopToken::StopRequested, or the stop event among the objects it waits on)
// and returns; the owner then joins it. Destroying a Thread that was not joined requests stop and joins.
//
// Priorities are logical values that read back exactly as set, on either scale: the eight standard
// levels (THREAD_PRIORITY_TIME_CRITICAL 0 .. THREAD_PRIORITY_IDLE 7) are levels 248..255 of the
// 256-level scale, where lower is more urgent. A level above the standard range (below 248) reads back
// as THREAD_PRIORITY_TIME_CRITICAL on the standard scale. The scheduler sees them only as nice values,
// and only when the process may move a thread back to its starting nice value; otherwise they stay
// logical. Lacking privilege never makes a call fail.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/sync/event.h"
#include "platform/sync/thread_id.h"
#include "platform/sync/waitable.h"

namespace plat::sync {

inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 0;
inline constexpr int THREAD_PRIORITY_HIGHEST = 1;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 2;
inline constexpr int THREAD_PRIORITY_NORMAL = 3;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = 4;
inline constexpr int THREAD_PRIORITY_LOWEST = 5;
inline constexpr int THREAD_PRIORITY_ABOVE_IDLE = 6;
inline constexpr int THREAD_PRIORITY_IDLE = 7;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;
// 256-level value of the standard level 0; standard level n is this plus n.
inline constexpr int CE_THREAD_PRIORITY_STANDARD_BASE = 248;
inline constexpr uint32_t STILL_ACTIVE = 259;

class Thread;
namespace detail {
struct ThreadInfo;
}

// What a running body sees of its own stop request.
class StopToken {
 public:
  bool StopRequested() const;
  // Manual-reset; set by RequestStop, so a body blocked in a wait can include it.
  Event& StopEvent() const;

 private:
  friend class Thread;
  explicit StopToken(Thread& thread) : thread_(&thread) {}
  Thread* thread_;
};

// The object is signalled (as a waitable) once the body has returned. Start, Join and destruction
// belong to the owning thread; RequestStop, waits and the readers may come from any thread.
class Thread : public Waitable {
 public:
  using Body = std::function<uint32_t(StopToken)>;

  Thread() = default;
  // Requests stop and joins when a thread is still held. Must not run on the thread itself.
  ~Thread() override;

  // Starts `body` on a new thread at THREAD_PRIORITY_NORMAL. Fails (false, last error set) when the
  // previous thread of this object has not been joined (ERROR_INVALID_PARAMETER) or the system
  // cannot start one (ERROR_NOT_ENOUGH_MEMORY). A joined Thread may be started again.
  bool Start(Body body);
  // A body that keeps its own stop flags.
  bool Start(uint32_t (*function)(void*), void* argument);

  // Id of the thread last started (0 before the first start); stays readable after it ended.
  ThreadId Id() const { return id_.load(); }

  void RequestStop();
  bool StopRequested() const { return stopRequested_.load(); }
  Event& StopEvent() { return stopEvent_; }

  // Waits for the body to return (time-out in ms, INFINITE for none) and reaps the thread. False on
  // time-out (last error ERROR_TIMEOUT; the thread keeps running) or when called from the thread
  // itself (ERROR_INVALID_PARAMETER). True at once when no thread is held.
  bool Join(uint32_t timeoutMs = INFINITE);
  bool Joinable() const { return thread_.joinable(); }

  // STILL_ACTIVE until the body has returned, then its result.
  uint32_t ExitCode() const;

 protected:
  bool IsSignalledLocked(uint64_t arg) const override;

 private:
  friend class StopToken;
  void Run(const std::shared_ptr<detail::ThreadInfo>& info, Body& body);

  std::thread thread_;
  Event stopEvent_{true, false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<ThreadId> id_{0};
  bool ended_ = true;  // under WaitableMutex()
  uint32_t exitCode_ = 0;
};

// Null on failure, last error set.
std::unique_ptr<Thread> CreateThread(uint32_t (*function)(void*), void* argument);
bool GetExitCodeThread(const Thread& thread, uint32_t* exitCode);

// Priorities of running threads, by id (GetCurrentThreadId() for the caller). The setters fail with
// ERROR_INVALID_PARAMETER for a level outside the scale (0..7, 0..255) and ERROR_INVALID_HANDLE for
// a thread that is not running; the getters answer THREAD_PRIORITY_ERROR_RETURN for the latter.
bool SetThreadPriority(ThreadId thread, int priority);
int GetThreadPriority(ThreadId thread);
bool CeSetThreadPriority(ThreadId thread, int priority);
int CeGetThreadPriority(ThreadId thread);

// Sleep(0) gives up the rest of the time slice.
void Sleep(uint32_t ms);

}  // namespace plat::sync
