#pragma once
// A recursive lock for threads of one process. The owner and recursion count can be read from any
// thread for diagnostics.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/sync/thread_id.h"

namespace plat::sync {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter();
  // Takes the section when it is free or already owned by the caller.
  bool TryEnter();
  // Only the owner releases; a call from another thread, or one more Leave than Enter, does nothing.
  void Leave();

  // 0 when free.
  ThreadId OwnerId() const { return owner_.load(); }
  uint32_t RecursionCount() const { return count_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<ThreadId> owner_{0};
  std::atomic<uint32_t> count_{0};
};

// Holds a critical section for a scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~CriticalSectionLock() { section_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace plat::sync
