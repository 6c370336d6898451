#pragma once
// The guard that lets one start of playback run at a time. A start arrives from the user-interface
// thread, from a message pumped inside a decoder's play slot, or from another thread through the host
// messages; only the first runs, the others are dropped. Once closed (at shutdown) nothing starts again.
#include <atomic>
#include <cstdint>

#include "platform/sync/critical_section.h"
#include "platform/sync/interlocked.h"

namespace orv {

inline constexpr int32_t kPlayGuardShutDown = -1000;

class PlaybackStart {
 public:
  // Runs `start` only when no other start is running and the guard is not closed; returns whether it
  // ran.
  template <typename F>
  bool Run(F&& start);
  // At shutdown: waits for a running start to end, then lets none run again.
  void Close();
  // 0 while idle, kPlayGuardShutDown once closed.
  int32_t Guard() const { return closed_.load() ? kPlayGuardShutDown : plat::sync::InterlockedRead(guard_); }

 private:
  // Held while a start runs; Close takes it so that it never cuts a start short.
  plat::sync::CriticalSection lock_;
  // Interlocked on every thread: the number of starts that arrived. Closing is a flag of its own, so a
  // start that arrived before the close and leaves after it cannot move the closed value.
  mutable int32_t guard_ = 0;
  std::atomic<bool> closed_{false};
};

template <typename F>
bool PlaybackStart::Run(F&& start) {
  bool ran = false;
  if (plat::sync::InterlockedIncrement(guard_) == 1) {
    plat::sync::CriticalSectionLock lock(lock_);
    if (!closed_.load() && plat::sync::InterlockedRead(guard_) == 1) {
      start();
      ran = true;
    }
  }
  plat::sync::InterlockedDecrement(guard_);
  return ran;
}

}  // namespace orv
