#pragma once
// Clocks and calendar time: the millisecond tick, UTC and local time as calendar fields, and the 64-bit
// file time (100 ns intervals since 1601-01-01 UTC). Every reading of "now" goes through the current
// Clock, which tests replace with a FakeClock.
#include <cstdint>
#include <mutex>
#include <optional>

namespace plat::time {

// Calendar fields in the order and widths of the classic 16-byte record. month 1-12, dayOfWeek 0 =
// Sunday, day 1-31, milliseconds 0-999.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
  friend bool operator==(const SystemTime&, const SystemTime&) = default;
};
static_assert(sizeof(SystemTime) == 16);

// 100 ns intervals since 1601-01-01 00:00 UTC. Values above kMaxFileTime are not valid times.
using FileTime = std::uint64_t;
inline constexpr FileTime kFileTimeTicksPerMs = 10'000;
inline constexpr FileTime kFileTimeTicksPerSecond = 10'000'000;
inline constexpr FileTime kUnixEpochFileTime = 116'444'736'000'000'000;  // 1970-01-01 00:00 UTC
inline constexpr FileTime kMaxFileTime = 0x7FFF'FFFF'FFFF'FFFF;

inline constexpr std::uint32_t FileTimeLow(FileTime t) { return static_cast<std::uint32_t>(t); }
inline constexpr std::uint32_t FileTimeHigh(FileTime t) { return static_cast<std::uint32_t>(t >> 32); }
inline constexpr FileTime MakeFileTime(std::uint32_t low, std::uint32_t high) {
  return (static_cast<FileTime>(high) << 32) | low;
}

// -1, 0 or 1 as a is earlier than, equal to or later than b.
inline constexpr int CompareFileTime(FileTime a, FileTime b) { return a < b ? -1 : (a > b ? 1 : 0); }

// ---- The clock -------------------------------------------------------------------------------------

// Source of the tick and the wall time. Implementations must be safe to call from any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock, wrapping at 2^32.
  virtual std::uint32_t TickCount() = 0;
  // Current UTC time.
  virtual FileTime UtcNow() = 0;
};

// The monotonic and real-time clocks of the system.
Clock& SystemClock();

// Makes `clock` the source of every reading until it is replaced; null restores the system clock.
// Returns the clock that was current. The caller keeps `clock` alive while it is installed.
Clock* SetTestClock(Clock* clock);

// A clock that only moves when told to. Starts at tick 0 and 2000-01-01 00:00 UTC.
class FakeClock : public Clock {
 public:
  std::uint32_t TickCount() override;
  FileTime UtcNow() override;

  void SetTick(std::uint32_t tick);
  void SetUtcNow(FileTime now);
  // Moves the tick (wrapping) and the wall time forward together.
  void Advance(std::uint32_t ms);

 private:
  std::mutex mutex_;
  std::uint32_t tick_ = 0;
  FileTime now_ = 125'911'584'000'000'000;  // 2000-01-01 00:00 UTC
};

// Installs a clock for the lifetime of the object (usually a FakeClock in a test).
class ScopedTestClock {
 public:
  explicit ScopedTestClock(Clock& clock) : previous_(SetTestClock(&clock)) {}
  ~ScopedTestClock() { SetTestClock(previous_); }
  ScopedTestClock(const ScopedTestClock&) = delete;
  ScopedTestClock& operator=(const ScopedTestClock&) = delete;

 private:
  Clock* previous_;
};

// ---- Tick ------------------------------------------------------------------------------------------

std::uint32_t GetTickCount();

// Milliseconds from `since` to `now`, correct across the 2^32 wrap for spans below 2^32 ms.
inline constexpr std::uint32_t TickElapsed(std::uint32_t since, std::uint32_t now) { return now - since; }

// True when tick a comes before tick b; valid while the two are less than 2^31 ms apart.
inline constexpr bool TickBefore(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

// ---- Now -------------------------------------------------------------------------------------------

FileTime GetSystemTimeAsFileTime();
SystemTime GetSystemTime();  // UTC
SystemTime GetLocalTime();   // the system time zone (TZ)

// ---- Conversions -----------------------------------------------------------------------------------

// Fails (and leaves `out` alone) for a field out of range: month 1-12, day within the month (leap years
// counted), hour < 24, minute < 60, second < 60, milliseconds < 1000, year 1601-30828 and not past
// kMaxFileTime. dayOfWeek is ignored.
bool SystemTimeToFileTime(const SystemTime& in, FileTime* out);
// Fails (and leaves `out` alone) above kMaxFileTime. dayOfWeek is filled in.
bool FileTimeToSystemTime(FileTime in, SystemTime* out);

// UTC <-> local file time through the system time zone, with the zone's offset at that instant (so a
// summer date gets the summer offset whatever the season now). Fail when the result leaves the range.
// For a local time that a clock change skips or repeats, the C library's choice stands.
bool FileTimeToLocalFileTime(FileTime utc, FileTime* local);
bool LocalFileTimeToFileTime(FileTime local, FileTime* utc);

// Unix time (seconds since 1970-01-01 UTC) <-> file time. FileTimeToUnix rounds toward the past.
std::optional<FileTime> UnixToFileTime(std::int64_t seconds, std::uint32_t nanoseconds = 0);
std::int64_t FileTimeToUnix(FileTime t);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month out of range

}  // namespace plat::time
