/*
 * Follows a Thread through start, exit code, join, restart and destruction, then covers thread ids
 * and priorities. Bodies finish on their own, when a test sets an event, or after a stop request,
 * and what they return becomes the exit code, which the tests use to carry results out. A Thread
 * can itself be waited on: it is signalled once its body ends and unsignalled again after a
 * restart. Priorities are addressed by thread id and need a thread that is still running, so those
 * tests share a fixture that keeps one alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "sync_test_support.h"

namespace platform_sync_thread_test {

using namespace plat::sync;
using plat::ERROR_INVALID_HANDLE;
using plat::ERROR_INVALID_PARAMETER;
using plat::ERROR_TIMEOUT;
using sync_test::Eventually;
using sync_test::kGenerousMs;

namespace {

// Reads through the caller's pointer on the new thread, so the variable must live until the thread
// has finished. A value of 9 gives exit code 10.
uint32_t AddOne(void* argument) { return *static_cast<uint32_t*>(argument) + 1; }

// A body that runs until it is asked to stop, by waiting on its stop event.
uint32_t UntilStopped(StopToken stop) {
  // 7 needs both the wake from the stop event and a token that reports the request, so tests that
  // see 7 know the two agree.
  return WaitForSingleObject(stop.StopEvent(), INFINITE) == WAIT_OBJECT_0 && stop.StopRequested() ? 7 : 0;
}

}  // namespace

TEST(SyncThread, HandleIsSignalledAtExitWithTheExitCode) {
  Event release(true, false);
  Thread thread;
  ASSERT_TRUE(thread.Start([&](StopToken) -> uint32_t {
    WaitForSingleObject(release, INFINITE);
    return 42;
  }));
  // The body is held at `release`, so the checks for a running thread do not depend on timing.
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(thread, kGenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  // Join needs no time here because the body has already ended; afterwards the object has nothing
  // left to join.
  EXPECT_TRUE(thread.Join(0));
  EXPECT_FALSE(thread.Joinable());
}

TEST(SyncThread, EndingThreadWakesAWaitAnyOnIt) {
  Event never(false, false);
  Event release(true, false);
  Thread worker;
  worker.Start([&](StopToken) -> uint32_t { return WaitForSingleObject(release, INFINITE); });
  Thread watcher;
  watcher.Start([&](StopToken) -> uint32_t {
    Waitable* objects[] = {&never, &worker};
    return WaitForMultipleObjects(objects, kGenerousMs);
  });
  // The watcher is registered on the thread object itself, so the wake comes from the worker
  // ending. `never` stays unset, which makes index 1 the only successful answer.
  ASSERT_TRUE(sync_test::WaitersBlocked(worker, 1));
  SetEvent(release);
  ASSERT_TRUE(watcher.Join(kGenerousMs));
  EXPECT_EQ(watcher.ExitCode(), WAIT_OBJECT_0 + 1);
}

TEST(SyncThread, FunctionAndArgumentForm) {
  uint32_t value = 9;
  auto thread = CreateThread(AddOne, &value);
  ASSERT_TRUE(thread);
  ASSERT_TRUE(thread->Join(kGenerousMs));
  EXPECT_EQ(thread->ExitCode(), 10u);
  EXPECT_EQ(CreateThread(nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SyncThread, CooperativeStopThenJoin) {
  Thread thread;
  ASSERT_TRUE(thread.Start(UntilStopped));
  EXPECT_FALSE(thread.Join(20));  // still running: the join gives up, nothing is killed
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_TRUE(thread.Joinable());
  EXPECT_EQ(thread.ExitCode(), STILL_ACTIVE);

  // The timed-out join left the thread attached, so it can still be asked to stop and joined
  // again.
  thread.RequestStop();
  ASSERT_TRUE(thread.Join(kGenerousMs));
  EXPECT_EQ(thread.ExitCode(), 7u);
}

TEST(SyncThread, PollingBodySeesTheStopRequest) {
  std::atomic<int> polls{0};
  Thread thread;
  thread.Start([&](StopToken stop) -> uint32_t {
    while (!stop.StopRequested()) {
      polls.fetch_add(1);
      Sleep(1);
    }
    return 1;
  });
  // Without this the stop request could come before the first check, and the loop would end
  // without having polled.
  ASSERT_TRUE(Eventually([&] { return polls.load() > 0; }));
  thread.RequestStop();
  ASSERT_TRUE(thread.Join(kGenerousMs));
  EXPECT_EQ(thread.ExitCode(), 1u);
}

TEST(SyncThread, DestroyingARunningThreadStopsAndJoinsIt) {
  std::atomic<bool> sawStop{false};
  std::atomic<bool> returned{false};
  {
    Thread thread;
    thread.Start([&](StopToken stop) -> uint32_t {
      WaitForSingleObject(stop.StopEvent(), INFINITE);
      sawStop = stop.StopRequested();
      returned = true;
      return 0;
    });
    // Holds the scope open until the body is blocked on its stop event, so the destructor meets a
    // running thread that only a stop request can end.
    ASSERT_TRUE(sync_test::WaitersBlocked(thread.StopEvent(), 1));
  }
  EXPECT_TRUE(sawStop.load());
  EXPECT_TRUE(returned.load());  // the body finished before the destructor returned
}

TEST(SyncThread, JoinedThreadCanStartAgainWithAFreshId) {
  Thread thread;
  ASSERT_TRUE(thread.Start(UntilStopped));
  EXPECT_FALSE(thread.Start(UntilStopped));  // still held
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const ThreadId first = thread.Id();
  thread.RequestStop();
  ASSERT_TRUE(thread.Join(kGenerousMs));

  // A restart has to renew the id, the signalled state and the stop request. If the old request
  // lingered, UntilStopped would return at once.
  ASSERT_TRUE(thread.Start(UntilStopped));
  EXPECT_NE(thread.Id(), first);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);  // not signalled by the earlier run
  EXPECT_FALSE(thread.StopRequested());
  thread.RequestStop();
  ASSERT_TRUE(thread.Join(kGenerousMs));
  EXPECT_EQ(thread.ExitCode(), 7u);
}

TEST(SyncThread, JoinFromTheThreadItselfFails) {
  Thread thread;
  std::atomic<Thread*> self{nullptr};
  // The body starts before `self` is stored, so it waits on `go`; otherwise it could call Join
  // through a null pointer.
  Event go(true, false);
  thread.Start([&](StopToken) -> uint32_t {
    WaitForSingleObject(go, INFINITE);
    // The bool becomes exit code 1 only if Join refused and left the expected error.
    return !self.load()->Join(0) && GetLastError() == ERROR_INVALID_PARAMETER;
  });
  self = &thread;
  SetEvent(go);
  ASSERT_TRUE(thread.Join(kGenerousMs));
  EXPECT_EQ(thread.ExitCode(), 1u);
}

TEST(SyncThread, IdsAreDistinctAndKnownInsideTheThread) {
  Thread a, b;
  std::atomic<ThreadId> seenA{0}, seenB{0};
  a.Start([&](StopToken) -> uint32_t {
    seenA = GetCurrentThreadId();
    return 0;
  });
  b.Start([&](StopToken) -> uint32_t {
    seenB = GetCurrentThreadId();
    return 0;
  });
  ASSERT_TRUE(a.Join(kGenerousMs));
  ASSERT_TRUE(b.Join(kGenerousMs));
  // The joins order the writes made by the bodies before these reads, and Id still answers after a
  // join.
  EXPECT_EQ(seenA.load(), a.Id());
  EXPECT_EQ(seenB.load(), b.Id());
  EXPECT_NE(a.Id(), b.Id());
  const ThreadId self = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), self);
  for (ThreadId id : {a.Id(), b.Id(), self}) {
    // A CriticalSection reports owner 0 when nobody holds it, so a thread id of 0 would look like
    // no owner.
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, 0xFFFFFFFFu);
  }
  EXPECT_NE(self, a.Id());
}

// Gives each test a fresh thread blocked in UntilStopped, so id_ names a live thread and priority
// changes do not carry over to the next test. TearDown must request the stop before joining,
// because the body does not return without it.
class SyncThreadPriority : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(thread_.Start(UntilStopped));
    id_ = thread_.Id();
  }
  void TearDown() override {
    thread_.RequestStop();
    thread_.Join();
  }
  Thread thread_;
  ThreadId id_ = 0;
};

TEST_F(SyncThreadPriority, ReadsBackOnBothScales) {
  EXPECT_EQ(GetThreadPriority(id_), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(CeGetThreadPriority(id_), 251);

  // The standard levels 0 to 7 are the last eight steps of the 0 to 255 scale: 248 + level. Normal
  // is level 3 and so reads 251; on both scales a lower number is more urgent.
  for (int level = THREAD_PRIORITY_TIME_CRITICAL; level <= THREAD_PRIORITY_IDLE; ++level) {
    ASSERT_TRUE(SetThreadPriority(id_, level)) << level;
    EXPECT_EQ(GetThreadPriority(id_), level);
    EXPECT_EQ(CeGetThreadPriority(id_), 248 + level);
  }

  struct Case {
    int ce, standard;
  } cases[] = {{255, THREAD_PRIORITY_IDLE},          {251, THREAD_PRIORITY_NORMAL},
               {248, THREAD_PRIORITY_TIME_CRITICAL}, {247, THREAD_PRIORITY_TIME_CRITICAL},
               {0, THREAD_PRIORITY_TIME_CRITICAL},   {130, THREAD_PRIORITY_TIME_CRITICAL}};
  // Going back, 255 - 248 = 7 is idle. Values below 248, such as 130, have no standard level and
  // read as time critical, though the wide scale still returns the exact number.
  for (const Case& c : cases) {
    ASSERT_TRUE(CeSetThreadPriority(id_, c.ce)) << c.ce;
    EXPECT_EQ(CeGetThreadPriority(id_), c.ce);
    EXPECT_EQ(GetThreadPriority(id_), c.standard) << c.ce;
  }
}

TEST_F(SyncThreadPriority, OutOfRangeLevelsFailAndChangeNothing) {
  ASSERT_TRUE(SetThreadPriority(id_, THREAD_PRIORITY_LOWEST));
  // 8 is the first value past idle, and 247 is valid only on the wide scale. Clearing the error
  // before each call makes sure that the code read afterwards is from that call.
  for (int bad : {-1, 8, 247}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(id_, bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  for (int bad : {-1, 256}) {
    SetLastError(0);
    EXPECT_FALSE(CeSetThreadPriority(id_, bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(GetThreadPriority(id_), THREAD_PRIORITY_LOWEST);
}

TEST_F(SyncThreadPriority, CallingThreadSetsItsOwnAndEndedThreadsAreUnreadable) {
  Thread own;
  own.Start([](StopToken) -> uint32_t {
    const ThreadId self = GetCurrentThreadId();
    // 253 - 248 = 5, which reads back as lowest.
    return SetThreadPriority(self, THREAD_PRIORITY_HIGHEST) && GetThreadPriority(self) == THREAD_PRIORITY_HIGHEST &&
           CeSetThreadPriority(self, 253) && GetThreadPriority(self) == THREAD_PRIORITY_LOWEST;
  });
  ASSERT_TRUE(own.Join(kGenerousMs));
  EXPECT_EQ(own.ExitCode(), 1u);

  // Once the handle is signalled the thread is gone for priority calls.
  SetLastError(0);
  EXPECT_EQ(GetThreadPriority(own.Id()), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CeGetThreadPriority(own.Id()), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_FALSE(SetThreadPriority(own.Id(), THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetThreadPriority(0), THREAD_PRIORITY_ERROR_RETURN);

  // A thread the layer did not start (this one) has a priority too, normal at first use or as set.
  const ThreadId self = GetCurrentThreadId();
  // Saved on the wide scale because the standard one turns everything below 248 into time critical
  // and could not restore the exact value.
  const int before = CeGetThreadPriority(self);
  ASSERT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_BELOW_NORMAL);
  ASSERT_TRUE(CeSetThreadPriority(self, before));
}

}  // namespace platform_sync_thread_test
