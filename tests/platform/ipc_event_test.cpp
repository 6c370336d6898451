#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/ipc/named_event.h"
#include "support/ipc_test_support.h"

namespace platform_ipc_event_test {

using namespace plat::ipc;
using ipc_test::Eventually;
using ipc_test::Pipe;
using ipc_test::Reap;
using ipc_test::Spawn;
using ipc_test::UniqueName;

namespace {

constexpr int kKilled = 1000 + SIGKILL;

// A child that opens the event and waits on it: exit 0 when released, 1 on time-out, 2 otherwise.
pid_t SpawnWaiter(const std::u16string& name, std::uint32_t timeout_ms) {
  return Spawn([name, timeout_ms] {
    NamedEvent ev = NamedEvent::Open(name);
    if (!ev.valid()) return 2;
    const std::uint32_t r = ev.Wait(timeout_ms);
    return r == WAIT_OBJECT_0 ? 0 : r == WAIT_TIMEOUT ? 1 : 2;
  });
}

bool WaitersReach(const NamedEvent& ev, std::uint32_t n) {
  return Eventually([&] { return EventTestHooks::Waiters(ev) >= n; });
}

}  // namespace

TEST(NamedEvent, SecondProcessSeesAlreadyExistsAndTheFirstState) {
  const std::u16string name = UniqueName("Instance");
  EXPECT_EQ(NamedEvent::Open(name).error(), ERROR_FILE_NOT_FOUND);

  Pipe created, release;
  const pid_t child = Spawn([&] {
    NamedEvent ev = NamedEvent::Create(name, /*manual_reset=*/true, /*initially_signaled=*/true);
    created.Send(ev.error() == 0 ? 'y' : 'n');
    release.Receive();
    return 0;
  });
  ASSERT_EQ(created.Receive(), 'y');
  {
    NamedEvent ev = NamedEvent::Create(name, /*manual_reset=*/false, /*initially_signaled=*/false);
    ASSERT_TRUE(ev.valid());
    EXPECT_EQ(ev.error(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ev.Wait(0), WAIT_OBJECT_0);  // the creator's state and manual reset are kept
    EXPECT_EQ(ev.Wait(0), WAIT_OBJECT_0);
    NamedEvent opened = NamedEvent::Open(name);
    EXPECT_TRUE(opened.valid());
    EXPECT_EQ(opened.error(), 0u);
  }
  release.Send('x');
  EXPECT_EQ(Reap(child), 0);

  // Every holder is gone, so the event went with them: the next creator starts afresh.
  EXPECT_EQ(NamedEvent::Open(name).error(), ERROR_FILE_NOT_FOUND);
  NamedEvent again = NamedEvent::Create(name, true, false);
  EXPECT_EQ(again.error(), 0u);
  EXPECT_EQ(again.Wait(0), WAIT_TIMEOUT);
}

TEST(NamedEvent, KilledCreatorDoesNotBlockTheNextStart) {
  const std::u16string name = UniqueName("Instance");
  Pipe created;
  const pid_t child = Spawn([&] {
    NamedEvent ev = NamedEvent::Create(name, true, true);
    created.Send(ev.error() == 0 ? 'y' : 'n');
    pause();
    return 0;
  });
  ASSERT_EQ(created.Receive(), 'y');
  kill(child, SIGKILL);
  ASSERT_EQ(Reap(child), kKilled);

  EXPECT_EQ(NamedEvent::Open(name).error(), ERROR_FILE_NOT_FOUND);
  NamedEvent ev = NamedEvent::Create(name, true, false);
  EXPECT_EQ(ev.error(), 0u) << "a dead instance must not count as running";
  EXPECT_EQ(ev.Wait(0), WAIT_TIMEOUT) << "the dead instance's signalled state must not survive it";
}

TEST(NamedEvent, ProcessesCreatingAtOnceGetOneEvent) {
  const std::u16string name = UniqueName("Race");
  constexpr int kProcesses = 6;
  Pipe go, results, release;
  pid_t pids[kProcesses];
  for (pid_t& pid : pids) {
    pid = Spawn([&] {
      go.Receive();
      NamedEvent ev = NamedEvent::Create(name, false, false);
      const bool fresh = ev.error() == 0;
      results.Send(fresh ? 'n' : ev.error() == ERROR_ALREADY_EXISTS ? 'e' : 'x');
      release.Receive();  // every handle stays open until all have created
      return 0;
    });
  }
  for (int i = 0; i < kProcesses; ++i) go.Send('g');
  int created = 0, existing = 0;
  for (int i = 0; i < kProcesses; ++i) {
    const int r = results.Receive();
    created += r == 'n';
    existing += r == 'e';
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(existing, kProcesses - 1);
  for (int i = 0; i < kProcesses; ++i) release.Send('r');
  for (pid_t pid : pids) EXPECT_EQ(Reap(pid), 0);
}

TEST(NamedEvent, NamesMapToDistinctObjects) {
  struct Case {
    std::u16string a, b;
  } cases[] = {
      {u"Orvanto/Stream/Title", u"Orvanto_2FStream_2FTitle"},
      {u"Orvanto/Skin/Changed", u"Orvanto/skin/changed"},  // names are case-sensitive
      {u"a b", u"a_20b"},
      {u"\u00e9", u"_C3_A9"},
      {u"x", u"x/"},
  };
  for (const auto& c : cases) {
    NamedEvent a = NamedEvent::Create(UniqueName("n/") + c.a, true, false);
    NamedEvent b = NamedEvent::Create(UniqueName("n/") + c.b, true, false);
    ASSERT_TRUE(a.valid() && b.valid());
    EXPECT_EQ(a.error(), 0u);
    EXPECT_EQ(b.error(), 0u) << "names collide";
    NamedEvent a2 = NamedEvent::Create(UniqueName("n/") + c.a, true, false);
    EXPECT_EQ(a2.error(), ERROR_ALREADY_EXISTS);
  }

  const std::u16string bad[] = {u"", std::u16string(300, u'/'), u"lone\xD800surrogate"};
  for (const auto& name : bad) {
    EXPECT_EQ(NamedEvent::Create(name, true, false).error(), ERROR_INVALID_NAME);
    EXPECT_EQ(NamedEvent::Open(name).error(), ERROR_INVALID_NAME);
  }
}

TEST(NamedEvent, SetAndPulseReleaseWaitersInOtherProcesses) {
  enum Op { kSet, kPulse };
  struct Case {
    bool manual;
    Op op;
    int released;  // of two waiting processes
    bool signaled_after;
  } cases[] = {
      {true, kSet, 2, true},
      {true, kPulse, 2, false},
      {false, kSet, 1, false},  // consumed by exactly one
      {false, kPulse, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.manual ? "manual " : "auto ") + (c.op == kSet ? "set" : "pulse"));
    const std::u16string name = UniqueName("Wake");
    NamedEvent ev = NamedEvent::Create(name, c.manual, false);
    ASSERT_EQ(ev.error(), 0u);
    const pid_t w1 = SpawnWaiter(name, 1500);
    const pid_t w2 = SpawnWaiter(name, 1500);
    ASSERT_TRUE(WaitersReach(ev, 2));
    ASSERT_TRUE(c.op == kSet ? ev.Set() : ev.Pulse());
    const int r1 = Reap(w1), r2 = Reap(w2);
    ASSERT_LE(r1, 1);
    ASSERT_LE(r2, 1);
    EXPECT_EQ((r1 == 0) + (r2 == 0), c.released);
    EXPECT_EQ(ev.Wait(0), c.signaled_after ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    EXPECT_EQ(EventTestHooks::Waiters(ev), 0u);
  }
}

TEST(NamedEvent, PulseReachesOnlyThoseAlreadyWaiting) {
  for (bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    const std::u16string name = UniqueName("Pulse");
    NamedEvent ev = NamedEvent::Create(name, manual, false);
    ASSERT_EQ(ev.error(), 0u);

    // Nobody waiting: the pulse is lost and the event stays reset.
    ASSERT_TRUE(ev.Pulse());
    EXPECT_EQ(ev.Wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(Reap(SpawnWaiter(name, 200)), 1);

    // A waiter that arrives after the pulse is not released by it, even while the earlier one wakes.
    const pid_t early = SpawnWaiter(name, 20000);
    ASSERT_TRUE(WaitersReach(ev, 1));
    ASSERT_TRUE(ev.Pulse());
    const pid_t late = SpawnWaiter(name, 500);
    EXPECT_EQ(Reap(early), 0);
    EXPECT_EQ(Reap(late), 1);
  }
}

TEST(NamedEvent, AutoResetSetIsConsumedOnce) {
  const std::u16string name = UniqueName("Auto");
  NamedEvent ev = NamedEvent::Create(name, false, true);
  ASSERT_EQ(ev.error(), 0u);
  EXPECT_EQ(Reap(SpawnWaiter(name, 0)), 0);
  EXPECT_EQ(Reap(SpawnWaiter(name, 0)), 1);
  EXPECT_EQ(ev.Wait(0), WAIT_TIMEOUT);
  ev.Set();
  ev.Set();  // not counted
  EXPECT_EQ(ev.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(ev.Wait(0), WAIT_TIMEOUT);
  ev.Set();
  ev.Reset();
  EXPECT_EQ(ev.Wait(10), WAIT_TIMEOUT);
}

TEST(NamedEvent, ProcessKilledHoldingTheLockLeavesNoStaleLock) {
  const std::u16string name = UniqueName("Crash");
  NamedEvent ev = NamedEvent::Create(name, false, false);
  ASSERT_EQ(ev.error(), 0u);
  const pid_t holder = Spawn([&] {
    NamedEvent mine = NamedEvent::Open(name);
    if (!mine.valid()) return 2;
    EventTestHooks::LockAndKeep(mine);
    raise(SIGKILL);
    return 3;
  });
  ASSERT_EQ(Reap(holder), kKilled);

  // Checked in a child under an alarm so that a stale lock fails the test rather than hanging it.
  const pid_t checker = Spawn([&] {
    alarm(20);
    NamedEvent mine = NamedEvent::Open(name);
    if (!mine.valid() || !mine.Set()) return 2;
    return mine.Wait(0) == WAIT_OBJECT_0 && mine.Wait(0) == WAIT_TIMEOUT ? 0 : 1;
  });
  ASSERT_EQ(Reap(checker), 0) << "1014 = hung on the dead holder's lock";

  const pid_t waiter = SpawnWaiter(name, 20000);
  ASSERT_TRUE(WaitersReach(ev, 1));
  ASSERT_TRUE(ev.Set());
  EXPECT_EQ(Reap(waiter), 0);
}

TEST(NamedEvent, ProcessKilledWhileWaitingDisturbsNoOne) {
  const std::u16string name = UniqueName("DeadWaiter");
  NamedEvent ev = NamedEvent::Create(name, true, false);
  ASSERT_EQ(ev.error(), 0u);
  const pid_t doomed = SpawnWaiter(name, INFINITE);
  ASSERT_TRUE(WaitersReach(ev, 1));
  kill(doomed, SIGKILL);
  ASSERT_EQ(Reap(doomed), kKilled);

  const pid_t waiter = SpawnWaiter(name, 20000);
  ASSERT_TRUE(WaitersReach(ev, 2));  // the dead one still counts; see the header
  ASSERT_TRUE(ev.Pulse());
  EXPECT_EQ(Reap(waiter), 0);
  EXPECT_EQ(ev.Wait(0), WAIT_TIMEOUT);
}

TEST(NamedEvent, InvalidHandleFails) {
  NamedEvent ev;
  EXPECT_FALSE(ev.valid());
  EXPECT_FALSE(ev.Set());
  EXPECT_FALSE(ev.Pulse());
  EXPECT_EQ(ev.Wait(0), WAIT_FAILED);

  NamedEvent real = NamedEvent::Create(UniqueName("Moved"), true, true);
  NamedEvent moved = std::move(real);
  EXPECT_EQ(real.Wait(0), WAIT_FAILED);
  EXPECT_EQ(moved.Wait(0), WAIT_OBJECT_0);
  moved.Close();
  EXPECT_EQ(moved.Wait(0), WAIT_FAILED);
}

namespace {

// A waiter with a stop flag of its own leaves when it is nudged; a plain waiter sleeps on.
TEST(NamedEvent, NudgeReleasesOnlyTheCancelledWait) {
  const std::u16string name = UniqueName("Nudge");
  NamedEvent ev = NamedEvent::Create(name, true, false);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> cancelled{0}, plain{0};
  std::thread watcher([&] { cancelled = ev.Wait(INFINITE, stop); });
  std::thread other([&] { plain = ev.Wait(INFINITE); });
  ASSERT_TRUE(WaitersReach(ev, 2));
  stop = true;
  ev.Nudge();
  watcher.join();
  EXPECT_EQ(cancelled.load(), NamedEvent::kWaitCancelled);
  EXPECT_EQ(EventTestHooks::Waiters(ev), 1u);
  ev.Pulse();
  other.join();
  EXPECT_EQ(plain.load(), WAIT_OBJECT_0);
  EXPECT_EQ(ev.Wait(60000, stop), NamedEvent::kWaitCancelled);  // a set flag ends the wait at once
}

}  // namespace

}  // namespace platform_ipc_event_test
