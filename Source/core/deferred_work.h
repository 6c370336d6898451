#pragma once
// Deferred timers: background work of the user-interface thread (playlist jobs, smooth scrolling) that
// runs in the message loop's idle time, one record per idle step, just below the decoder threads'
// priority, and the time the loop may then wait for input.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "pluginapi/records.h"

namespace orv {

struct DeferredTimer {
  HWND window = nullptr;       // receives WM_TIMER
  std::uint32_t timerId = 0;   // the message's wParam; with the window it names the record
  std::uint32_t interval = 0;  // ms between runs
  std::uint32_t lastRun = 0;   // tick of the last run
};

// The main-window timer that drives the idle step while messages keep the loop busy.
inline constexpr std::uintptr_t kIdleTimerId = 10;
inline constexpr std::uint32_t kIdleTimerPeriodMs = 500;

// Waits the idle step hands back (ms).
inline constexpr std::uint32_t kIdleLongWaitMs = 1000;  // a due time this far off, or a busy decoder
inline constexpr std::uint32_t kIdleWaitPlayingMs = 5;
inline constexpr std::uint32_t kIdleWaitStoppedMs = 1;
inline constexpr std::uint32_t kIdleMaxWaitMs = 0x7FFFFFFF;

// What the idle step needs of the core at the time it runs.
struct IdleInputs {
  std::uint32_t state = 0;              // the core's state bits
  DecModule* currentDecoder = nullptr;  // asked DECCTL_IDLE_FLAGS while playing
  // Sets the calling thread's priority as decoder threads get it; may be empty.
  std::function<void()> applyDecodeThreadPriority;
};

// All on the user-interface thread.
class DeferredWork {
 public:
  // startIdleTimer starts the main window's idle timer (kIdleTimerId, kIdleTimerPeriodMs); may be empty.
  explicit DeferredWork(std::function<void()> startIdleTimer = {}) : startIdleTimer_(std::move(startIdleTimer)) {}

  // Replaces any record of (window, timer id) by a new one that last ran a tick ago, and starts the
  // main window's idle timer.
  void ScheduleDeferred(HWND window, std::uint32_t timerId, std::uint32_t intervalMs);
  // Removes the first record of (window, timer id).
  void CancelDeferred(HWND window, std::uint32_t timerId);

  // With a null outWait: the number of records. Otherwise runs one record (the longest-waiting due one,
  // else the longest-waiting of all), stores how long the loop may wait and answers 1; answers 0 and
  // stores nothing when there are no records (before or after the run).
  std::uint32_t DoIdleWork(std::uint32_t* outWait, const IdleInputs& inputs);

  const std::vector<DeferredTimer>& Records() const { return records_; }
  void Clear() { records_.clear(); }

 private:
  std::function<void()> startIdleTimer_;
  std::vector<DeferredTimer> records_;
};

}  // namespace orv
