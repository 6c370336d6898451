#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/named_event.h"
#include "platform/ipc/shared_object.h"
#include "support/ipc_test_support.h"
#include "support/other_user.h"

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

// ---- Names of another user's, and leftovers ------------------------------------------------------------

namespace {

std::string ShmPath(const std::u16string& name) { return "/dev/shm" + detail::PosixName(detail::Kind::Event, name); }

// Files and links of another user's at the given paths, removed at the end.
struct Planted {
  std::vector<std::string> paths;
  ~Planted() {
    for (const std::string& p : paths) unlink(p.c_str());
  }
  void File(const std::string& path) {
    paths.push_back(path);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(fchown(fd, other_user::kUid, static_cast<gid_t>(-1)), 0);
    close(fd);
  }
  void Link(const std::string& path) {
    paths.push_back(path);
    ASSERT_EQ(symlink("/dev/null", path.c_str()), 0) << path;
    EXPECT_EQ(lchown(path.c_str(), other_user::kUid, static_cast<gid_t>(-1)), 0);
  }
  // Each still there as planted: the user's processes changed nothing of another user's.
  void ExpectUntouched() const {
    for (const std::string& p : paths) {
      struct stat st {};
      EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
      EXPECT_EQ(st.st_uid, other_user::kUid) << p;
    }
  }
};

}  // namespace

// Another local user can take any predictable name first, an event's with a file or a link of theirs (the
// lock's is taken in the queue's test). Events stay on for the user: made, met by the user's other
// processes, and signalled across them.
TEST(NamedEvent, NamesTakenByAnotherUserLeaveEventsOn) {
  ORVANTO_NEED_ROOT_TO_ACT_AS_ANOTHER_USER();
  const std::u16string byFile = UniqueName("TakenByFile"), byLink = UniqueName("TakenByLink");
  Planted planted;
  planted.File(ShmPath(byFile));
  planted.Link(ShmPath(byLink));

  for (const std::u16string& name : {byFile, byLink}) {
    NamedEvent ev = NamedEvent::Create(name, true, false);
    ASSERT_TRUE(ev.valid()) << "error " << ev.error();
    EXPECT_EQ(ev.error(), 0u);
    EXPECT_EQ(NamedEvent::Create(name, true, false).error(), ERROR_ALREADY_EXISTS);
    const pid_t waiter = SpawnWaiter(name, 20000);
    ASSERT_TRUE(WaitersReach(ev, 1));
    ASSERT_TRUE(ev.Set());
    EXPECT_EQ(Reap(waiter), 0);
  }
  // With no event of the user's, another user's object under the name is not one.
  EXPECT_EQ(NamedEvent::Open(byFile).error(), ERROR_FILE_NOT_FOUND);
  planted.ExpectUntouched();
}

TEST(NamedEventPeer, DISABLED_MakeAnEvent) {
  if (std::getenv("EVENT_PEER") == nullptr) GTEST_SKIP();
  ASSERT_TRUE(NamedEvent::Create(UniqueName("Peer"), true, false).valid());
}

// Events no live process holds (its process ended without closing them, or was killed) are removed when
// the next process starts making events, once they are old enough that no process can be making them;
// held ones and young ones stay.
TEST(NamedEvent, LeftoversOfGoneProcessesGoAtTheNextStart) {
  const std::u16string left = UniqueName("Left"), killed = UniqueName("Killed"), held = UniqueName("Held"),
                       young = UniqueName("Young");
  Pipe made;
  for (const std::u16string& name : {left, young})
    EXPECT_EQ(Reap(Spawn([&] { return new NamedEvent(NamedEvent::Create(name, true, false)) != nullptr ? 0 : 1; })), 0);
  pid_t holders[2];
  int i = 0;
  for (const std::u16string& name : {killed, held}) {
    holders[i++] = Spawn([&] {
      NamedEvent ev = NamedEvent::Create(name, true, false);
      made.Send(ev.valid() ? 'y' : 'n');
      pause();
      return 0;
    });
    ASSERT_EQ(made.Receive(), 'y');
  }
  kill(holders[0], SIGKILL);
  ASSERT_EQ(Reap(holders[0]), kKilled);
  const timespec longAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  for (const std::u16string& name : {left, killed, held})
    ASSERT_EQ(utimensat(AT_FDCWD, ShmPath(name).c_str(), longAgo, 0), 0);

  const pid_t next = fork();
  if (next == 0) {
    setenv("EVENT_PEER", "1", 1);
    execl("/proc/self/exe", "test_platform", "--gtest_filter=NamedEventPeer.DISABLED_MakeAnEvent",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_EQ(Reap(next), 0);
  EXPECT_NE(access(ShmPath(left).c_str(), F_OK), 0) << "left by a process that ended";
  EXPECT_NE(access(ShmPath(killed).c_str(), F_OK), 0) << "left by a killed process";
  EXPECT_EQ(access(ShmPath(held).c_str(), F_OK), 0) << "held by a live process";
  EXPECT_EQ(access(ShmPath(young).c_str(), F_OK), 0) << "just made";
  kill(holders[1], SIGKILL);
  Reap(holders[1]);
  NamedEvent::Create(young, true, false);  // replaces and, closed, removes it
  NamedEvent::Create(held, true, false);
}

}  // namespace platform_ipc_event_test
