/*
 * Supplies the current time through a replaceable clock and converts between file times, calendar
 * fields, Unix seconds and local time. Requests for the current time go to the test clock if one
 * is set, otherwise to the system's clocks. File times, counted from 1601, are the common form,
 * and calendar conversions pass through a count of days. The converters with an out parameter
 * return false and leave it untouched when the input or result is out of range.
 */
#include "platform/time/time.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace plat::time {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kDaysFrom1601To1970 = 134'774;
constexpr FileTime kTicksPerDay = kSecondsPerDay * kFileTimeTicksPerSecond;

// Days since 1970-01-01 of a proleptic Gregorian date (era-based, exact for any year we accept).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, which puts the leap day at the very
  // end of a year.
  y -= m <= 2;
  // Rounds down for negative years too (-1 falls in era -1), so that yoe stays within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With months counted from March, (153 * m + 2) / 5 gives the days before month m: 31 for April
  // (m = 1), 61 for May (m = 2).
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of DaysFromCivil, using the same eras and years that begin in March.
Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365. Day 1460, the leap day that ends the fourth
  // year, gives 1459 / 365 = 3; uncorrected it would fall into year 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the calendar year that follows the March-based one.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

class RealClock final : public Clock {
 public:
  // Uses the monotonic clock, so setting the system's date does not disturb measured intervals.
  std::uint32_t TickCount() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
    // Wraps to 0 after 2^32 ms, about 49.7 days. Unsigned subtraction of two ticks still gives the
    // right interval across one wrap.
    return static_cast<std::uint32_t>(ms);
  }
  FileTime UtcNow() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToFileTime(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec)).value_or(kUnixEpochFileTime);
  }
};

// Null selects the system clock. The pointer is not owned, so a test clock must outlive every use
// through it. Release on storing and acquire on loading let other threads see the clock fully
// built.
std::atomic<Clock*> g_testClock{nullptr};

Clock& Current() {
  Clock* c = g_testClock.load(std::memory_order_acquire);
  return c ? *c : SystemClock();
}

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

// Never returns null: the result can be passed back to restore the earlier state. The system clock
// itself is stored as null, and passing null selects it as well.
Clock* SetTestClock(Clock* clock) {
  Clock* previous = g_testClock.exchange(clock == &SystemClock() ? nullptr : clock, std::memory_order_acq_rel);
  return previous ? previous : &SystemClock();
}

std::uint32_t FakeClock::TickCount() {
  std::lock_guard lock(mutex_);
  return tick_;
}

FileTime FakeClock::UtcNow() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeClock::SetTick(std::uint32_t tick) {
  std::lock_guard lock(mutex_);
  tick_ = tick;
}

void FakeClock::SetUtcNow(FileTime now) {
  std::lock_guard lock(mutex_);
  now_ = now;
}

// Moves both readings by the same span under one lock. The tick wraps at 32 bits as the real one
// does, while the widened product keeps the full span for the file time.
void FakeClock::Advance(std::uint32_t ms) {
  std::lock_guard lock(mutex_);
  tick_ += ms;
  now_ += static_cast<FileTime>(ms) * kFileTimeTicksPerMs;
}

std::uint32_t GetTickCount() { return Current().TickCount(); }

FileTime GetSystemTimeAsFileTime() { return Current().UtcNow(); }

SystemTime GetSystemTime() {
  SystemTime st;
  FileTimeToSystemTime(GetSystemTimeAsFileTime(), &st);
  return st;
}

SystemTime GetLocalTime() {
  FileTime local = 0;
  SystemTime st;
  // Falls back to UTC when the time cannot be shifted to the local zone.
  if (!FileTimeToLocalFileTime(GetSystemTimeAsFileTime(), &local)) return GetSystemTime();
  FileTimeToSystemTime(local, &st);
  return st;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool SystemTimeToFileTime(const SystemTime& in, FileTime* out) {
  // The month is checked before DaysInMonth uses it. dayOfWeek is not looked at, so a wrong one
  // does no harm.
  if (in.year < 1601 || in.year > 30828 || in.month < 1 || in.month > 12 || in.day < 1 ||
      in.day > DaysInMonth(in.year, in.month) || in.hour > 23 || in.minute > 59 || in.second > 59 ||
      in.milliseconds > 999) {
    return false;
  }
  const std::int64_t days = DaysFromCivil(in.year, in.month, in.day) + kDaysFrom1601To1970;
  const FileTime t = static_cast<FileTime>(days) * kTicksPerDay +
                     (static_cast<FileTime>(in.hour) * 3600 + in.minute * 60u + in.second) * kFileTimeTicksPerSecond +
                     static_cast<FileTime>(in.milliseconds) * kFileTimeTicksPerMs;
  // The checks above bound only the single fields; the combined time needs its own limit.
  if (t > kMaxFileTime) return false;
  *out = t;
  return true;
}

bool FileTimeToSystemTime(FileTime in, SystemTime* out) {
  if (in > kMaxFileTime) return false;
  const auto days = static_cast<std::int64_t>(in / kTicksPerDay);
  const FileTime rest = in % kTicksPerDay;
  const Civil c = CivilFromDays(days - kDaysFrom1601To1970);
  const FileTime secs = rest / kFileTimeTicksPerSecond;
  SystemTime st;
  st.year = static_cast<std::uint16_t>(c.year);
  st.month = static_cast<std::uint16_t>(c.month);
  st.day = static_cast<std::uint16_t>(c.day);
  st.dayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.hour = static_cast<std::uint16_t>(secs / 3600);
  st.minute = static_cast<std::uint16_t>(secs / 60 % 60);
  st.second = static_cast<std::uint16_t>(secs % 60);
  st.milliseconds = static_cast<std::uint16_t>(rest % kFileTimeTicksPerSecond / kFileTimeTicksPerMs);
  *out = st;
  return true;
}

std::optional<FileTime> UnixToFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  constexpr std::int64_t kMinSeconds = -static_cast<std::int64_t>(kUnixEpochFileTime / kFileTimeTicksPerSecond);
  constexpr std::int64_t kMaxSeconds =
      static_cast<std::int64_t>((kMaxFileTime - kUnixEpochFileTime) / kFileTimeTicksPerSecond);
  // Limits in whole seconds are tested first, so the subtraction and multiplication below cannot
  // overflow.
  if (nanoseconds >= 1'000'000'000 || seconds < kMinSeconds || seconds > kMaxSeconds) return std::nullopt;
  // Fractions of a tick are cut off: 199 ns counts as one tick.
  const FileTime t = static_cast<FileTime>(seconds - kMinSeconds) * kFileTimeTicksPerSecond + nanoseconds / 100;
  // kMaxSeconds was rounded down, so within that last second the added fraction can still exceed
  // the maximum.
  if (t > kMaxFileTime) return std::nullopt;
  return t;
}

std::int64_t FileTimeToUnix(FileTime t) {
  // Whole seconds since 1601 first, so that times before 1970 round toward the past.
  return static_cast<std::int64_t>(t / kFileTimeTicksPerSecond) -
         static_cast<std::int64_t>(kUnixEpochFileTime / kFileTimeTicksPerSecond);
}

// Applies the zone offset in force at the given time, not today's, so a summer date converted in
// winter gets summer time.
bool FileTimeToLocalFileTime(FileTime utc, FileTime* local) {
  if (utc > kMaxFileTime) return false;
  tzset();  // pick up a changed TZ
  const time_t secs = static_cast<time_t>(FileTimeToUnix(utc));
  tm parts{};
  if (!localtime_r(&secs, &parts)) return false;
  const std::int64_t shift =
      static_cast<std::int64_t>(parts.tm_gmtoff) * static_cast<std::int64_t>(kFileTimeTicksPerSecond);
  // Both tests keep the result within 0..kMaxFileTime. A negative shift cast to unsigned then
  // works as a subtraction, since the sum wraps modulo 2^64.
  if (shift < 0 && static_cast<FileTime>(-shift) > utc) return false;
  if (shift > 0 && static_cast<FileTime>(shift) > kMaxFileTime - utc) return false;
  *local = utc + static_cast<FileTime>(shift);
  return true;
}

// Goes through calendar fields because the offset depends on the local date, which mktime
// resolves.
bool LocalFileTimeToFileTime(FileTime local, FileTime* utc) {
  SystemTime st;
  if (!FileTimeToSystemTime(local, &st)) return false;
  tm parts{};
  parts.tm_year = st.year - 1900;
  parts.tm_mon = st.month - 1;
  parts.tm_mday = st.day;
  parts.tm_hour = st.hour;
  parts.tm_min = st.minute;
  parts.tm_sec = st.second;
  // Leaves it to mktime to find out whether daylight saving time applies.
  parts.tm_isdst = -1;
  errno = 0;
  const time_t secs = mktime(&parts);  // mktime reads TZ itself
  // -1 is also the valid time one second before 1970, so errno, cleared beforehand, tells a
  // failure apart.
  if (secs == static_cast<time_t>(-1) && errno != 0) return false;
  // mktime handles whole seconds only; the fraction is taken from the input, which keeps the ticks
  // that the milliseconds in st would lose.
  const auto t = UnixToFileTime(secs, static_cast<std::uint32_t>(local % kFileTimeTicksPerSecond) * 100);
  if (!t) return false;
  *utc = *t;
  return true;
}

}  // namespace plat::time
