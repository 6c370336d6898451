/*
 * Makes a plain mutex recursive: the owner id separates nested entries from first ones, and the
 * count tells which Leave unlocks.
 */
#include "platform/sync/critical_section.h"

#include "platform/sync/thread_id.h"

namespace plat::sync {

void CriticalSection::Enter() {
  const ThreadId self = GetCurrentThreadId();
  // Only the calling thread stores its own id, so a match cannot go stale.
  if (owner_.load() == self) {
    count_.fetch_add(1);
    return;
  }
  mutex_.lock();
  owner_.store(self);
  count_.store(1);
}

bool CriticalSection::TryEnter() {
  const ThreadId self = GetCurrentThreadId();
  if (owner_.load() == self) {
    count_.fetch_add(1);
    return true;
  }
  if (!mutex_.try_lock()) return false;
  owner_.store(self);
  count_.store(1);
  return true;
}

void CriticalSection::Leave() {
  if (owner_.load() != GetCurrentThreadId()) return;
  if (count_.fetch_sub(1) != 1) return;
  // Cleared before unlocking; afterwards it could erase the next owner's id.
  owner_.store(0);
  mutex_.unlock();
}

}  // namespace plat::sync
