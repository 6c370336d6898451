/*
 * Exercises CriticalSection for recursive ownership, stray Leave calls and mutual exclusion under
 * load. Questions that need a second thread go through a helper that starts a Thread, joins it and
 * hands back its exit code, so the answer is in before the test touches the section again. The
 * last test runs several threads against a plain counter, whose final value shows whether the
 * section kept them apart.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sync_test_support.h"

namespace platform_sync_critical_section_test {

using namespace plat::sync;
using sync_test::kGenerousMs;

namespace {

// Runs `probe` on another thread and returns what it answered.
template <typename Probe>
uint32_t OnOtherThread(Probe probe) {
  Thread thread;
  thread.Start([&](StopToken) -> uint32_t { return probe(); });
  EXPECT_TRUE(thread.Join(kGenerousMs));
  return thread.ExitCode();
}

}  // namespace

TEST(SyncCriticalSection, RecursiveOwnershipHoldsOffOtherThreadsUntilTheLastLeave) {
  CriticalSection section;
  // The owner's own TryEnter would succeed by recursion, so another thread has to ask. On success
  // the probe leaves at once, so it does not hold the section for later checks.
  auto otherCanEnter = [&] {
    return OnOtherThread([&]() -> uint32_t {
      if (!section.TryEnter()) return 0;
      section.Leave();
      return 1;
    });
  };

  section.Enter();
  ASSERT_TRUE(section.TryEnter());
  EXPECT_EQ(section.OwnerId(), GetCurrentThreadId());
  EXPECT_EQ(section.RecursionCount(), 2u);
  EXPECT_EQ(otherCanEnter(), 0u);

  section.Leave();
  EXPECT_EQ(section.RecursionCount(), 1u);
  EXPECT_EQ(otherCanEnter(), 0u);

  section.Leave();
  EXPECT_EQ(section.OwnerId(), 0u);
  EXPECT_EQ(section.RecursionCount(), 0u);
  EXPECT_EQ(otherCanEnter(), 1u);
}

TEST(SyncCriticalSection, LeaveByANonOwnerOrOneTooManyDoesNothing) {
  CriticalSection section;
  section.Enter();
  OnOtherThread([&]() -> uint32_t {
    section.Leave();
    return 0;
  });
  EXPECT_EQ(section.OwnerId(), GetCurrentThreadId());
  EXPECT_EQ(section.RecursionCount(), 1u);
  section.Leave();
  section.Leave();  // extra
  EXPECT_EQ(section.RecursionCount(), 0u);
  // Had the extra Leave pushed the count below zero, this entry would not bring it to 1.
  EXPECT_TRUE(section.TryEnter());
  EXPECT_EQ(section.RecursionCount(), 1u);
  section.Leave();
}

TEST(SyncCriticalSection, ExcludesOtherThreadsAcrossNestedEntries) {
  CriticalSection section;
  int64_t counter = 0;  // plain: only the section protects it
  constexpr int kThreads = 4, kRounds = 20000;
  {
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<Thread>());
      threads.back()->Start([&](StopToken) -> uint32_t {
        for (int i = 0; i < kRounds; ++i) {
          // Releasing `inner` only takes the count from 2 to 1, so the section stays held until
          // `outer` goes as well.
          CriticalSectionLock outer(section);
          CriticalSectionLock inner(section);
          const int64_t seen = counter;
          counter = seen + 1;
        }
        return 0;
      });
    }
    for (auto& thread : threads) ASSERT_TRUE(thread->Join(kGenerousMs * 6));
  }
  // 4 threads times 20000 rounds is 80000; two threads reading the same `seen` would leave it
  // lower.
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
  EXPECT_EQ(section.OwnerId(), 0u);
}

}  // namespace platform_sync_critical_section_test
