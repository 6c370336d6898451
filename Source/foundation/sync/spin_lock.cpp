#include "foundation/sync/spin_lock.h"

#include "platform/sync/interlocked.h"
#include "platform/sync/thread.h"

namespace orv {

namespace sync = plat::sync;

void CSpinLock::Init(std::u16string_view name) {
  sync::InterlockedExchange(lockWord_, 0);
  ownerId_.store(kNoOwner);
  ownerHandle_.store(kNoOwner);
  count_.store(0);
  name_ = std::u16string(name.substr(0, kNameUnits - 1));
}

bool CSpinLock::IsHeld() const { return sync::InterlockedRead(lockWord_) != 0; }

void CSpinLock::Lock() {
  const sync::ThreadId self = sync::GetCurrentThreadId();
  if (sync::InterlockedRead(lockWord_) != 0 && ownerId_.load() == self) {
    count_.fetch_add(1);
    return;
  }
  while (sync::InterlockedCompareExchange(lockWord_, 1, 0) != 0) {
    if (sync::InterlockedRead(lockWord_) == 0) continue;
    // A holder we cannot see (not recorded yet, or ended) cannot be helped along by waiting at our
    // own low priority; wait at normal priority at least.
    const int own = sync::GetThreadPriority(self);
    const int owner = sync::GetThreadPriority(ownerHandle_.load());
    bool raised = false;
    if (owner == sync::THREAD_PRIORITY_ERROR_RETURN && own != sync::THREAD_PRIORITY_ERROR_RETURN &&
        own > sync::THREAD_PRIORITY_NORMAL) {
      raised = sync::SetThreadPriority(self, sync::THREAD_PRIORITY_NORMAL);
    }
    waiters_.fetch_add(1);
    while (sync::InterlockedRead(lockWord_) != 0) sync::Sleep(1);
    waiters_.fetch_sub(1);
    if (raised) sync::SetThreadPriority(self, own);
  }
  ownerId_.store(self);
  ownerHandle_.store(self);
  count_.fetch_add(1);
}

void CSpinLock::Unlock() {
  const sync::ThreadId self = sync::GetCurrentThreadId();
  if (ownerId_.load() != self) return;
  if (count_.fetch_sub(1) - 1 > 0) return;
  ownerId_.store(kNoOwner);
  ownerHandle_.store(kNoOwner);
  sync::InterlockedCompareExchange(lockWord_, 0, 1);
  // Lets a thread that polls with Sleep(1) take the lock before we come back for it. Without one
  // polling, the sleep would only slow the owner down (1 ms on every read of the file reader).
  if (waiters_.load() > 0) sync::Sleep(1);
}

}  // namespace orv
