/*
 * Checks the Interlocked functions for what they return, how they wrap and whether concurrent
 * changes survive. The first two tests run on one thread and follow a word step by step; the last
 * has several threads change a shared counter and also build a spin lock from compare-exchange and
 * exchange.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "sync_test_support.h"

namespace platform_sync_interlocked_test {

using namespace plat::sync;

TEST(SyncInterlocked, ReturnsNewValueForStepsAndOldValueForTheRest) {
  int32_t word = 5;
  EXPECT_EQ(InterlockedIncrement(word), 6);
  EXPECT_EQ(InterlockedDecrement(word), 5);
  EXPECT_EQ(InterlockedExchangeAdd(word, 10), 5);
  EXPECT_EQ(word, 15);
  EXPECT_EQ(InterlockedExchange(word, -1000), 15);
  EXPECT_EQ(word, -1000);
  // (word, exchange, comparand): stores only on a match, answers the previous value either way.
  EXPECT_EQ(InterlockedCompareExchange(word, 1, 0), -1000);
  EXPECT_EQ(word, -1000);
  EXPECT_EQ(InterlockedCompareExchange(word, 1, -1000), -1000);
  EXPECT_EQ(word, 1);
}

TEST(SyncInterlocked, WrapsAtTheEndsOfTheRange) {
  int32_t high = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(InterlockedIncrement(high), std::numeric_limits<int32_t>::min());
  // `high` now holds the minimum, so one step down wraps back to the maximum.
  EXPECT_EQ(InterlockedDecrement(high), std::numeric_limits<int32_t>::max());
  uint32_t zero = 0;
  EXPECT_EQ(InterlockedDecrement(zero), 0xFFFFFFFFu);
  // A value above 32 bits shows that the step works on the full 64-bit word.
  int64_t wide = int64_t{1} << 40;
  EXPECT_EQ(InterlockedIncrement(wide), (int64_t{1} << 40) + 1);
}

TEST(SyncInterlocked, ConcurrentChangesAreNeverLost) {
  int32_t counter = 0;
  int32_t lockWord = 0;  // taken with compare-exchange, as a spin lock does
  int64_t guarded = 0;
  constexpr int kThreads = 4, kRounds = 20000;
  {
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<Thread>());
      threads.back()->Start([&](StopToken) -> uint32_t {
        for (int i = 0; i < kRounds; ++i) {
          // Each round adds 1 + 2 - 1 = 2, so 4 threads of 20000 rounds end at 160000.
          InterlockedIncrement(counter);
          InterlockedExchangeAdd(counter, 2);
          InterlockedDecrement(counter);
          while (InterlockedCompareExchange(lockWord, 1, 0) != 0) Sleep(0);
          // Plain increment: only the thread that saw 0 and stored 1 gets here, and the exchange
          // below lets the next one in.
          ++guarded;
          InterlockedExchange(lockWord, 0);
        }
        return 0;
      });
    }
  }  // joined here
  EXPECT_EQ(InterlockedRead(counter), 2 * kThreads * kRounds);
  EXPECT_EQ(guarded, int64_t{kThreads} * kRounds);
}

}  // namespace platform_sync_interlocked_test
