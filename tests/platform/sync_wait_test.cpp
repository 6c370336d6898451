/*
 * Tests waits on several objects at once: which object wins, what a wait consumes, how it times
 * out and which arguments it rejects. A successful result is WAIT_OBJECT_0 plus the winner's array
 * index, so the position of an object in the array matters throughout. Two small Waitable
 * subclasses show how a new kind plugs in: it changes its state under WaitableMutex and then calls
 * WakeWaitersLocked, IsSignalledLocked says whether a wait is satisfied, and OnAcquiredLocked
 * takes what that wait consumes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "sync_test_support.h"

namespace platform_sync_wait_test {

using namespace plat::sync;
using plat::ERROR_INVALID_HANDLE;
using plat::ERROR_INVALID_PARAMETER;
using sync_test::kGenerousMs;
using sync_test::WaitersBlocked;

TEST(SyncWait, WaitAnyPicksTheFirstSignalledInArrayOrder) {
  struct Case {
    bool a, b, c;
    uint32_t expected;
  } cases[] = {
      {false, false, false, WAIT_TIMEOUT},     {true, false, false, WAIT_OBJECT_0},
      {false, true, true, WAIT_OBJECT_0 + 1},  {true, true, true, WAIT_OBJECT_0},
      {false, false, true, WAIT_OBJECT_0 + 2},
  };
  for (const Case& c : cases) {
    // Manual-reset events with a zero timeout keep the case's state fixed. With b and c both set,
    // the answer is index 1, the lower of the two.
    Event a(true, c.a), b(true, c.b), cc(true, c.c);
    Waitable* objects[] = {&a, &b, &cc};
    EXPECT_EQ(WaitForMultipleObjects(objects, 0), c.expected) << c.a << c.b << c.c;
  }
}

TEST(SyncWait, WaitAnyConsumesOnlyTheWinningAutoResetObject) {
  Event first(false, true), second(false, true);
  Waitable* objects[] = {&first, &second};
  // Both start set. The first wait takes index 0, the second finds only index 1 left, and the
  // third finds neither.
  EXPECT_EQ(WaitForMultipleObjects(objects, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(first.IsSignalled());
  EXPECT_TRUE(second.IsSignalled());
  EXPECT_EQ(WaitForMultipleObjects(objects, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(objects, 0), WAIT_TIMEOUT);
}

TEST(SyncWait, BlockedWaitAnyLeavesTheOtherObjectsUntouched) {
  Event a(false, false), b(false, false);
  Thread waiter;
  waiter.Start([&](StopToken) -> uint32_t {
    Waitable* objects[] = {&a, &b};
    return WaitForMultipleObjects(objects, kGenerousMs);
  });
  ASSERT_TRUE(WaitersBlocked(b, 1));
  SetEvent(b);
  ASSERT_TRUE(waiter.Join(kGenerousMs));
  EXPECT_EQ(waiter.ExitCode(), WAIT_OBJECT_0 + 1);
  // A registration left behind on `a` could swallow the set below, although nobody is waiting any
  // more.
  EXPECT_EQ(a.WaiterCount(), 0u);  // the wait deregistered everywhere
  EXPECT_EQ(b.WaiterCount(), 0u);
  SetEvent(a);  // with no wait left, an auto-reset set stays for the next one
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
}

TEST(SyncWait, TimeOutIsInMillisecondsAndLeavesNoRegistration) {
  Event a(true, false), b(false, false);
  Waitable* objects[] = {&a, &b};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForMultipleObjects(objects, 60), WAIT_TIMEOUT);
  // Only the lower bound is checked, since a loaded machine may return later than 60 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_EQ(a.WaiterCount(), 0u);
  EXPECT_EQ(b.WaiterCount(), 0u);
}

TEST(SyncWait, BadArgumentsFailWithTheirError) {
  Event a(true, true);
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects({}, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // `a` is already signalled and comes first, yet the null entry still fails the whole wait.
  Waitable* withNull[] = {&a, nullptr};
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(withNull, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  std::vector<Waitable*> tooMany(MAXIMUM_WAIT_OBJECTS + 1, &a);
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(tooMany, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Exactly MAXIMUM_WAIT_OBJECTS entries are accepted, even with the same event in each of them.
  tooMany.pop_back();
  EXPECT_EQ(WaitForMultipleObjects(tooMany, 0), WAIT_OBJECT_0);
}

namespace {

// A kind whose readiness depends on what each wait asks for: signalled for a wait with arg n once the
// level has reached n. This is how a message queue wakes only waits interested in the new input.
class Level : public Waitable {
 public:
  void Raise(uint64_t to) {
    // The new level and the wake belong under one lock, so that a wait cannot check the old level
    // and then block after the wake has gone by.
    std::lock_guard lock(WaitableMutex());
    level_ = to;
    WakeWaitersLocked();
  }

 protected:
  // Level 2 satisfies a wait that asks for 1 but not one that asks for 3. Being satisfied does not
  // lower the level, so one raise can release several waits.
  bool IsSignalledLocked(uint64_t arg) const override { return level_ >= arg; }

 private:
  uint64_t level_ = 0;
};

}  // namespace

TEST(SyncWait, ANewKindWakesOnlyTheWaitsItsStateSatisfies) {
  Level level;
  auto waitFor = [&](uint64_t wanted) {
    // `wanted` is copied because the outer call has returned by the time the thread reads it. The
    // stop event takes index 0, so a wake by the level reports index 1.
    return [&level, wanted](StopToken stop) -> uint32_t {
      const WaitItem items[] = {{&stop.StopEvent(), 0}, {&level, wanted}};
      return WaitAny(items, INFINITE);
    };
  };
  Thread low, high;
  low.Start(waitFor(1));
  high.Start(waitFor(3));
  ASSERT_TRUE(WaitersBlocked(level, 2));

  level.Raise(2);
  ASSERT_TRUE(low.Join(kGenerousMs));
  EXPECT_EQ(low.ExitCode(), WAIT_OBJECT_0 + 1);
  ASSERT_TRUE(WaitersBlocked(level, 1));
  EXPECT_EQ(high.ExitCode(), STILL_ACTIVE);

  level.Raise(3);
  ASSERT_TRUE(high.Join(kGenerousMs));
  EXPECT_EQ(high.ExitCode(), WAIT_OBJECT_0 + 1);
}

namespace {

// Counts units; each satisfied wait takes one.
class Counter : public Waitable {
 public:
  void Release(uint32_t n) {
    std::lock_guard lock(WaitableMutex());
    units_ += n;
    WakeWaitersLocked();
  }
  uint32_t Units() const {
    std::lock_guard lock(WaitableMutex());
    return units_;
  }

 protected:
  bool IsSignalledLocked(uint64_t) const override { return units_ > 0; }
  // Relies on running only while IsSignalledLocked holds, under the same mutex; at zero the
  // unsigned count would wrap.
  void OnAcquiredLocked(uint64_t) override { --units_; }

 private:
  uint32_t units_ = 0;
};

}  // namespace

TEST(SyncWait, UnderContentionEachWaitTakesExactlyOneSignal) {
  // Consumers wait on two counters while producers fill both. A wait that took a unit from both
  // counters, or a unit handed to nobody, breaks the balance.
  Counter a, b;
  std::atomic<uint32_t> taken{0};
  constexpr int kConsumers = 4;
  constexpr uint32_t kPerCounter = 3000;
  std::vector<std::unique_ptr<Thread>> consumers;
  for (int i = 0; i < kConsumers; ++i) {
    consumers.push_back(std::make_unique<Thread>());
    consumers.back()->Start([&](StopToken stop) -> uint32_t {
      // The stop event is last, so index 2 ends the loop while 0 and 1 each count one unit taken.
      Waitable* objects[] = {&a, &b, &stop.StopEvent()};
      while (WaitForMultipleObjects(objects, INFINITE) < WAIT_OBJECT_0 + 2) taken.fetch_add(1);
      return 0;
    });
  }
  {
    // The bodies ignore the stop token, so leaving this scope waits until both producers have
    // released everything: 3000 times 1 into `a` and 1000 times 3 into `b`, 6000 units in all.
    // Releasing three at once lets one call satisfy several waits.
    Thread producerA, producerB;
    producerA.Start([&](StopToken) -> uint32_t {
      for (uint32_t i = 0; i < kPerCounter; ++i) a.Release(1);
      return 0;
    });
    producerB.Start([&](StopToken) -> uint32_t {
      for (uint32_t i = 0; i < kPerCounter / 3; ++i) b.Release(3);
      return 0;
    });
  }
  EXPECT_TRUE(sync_test::Eventually([&] { return taken.load() == 2 * kPerCounter; }));
  EXPECT_TRUE(sync_test::Eventually([&] { return a.Units() == 0 && b.Units() == 0; }));
  for (auto& consumer : consumers) consumer->RequestStop();
  for (auto& consumer : consumers) ASSERT_TRUE(consumer->Join(kGenerousMs));
  // Read again once the consumers are joined, so a unit counted late would still show.
  EXPECT_EQ(taken.load(), 2 * kPerCounter);
}

}  // namespace platform_sync_wait_test
