#pragma once
// A light recursive lock for state that another thread touches briefly (the file reader's ring, the
// visualization panel). Waiters poll with Sleep(1) rather than block; while one polls, the last unlock
// sleeps 1 ms so that the waiter gets its chance.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sync/thread_id.h"

namespace orv {

class CSpinLock {
 public:
  static constexpr plat::sync::ThreadId kNoOwner = 0xFFFFFFFFu;
  static constexpr size_t kNameUnits = 64;  // including the terminator

  explicit CSpinLock(std::u16string_view name = u"CSpinLock") { Init(name); }
  ~CSpinLock() = default;
  CSpinLock(const CSpinLock&) = delete;
  CSpinLock& operator=(const CSpinLock&) = delete;

  // Makes the lock free and names it (the name is cut to 63 units). Not for a lock in use.
  void Init(std::u16string_view name);

  // Recursive: the owner may lock again and must unlock as often.
  void Lock();
  // Only the owner's calls count; a call from another thread, or one more than the locks, does nothing.
  void Unlock();

  // For diagnostics; kNoOwner when free.
  plat::sync::ThreadId OwnerId() const { return ownerId_.load(); }
  int32_t RecursionCount() const { return count_.load(); }
  bool IsHeld() const;
  const std::u16string& Name() const { return name_; }

 private:
  mutable int32_t lockWord_ = 0;  // 0 free, 1 held; only through interlocked calls
  std::atomic<plat::sync::ThreadId> ownerId_{kNoOwner};
  std::atomic<int32_t> count_{0};  // written only by the owner
  // The thread id serves as the handle whose priority a waiter reads.
  std::atomic<plat::sync::ThreadId> ownerHandle_{kNoOwner};
  std::atomic<int32_t> waiters_{0};  // threads polling for the lock
  std::u16string name_;
};

// Holds a spin lock for a scope.
class SpinLockGuard {
 public:
  explicit SpinLockGuard(CSpinLock& lock) : lock_(lock) { lock_.Lock(); }
  ~SpinLockGuard() { lock_.Unlock(); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  CSpinLock& lock_;
};

}  // namespace orv
