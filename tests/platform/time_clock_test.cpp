/*
 * Checks the 32-bit tick counter and the wall clock, mostly against a FakeClock that a
 * ScopedTestClock puts in place for one scope. Setting or advancing the fake one changes what the
 * free functions return, so results are exact. The last test reads the machine's real clock and so
 * allows a tolerance.
 */
#include "platform/time/time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace platform_time_clock_test {

namespace pt = plat::time;

TEST(TimeClock, ElapsedAcrossTheTickWrap) {
  pt::FakeClock clock;
  pt::ScopedTestClock use(clock);
  clock.SetTick(0xFFFF'FFF0u);
  const std::uint32_t since = pt::GetTickCount();
  // 0xFFFFFFF0 + 0x20 passes 2^32 and leaves 0x10; the unsigned difference 0x10 - 0xFFFFFFF0 is
  // still 0x20.
  clock.Advance(0x20);
  const std::uint32_t now = pt::GetTickCount();
  EXPECT_EQ(now, 0x10u);
  EXPECT_EQ(pt::TickElapsed(since, now), 0x20u);
  EXPECT_TRUE(pt::TickBefore(since, now));
  EXPECT_FALSE(pt::TickBefore(now, since));
  EXPECT_FALSE(pt::TickBefore(now, now));
}

TEST(TimeClock, AdvanceMovesTickAndWallTimeTogether) {
  pt::FakeClock clock;
  pt::ScopedTestClock use(clock);
  clock.SetUtcNow(133'536'836'967'890'000);  // 2024-02-29 12:34:56.789 UTC, a Thursday
  const pt::FileTime before = pt::GetSystemTimeAsFileTime();
  clock.Advance(1500);
  EXPECT_EQ(pt::GetSystemTimeAsFileTime() - before, 1500 * pt::kFileTimeTicksPerMs);
  EXPECT_EQ(pt::GetTickCount(), 1500u);
  const pt::SystemTime st = pt::GetSystemTime();
  EXPECT_EQ(st, (pt::SystemTime{2024, 2, 4, 29, 12, 34, 58, 289}));
}

TEST(TimeClock, ScopedClocksNestAndRestoreTheSystemClock) {
  pt::FakeClock outer, inner;
  outer.SetTick(100);
  inner.SetTick(200);
  {
    pt::ScopedTestClock a(outer);
    {
      pt::ScopedTestClock b(inner);
      EXPECT_EQ(pt::GetTickCount(), 200u);
    }
    EXPECT_EQ(pt::GetTickCount(), 100u);
  }
  // SetTestClock returns the clock it replaces, which shows that leaving the outer scope put the
  // system clock back.
  EXPECT_EQ(pt::SetTestClock(nullptr), &pt::SystemClock());
}

TEST(TimeClock, SystemClockFollowsTheMachine) {
  const std::int64_t unixNow = std::time(nullptr);
  const std::int64_t ours = pt::FileTimeToUnix(pt::GetSystemTimeAsFileTime());
  EXPECT_LE(std::llabs(ours - unixNow), 5);

  const std::uint32_t t1 = pt::GetTickCount();
  const std::uint32_t t2 = pt::GetTickCount();
  EXPECT_LT(pt::TickElapsed(t1, t2), 600'000u);  // monotonic: never "backwards" (a huge unsigned span)
}

}  // namespace platform_time_clock_test
