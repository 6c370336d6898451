/*
 * Checks how manual-reset and auto-reset events respond to set, reset and pulse, with nobody
 * waiting and with blocked threads. Tests with waiters keep one order: start the threads, confirm
 * that their waits are registered, signal, then poll for the effect. Confirming first matters most
 * for a pulse, which leaves nothing behind for a wait that arrives later. A zero-time wait probes
 * the state but uses up an auto-reset signal, while IsSignalled only looks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "sync_test_support.h"

namespace platform_sync_event_test {

using namespace plat::sync;
using sync_test::Eventually;
using sync_test::kGenerousMs;
using sync_test::WaitersBlocked;

namespace {

// Threads that each block on one event (or on its stop event, so that a failing test still ends) and
// count how many were released by the event.
class Waiters {
 public:
  // The event comes before the stop event, and the lowest signalled index wins, so WAIT_OBJECT_0
  // means the event released the thread. The bodies keep references to this object and to `event`,
  // so the event must be declared before the Waiters and outlive it.
  Waiters(Event& event, int count) {
    for (int i = 0; i < count; ++i) {
      auto thread = std::make_unique<Thread>();
      thread->Start([this, &event](StopToken stop) -> uint32_t {
        Waitable* objects[] = {&event, &stop.StopEvent()};
        const uint32_t result = WaitForMultipleObjects(objects, INFINITE);
        if (result == WAIT_OBJECT_0) released_.fetch_add(1);
        return result;
      });
      threads_.push_back(std::move(thread));
    }
  }
  int Released() const { return released_.load(); }

 private:
  std::atomic<int> released_{0};
  // Must stay below released_: members are destroyed in reverse order, so the threads are joined
  // while the counter they add to still exists.
  std::vector<std::unique_ptr<Thread>> threads_;  // joined (after a stop request) when destroyed
};

}  // namespace

TEST(SyncEvent, InitialStateAndConsumptionByKind) {
  struct Case {
    bool manual, initial;
    uint32_t first, second;  // two zero-time waits in a row
  } cases[] = {
      {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    auto event = CreateEvent(c.manual, c.initial);
    ASSERT_TRUE(event);
    EXPECT_EQ(WaitForSingleObject(*event, 0), c.first) << c.manual << c.initial;
    EXPECT_EQ(WaitForSingleObject(*event, 0), c.second) << c.manual << c.initial;
  }
}

TEST(SyncEvent, SetAndResetWithoutWaiters) {
  Event manual(true, false), automatic(false, false);
  SetEvent(manual);
  SetEvent(automatic);
  SetEvent(automatic);  // a second set does not count twice
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
}

TEST(SyncEvent, PulseWithNobodyWaitingLeavesItReset) {
  for (bool manual : {true, false}) {
    Event event(manual, false);
    PulseEvent(event);
    EXPECT_FALSE(event.IsSignalled()) << manual;
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << manual;
  }
}

TEST(SyncEvent, PulseOnSignalledEventResetsIt) {
  for (bool manual : {true, false}) {
    Event event(manual, true);
    PulseEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << manual;
  }
}

TEST(SyncEvent, PulseOnManualResetReleasesEveryCurrentWaiterOnly) {
  Event event(true, false);
  Waiters early(event, 2);
  ASSERT_TRUE(WaitersBlocked(event, 2));

  PulseEvent(event);
  EXPECT_TRUE(Eventually([&] { return early.Released() == 2; }));
  EXPECT_FALSE(event.IsSignalled());

  // A waiter that arrives after the pulse stays blocked until the next signal.
  Waiters late(event, 1);
  ASSERT_TRUE(WaitersBlocked(event, 1));
  EXPECT_EQ(late.Released(), 0);
  SetEvent(event);
  EXPECT_TRUE(Eventually([&] { return late.Released() == 1; }));
}

TEST(SyncEvent, PulseOnAutoResetReleasesExactlyOneWaiter) {
  Event event(false, false);
  Waiters waiters(event, 2);
  ASSERT_TRUE(WaitersBlocked(event, 2));

  PulseEvent(event);
  // A count of 1 could be seen before a second released thread has reported. Finding one wait
  // still registered, then reading the count again, rules that out.
  ASSERT_TRUE(Eventually([&] { return waiters.Released() == 1; }));
  ASSERT_TRUE(WaitersBlocked(event, 1));  // the other one is still blocked...
  EXPECT_EQ(waiters.Released(), 1);
  EXPECT_FALSE(event.IsSignalled());  // ...and the pulse left nothing behind for it

  SetEvent(event);
  EXPECT_TRUE(Eventually([&] { return waiters.Released() == 2; }));
}

TEST(SyncEvent, AutoResetSetIsConsumedByExactlyOneOfSeveralWaiters) {
  Event event(false, false);
  Waiters waiters(event, 4);
  ASSERT_TRUE(WaitersBlocked(event, 4));

  // An auto-reset event does not count sets, so each round waits for its release to finish before
  // setting again; two quick sets could merge into one. Round 1 leaves 3 waits blocked, round 4
  // leaves none.
  for (int round = 1; round <= 4; ++round) {
    SetEvent(event);
    ASSERT_TRUE(Eventually([&] { return waiters.Released() == round; })) << round;
    ASSERT_TRUE(WaitersBlocked(event, static_cast<size_t>(4 - round))) << round;
    EXPECT_EQ(waiters.Released(), round);
    EXPECT_FALSE(event.IsSignalled()) << round;
  }
}

TEST(SyncEvent, ManualResetSetReleasesAllAndStaysSignalled) {
  Event event(true, false);
  Waiters waiters(event, 3);
  ASSERT_TRUE(WaitersBlocked(event, 3));
  SetEvent(event);
  EXPECT_TRUE(Eventually([&] { return waiters.Released() == 3; }));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

TEST(SyncEvent, PulseReachesAWaiterInAWaitAny) {
  // `other` is never set, so only the pulse can end the wait early, and it must report index 1.
  // The wait is bounded, so a pulse that did not arrive would show up as a different exit code.
  Event other(true, false), pulsed(false, false);
  Thread waiter;
  waiter.Start([&](StopToken) -> uint32_t {
    Waitable* objects[] = {&other, &pulsed};
    return WaitForMultipleObjects(objects, kGenerousMs);
  });
  ASSERT_TRUE(WaitersBlocked(pulsed, 1));
  PulseEvent(pulsed);
  ASSERT_TRUE(waiter.Join(kGenerousMs));
  EXPECT_EQ(waiter.ExitCode(), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(pulsed, 0), WAIT_TIMEOUT);
}

}  // namespace platform_sync_event_test
