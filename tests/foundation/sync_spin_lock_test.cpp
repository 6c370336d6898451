/*
 * Runs the recursive spin lock with real threads to check its name, owner, recursion count,
 * exclusion and handling of waiting priorities. Events and joins fix the order of steps between
 * threads, so a check runs only after the action it is about. Waits on other threads have a time
 * limit, which turns a lock that never frees into a failed test instead of a hang.
 */
#include "foundation/sync/spin_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/sync/sync.h"

namespace foundation_sync_spin_lock_test {

namespace {

using orv::CSpinLock;
namespace sync = plat::sync;

// An upper limit for a slow machine, not an expected duration; a passing test goes on as soon as
// its condition holds.
constexpr uint32_t kGenerousMs = 10000;

// Polls about once a millisecond, for states that no event announces, and gives up with false
// after the limit.
template <typename Predicate>
bool Eventually(Predicate predicate) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > end) return false;
    sync::Sleep(1);
  }
  return true;
}

TEST(CSpinLock, InitNamesAndFrees) {
  CSpinLock lock(u"Input");
  EXPECT_EQ(lock.Name(), u"Input");
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(lock.OwnerId(), CSpinLock::kNoOwner);
  EXPECT_EQ(lock.RecursionCount(), 0);
  // A name of 100 characters is cut to leave one unit of the buffer for the terminator.
  lock.Init(std::u16string(100, u'n'));
  EXPECT_EQ(lock.Name().size(), CSpinLock::kNameUnits - 1);
}

TEST(CSpinLock, RecursiveLockNeedsAsManyUnlocksAndStrangersCannotUnlock) {
  CSpinLock lock(u"Input");
  lock.Lock();
  lock.Lock();
  const sync::ThreadId self = sync::GetCurrentThreadId();
  EXPECT_EQ(lock.OwnerId(), self);
  EXPECT_EQ(lock.RecursionCount(), 2);

  sync::Event strayUnlockDone(true, false);
  std::atomic<bool> acquired{false};
  sync::Thread other;
  ASSERT_TRUE(other.Start([&](sync::StopToken) -> uint32_t {
    lock.Unlock();  // not the owner: no effect
    strayUnlockDone.Set();
    lock.Lock();
    acquired = true;
    lock.Unlock();
    return 0;
  }));
  // Without this wait, the checks below could run before the stray Unlock and would prove nothing.
  ASSERT_EQ(sync::WaitForSingleObject(strayUnlockDone, kGenerousMs), sync::WAIT_OBJECT_0);
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_EQ(lock.OwnerId(), self);
  EXPECT_EQ(lock.RecursionCount(), 2);

  lock.Unlock();
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_EQ(lock.OwnerId(), self);
  EXPECT_EQ(lock.RecursionCount(), 1);
  // One of two locks is still held, so the other thread must not have got in yet.
  EXPECT_FALSE(acquired.load());

  lock.Unlock();
  ASSERT_TRUE(other.Join(kGenerousMs));
  EXPECT_TRUE(acquired.load());
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(lock.OwnerId(), CSpinLock::kNoOwner);

  // An extra unlock after the last one changes nothing.
  lock.Unlock();
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(lock.RecursionCount(), 0);
}

TEST(CSpinLock, ExcludesOtherThreads) {
  CSpinLock lock(u"Input");
  int shared = 0;  // unguarded except by the lock
  constexpr int kThreads = 3;
  constexpr int kRounds = 40;
  sync::Thread threads[kThreads];
  for (sync::Thread& t : threads) {
    ASSERT_TRUE(t.Start([&](sync::StopToken) -> uint32_t {
      for (int i = 0; i < kRounds; ++i) {
        orv::SpinLockGuard outer(lock);
        // The second guard makes each round recursive: its release must only lower the count and
        // leave the lock held for the outer guard.
        orv::SpinLockGuard inner(lock);
        const int seen = shared;
        // Gives other threads a chance to run between the read and the write. Without exclusion
        // two threads could read the same value and lose an increment, leaving the total short of
        // 3 * 40 = 120.
        sync::Sleep(0);
        shared = seen + 1;
      }
      return 0;
    }));
  }
  for (sync::Thread& t : threads) ASSERT_TRUE(t.Join(kGenerousMs * 3));
  EXPECT_EQ(shared, kThreads * kRounds);
  EXPECT_FALSE(lock.IsHeld());
}

// A holder whose priority cannot be read (here: it ended without unlocking) makes a low-priority waiter
// wait at normal priority; once it has the lock its own priority is back.
TEST(CSpinLock, WaiterRaisesItselfWhileTheOwnerCannotBeRead) {
  CSpinLock lock(u"Input");
  sync::Thread holder;
  ASSERT_TRUE(holder.Start([&](sync::StopToken) -> uint32_t {
    lock.Lock();
    return 0;
  }));
  // The holder must have ended before the waiter starts, so that its priority can no longer be
  // read.
  ASSERT_TRUE(holder.Join(kGenerousMs));
  ASSERT_TRUE(lock.IsHeld());

  sync::Event lowered(true, false);
  std::atomic<int> priorityWithLock{-1};
  sync::Thread waiter;
  ASSERT_TRUE(waiter.Start([&](sync::StopToken) -> uint32_t {
    // Lowered before the event is set, so that a normal priority seen afterwards comes from
    // waiting inside Lock.
    sync::SetThreadPriority(sync::GetCurrentThreadId(), sync::THREAD_PRIORITY_LOWEST);
    lowered.Set();
    lock.Lock();
    // Read while the lock is still held, which shows that Lock itself restores the priority, not
    // Unlock.
    priorityWithLock = sync::GetThreadPriority(sync::GetCurrentThreadId());
    lock.Unlock();
    return 0;
  }));
  ASSERT_EQ(sync::WaitForSingleObject(lowered, kGenerousMs), sync::WAIT_OBJECT_0);
  // Has to come before Init below; once the lock is free, the waiter stops waiting and the raised
  // priority is gone.
  EXPECT_TRUE(Eventually([&] { return sync::GetThreadPriority(waiter.Id()) == sync::THREAD_PRIORITY_NORMAL; }));

  lock.Init(u"Input");  // frees the abandoned lock
  ASSERT_TRUE(waiter.Join(kGenerousMs));
  EXPECT_EQ(priorityWithLock.load(), sync::THREAD_PRIORITY_LOWEST);
}

}  // namespace

}  // namespace foundation_sync_spin_lock_test
