/*
 * Checks conversions between a FileTime, a 64-bit count of 100 ns units since 1601, and SystemTime
 * fields, Unix seconds and local time. Fixed dates pin both directions, and a sweep compares the
 * calendar fields with gmtime_r. Inputs out of range must fail and leave the output untouched, so
 * those tests preload outputs with marker values. The local-time tests share a fixture that
 * replaces TZ for each test and restores it afterwards, because the zone is state of the whole
 * process.
 */
#include "platform/time/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace platform_time_convert_test {

namespace pt = plat::time;
using pt::FileTime;
using pt::SystemTime;

TEST(TimeConvert, KnownDatesBothWays) {
  struct Case {
    SystemTime st;
    FileTime ft;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, pt::kUnixEpochFileTime},
      {{2000, 1, 6, 1, 0, 0, 0, 0}, 125'911'584'000'000'000},
      {{2024, 2, 4, 29, 12, 34, 56, 789}, 133'536'836'967'890'000},  // leap day
      {{2038, 1, 2, 19, 3, 14, 8, 0}, 137'919'572'480'000'000},      // past 32-bit Unix time
  };
  for (const auto& c : cases) {
    // Starting at 1 proves a write even for the 1601 case, whose right answer is 0.
    FileTime ft = 1;
    ASSERT_TRUE(pt::SystemTimeToFileTime(c.st, &ft)) << c.st.year;
    EXPECT_EQ(ft, c.ft) << c.st.year;
    SystemTime st;
    ASSERT_TRUE(pt::FileTimeToSystemTime(c.ft, &st));
    EXPECT_EQ(st, c.st) << c.st.year;
  }
}

// Our calendar arithmetic against the C library's over the whole range, every few hundred days.
TEST(TimeConvert, AgreesWithGmtimeAcrossTheRange) {
  // One step is 23,333,331 s plus 1.234 s, which is 270 days 1:28:52.234, so the hour, minute,
  // second and millisecond shift along with the date instead of repeating midnight.
  const FileTime step = 7'777'777ull * pt::kFileTimeTicksPerSecond * 3 + 1234 * pt::kFileTimeTicksPerMs;
  for (FileTime t = 0; t <= pt::kMaxFileTime; t += step) {
    SystemTime st;
    ASSERT_TRUE(pt::FileTimeToSystemTime(t, &st));
    const time_t secs = static_cast<time_t>(pt::FileTimeToUnix(t));
    tm g{};
    ASSERT_TRUE(gmtime_r(&secs, &g));
    ASSERT_EQ(st.year, g.tm_year + 1900) << t;
    ASSERT_EQ(st.month, g.tm_mon + 1) << t;
    ASSERT_EQ(st.day, g.tm_mday) << t;
    ASSERT_EQ(st.dayOfWeek, g.tm_wday) << t;
    ASSERT_EQ(st.hour, g.tm_hour) << t;
    ASSERT_EQ(st.minute, g.tm_min) << t;
    ASSERT_EQ(st.second, g.tm_sec) << t;
    FileTime back = 0;
    ASSERT_TRUE(pt::SystemTimeToFileTime(st, &back));
    // SystemTime stops at milliseconds, so the way back loses any finer part. The step is a whole
    // number of milliseconds, so here that remainder is 0.
    ASSERT_EQ(back, t - t % pt::kFileTimeTicksPerMs) << t;
  }
}

TEST(TimeConvert, LastValidFileTime) {
  SystemTime st;
  ASSERT_TRUE(pt::FileTimeToSystemTime(pt::kMaxFileTime, &st));
  EXPECT_EQ(st, (SystemTime{30828, 9, 4, 14, 2, 48, 5, 477}));
  FileTime ft = 0;
  ASSERT_TRUE(pt::SystemTimeToFileTime(st, &ft));
  EXPECT_EQ(ft, pt::kMaxFileTime - pt::kMaxFileTime % pt::kFileTimeTicksPerMs);

  // A failed call must leave all eight fields as they were, even for a file time with every bit
  // set.
  const SystemTime sentinel{1, 1, 1, 1, 1, 1, 1, 1};
  SystemTime out = sentinel;
  EXPECT_FALSE(pt::FileTimeToSystemTime(pt::kMaxFileTime + 1, &out));
  EXPECT_FALSE(pt::FileTimeToSystemTime(~FileTime{0}, &out));
  EXPECT_EQ(out, sentinel);
}

TEST(TimeConvert, InvalidFieldsAreRejectedAndNothingIsWritten) {
  // Weekday 0 does not match 15 March 2023, a Wednesday, yet the conversion below must accept it,
  // since that field is not checked.
  const SystemTime good{2023, 3, 0, 15, 10, 20, 30, 400};
  struct Case {
    const char* what;
    SystemTime st;
  } cases[] = {
      {"Feb 30", {2024, 2, 0, 30}},
      {"Feb 29 in 2023", {2023, 2, 0, 29}},
      {"Feb 29 in 1900", {1900, 2, 0, 29}},
      {"Apr 31", {2024, 4, 0, 31}},
      {"day 0", {2024, 1, 0, 0}},
      {"month 0", {2024, 0, 0, 1}},
      {"month 13", {2024, 13, 0, 1}},
      {"hour 24", {2024, 1, 0, 1, 24}},
      {"minute 60", {2024, 1, 0, 1, 0, 60}},
      {"second 60", {2024, 1, 0, 1, 0, 0, 60}},
      {"ms 1000", {2024, 1, 0, 1, 0, 0, 0, 1000}},
      {"year 1600", {1600, 12, 0, 31, 23, 59, 59, 999}},
      {"past the last file time", {30828, 9, 0, 14, 2, 48, 5, 478}},
      {"year 30829", {30829, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    // 42 must survive each rejected conversion; a zeroed or half-computed result would show up
    // here.
    FileTime ft = 42;
    EXPECT_FALSE(pt::SystemTimeToFileTime(c.st, &ft)) << c.what;
    EXPECT_EQ(ft, 42u) << c.what;
  }
  FileTime ft = 0;
  EXPECT_TRUE(pt::SystemTimeToFileTime(good, &ft));
  EXPECT_TRUE(pt::SystemTimeToFileTime({2000, 2, 0, 29}, &ft));  // 2000 is a leap year
}

TEST(TimeConvert, DayOfWeekIsIgnoredOnInputAndComputedOnOutput) {
  FileTime a = 0, b = 0;
  ASSERT_TRUE(pt::SystemTimeToFileTime({2024, 2, 0, 29, 8}, &a));
  ASSERT_TRUE(pt::SystemTimeToFileTime({2024, 2, 6, 29, 8}, &b));
  EXPECT_EQ(a, b);
  SystemTime st;
  ASSERT_TRUE(pt::FileTimeToSystemTime(a, &st));
  EXPECT_EQ(st.dayOfWeek, 4);  // Thursday
}

TEST(TimeConvert, UnixTime) {
  EXPECT_EQ(pt::UnixToFileTime(0), pt::kUnixEpochFileTime);
  // One second back plus 500,000,000 ns forward is half a second before 1970, or 5,000,000 units
  // of 100 ns.
  EXPECT_EQ(pt::UnixToFileTime(-1, 500'000'000), pt::kUnixEpochFileTime - 5'000'000);
  EXPECT_EQ(pt::UnixToFileTime(-11'644'473'600), FileTime{0});
  // 1601 lies 11,644,473,600 s before 1970, so one second earlier would need a negative file time.
  EXPECT_EQ(pt::UnixToFileTime(-11'644'473'601), std::nullopt);
  EXPECT_EQ(pt::UnixToFileTime(0, 1'000'000'000), std::nullopt);
  EXPECT_EQ(pt::UnixToFileTime(INT64_MAX), std::nullopt);
  EXPECT_EQ(pt::UnixToFileTime(2'147'483'648), FileTime{137'919'572'480'000'000});

  EXPECT_EQ(pt::FileTimeToUnix(pt::kUnixEpochFileTime), 0);
  // One unit before the epoch is -0.0000001 s; rounding down gives -1, where plain integer
  // division would give 0.
  EXPECT_EQ(pt::FileTimeToUnix(pt::kUnixEpochFileTime - 1), -1);  // toward the past, not toward zero
  EXPECT_EQ(pt::FileTimeToUnix(0), -11'644'473'600);
}

TEST(TimeConvert, FileTimeHalvesAndOrder) {
  const FileTime t = 0x0123'4567'89AB'CDEF;
  EXPECT_EQ(pt::FileTimeLow(t), 0x89AB'CDEFu);
  EXPECT_EQ(pt::FileTimeHigh(t), 0x0123'4567u);
  EXPECT_EQ(pt::MakeFileTime(0x89AB'CDEF, 0x0123'4567), t);
  // The low half comes first in MakeFileTime. The high half decides: 0x1FFFFFFFF is less than
  // 0x200000000 although its low half is larger.
  EXPECT_EQ(pt::CompareFileTime(pt::MakeFileTime(0xFFFF'FFFF, 1), pt::MakeFileTime(0, 2)), -1);
  EXPECT_EQ(pt::CompareFileTime(t, t), 0);
  EXPECT_EQ(pt::CompareFileTime(pt::kMaxFileTime, 0), 1);
}

// A fixed zone written as a POSIX rule, so the tests need no zone database and ignore the machine's zone.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset TZ stays nullopt, so TearDown can tell it from an empty one and unset it again. The
    // text is copied because setenv may invalidate the pointer from getenv.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    Use("CET-1CEST,M3.5.0,M10.5.0/3");  // Central Europe: UTC+1, summer UTC+2
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void Use(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library need not notice a changed TZ until tzset runs.
    tzset();
  }
  static FileTime Ft(SystemTime st) {
    FileTime ft = 0;
    EXPECT_TRUE(pt::SystemTimeToFileTime(st, &ft));
    return ft;
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(LocalTime, UsesTheOffsetInForceAtThatInstant) {
  struct Case {
    SystemTime utc, local;
  } cases[] = {
      {{2024, 1, 0, 15, 12, 0, 0, 250}, {2024, 1, 0, 15, 13, 0, 0, 250}},  // winter
      {{2024, 7, 0, 1, 12, 0, 0, 0}, {2024, 7, 0, 1, 14, 0, 0, 0}},        // summer
      {{2024, 12, 0, 31, 23, 30, 0, 0}, {2025, 1, 0, 1, 0, 30, 0, 0}},     // across the year
      {{2024, 3, 0, 31, 0, 59, 59, 0}, {2024, 3, 0, 31, 1, 59, 59, 0}},    // just before the change
      {{2024, 3, 0, 31, 1, 0, 0, 0}, {2024, 3, 0, 31, 3, 0, 0, 0}},        // just after it
      {{2040, 8, 0, 1, 0, 0, 0, 0}, {2040, 8, 0, 1, 2, 0, 0, 0}},          // past 2038
  };
  for (const auto& c : cases) {
    FileTime local = 0, utc = 0;
    ASSERT_TRUE(pt::FileTimeToLocalFileTime(Ft(c.utc), &local));
    EXPECT_EQ(local, Ft(c.local)) << c.utc.year << "-" << c.utc.month << "-" << c.utc.day;
    // The way back is unambiguous for these cases, since none of the local times falls in the hour
    // skipped in March or repeated in October.
    ASSERT_TRUE(pt::LocalFileTimeToFileTime(Ft(c.local), &utc));
    EXPECT_EQ(utc, Ft(c.utc)) << c.utc.year << "-" << c.utc.month << "-" << c.utc.day;
  }
}

TEST_F(LocalTime, ZoneWestOfUtcAndTheEdgesOfTheRange) {
  Use("EST5EDT,M3.2.0,M11.1.0");
  FileTime local = 0;
  ASSERT_TRUE(pt::FileTimeToLocalFileTime(Ft({2024, 1, 0, 15, 3}), &local));
  EXPECT_EQ(local, Ft({2024, 1, 0, 14, 22}));

  FileTime out = 7;
  EXPECT_FALSE(pt::FileTimeToLocalFileTime(0, &out));  // would fall before 1601
  EXPECT_FALSE(pt::FileTimeToLocalFileTime(pt::kMaxFileTime + 1, &out));
  EXPECT_EQ(out, 7u);
}

TEST_F(LocalTime, GetLocalTimeReadsTheClock) {
  pt::FakeClock clock;
  pt::ScopedTestClock use(clock);
  // 23:15 UTC in July plus two hours is 01:15 on 2 July, so the day and weekday change too.
  clock.SetUtcNow(Ft({2024, 7, 0, 1, 23, 15, 0, 125}));
  EXPECT_EQ(pt::GetLocalTime(), (SystemTime{2024, 7, 2, 2, 1, 15, 0, 125}));  // Tuesday, next day
  EXPECT_EQ(pt::GetSystemTime(), (SystemTime{2024, 7, 1, 1, 23, 15, 0, 125}));
}

}  // namespace platform_time_convert_test
