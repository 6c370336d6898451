// The desktop's login manager (systemd-logind on the system D-Bus): an "idle" inhibitor held while the
// player keeps resetting its idle timer, so the desktop does not suspend by itself during playback (a
// suspend the user asks for still happens), and the wake from a sleep as a power notification. Without a
// system bus or logind nothing happens but one debug line.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/base/sd_bus_api.h"
#include "platform/debug/debug.h"
#include "platform/power/power.h"

namespace plat::power {
namespace {

using Clock = std::chrono::steady_clock;

struct Logind {
  std::mutex mutex;
  std::thread thread;
  bool running = false;
  bool stop = false;
  bool wantInhibit = false;
  bool taking = false;  // an inhibitor asked for and not yet answered
  int inhibitor = -1;
  Clock::time_point lastReset;
  std::chrono::milliseconds period{9000};
  int wake = -1;
};

Logind& L() {
  static Logind* logind = new Logind;
  return *logind;
}

void Wake(Logind& l) {
  if (l.wake < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(l.wake, &one, sizeof one);
}

int OnPrepareForSleep(sd_bus_message* message, void*, sd_bus_error*) {
  int sleeping = 1;
  if (detail::SdBus().sd_bus_message_read(message, "b", &sleeping) < 0 || sleeping) return 0;
  NotifyPowerEvent(PBT_TRANSITION, POWER_STATE_ON);
  NotifyPowerEvent(PBT_RESUME, POWER_STATE_ON);
  return 0;
}

// logind's answer to the inhibitor asked for on the watch's thread. A bus that never answers leaves the
// request pending, and the stop is not held by it.
int OnInhibitor(sd_bus_message* reply, void*, sd_bus_error*) {
  Logind& l = L();
  int fd = -1;
  if (const sd_bus_error* error = detail::SdBus().sd_bus_message_get_error(reply)) {
    debug::DebugPrintf("logind: no idle inhibitor: %s\r\n", error->message ? error->message : "no answer");
  } else if (int held = -1; detail::SdBus().sd_bus_message_read(reply, "h", &held) >= 0 && held >= 0) {
    fd = fcntl(held, F_DUPFD_CLOEXEC, 3);
  }
  std::lock_guard lock(l.mutex);
  l.taking = false;
  l.inhibitor = fd;
  return 0;
}

bool TakeInhibitor(sd_bus* bus) {
  return detail::SdBus().sd_bus_call_method_async(bus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                                                  "org.freedesktop.login1.Manager", "Inhibit", OnInhibitor, nullptr,
                                                  "ssss", "idle", "Orvanto", "Playing media", "block") >= 0;
}

void Run() {
  Logind& l = L();
  sd_bus* bus = nullptr;
  if (!detail::SdBus().loaded || detail::SdBus().sd_bus_open_system(&bus) < 0) {
    debug::DebugPrintf("logind: no system bus; the desktop's idle suspend and resume are not followed\r\n");
    return;
  }
  detail::SdBus().sd_bus_match_signal_async(bus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                                            "org.freedesktop.login1.Manager", "PrepareForSleep", OnPrepareForSleep,
                                            nullptr, nullptr);
  for (;;) {
    // First, so that an inhibitor just answered counts in the time-out below.
    while (detail::SdBus().sd_bus_process(bus, nullptr) > 0) {
    }
    bool take = false;
    int release = -1;
    int timeoutMs = -1;
    {
      std::lock_guard lock(l.mutex);
      if (l.stop) break;
      take = l.wantInhibit && l.inhibitor < 0 && !l.taking;
      l.wantInhibit = false;
      l.taking = l.taking || take;
      if (l.inhibitor >= 0) {
        const auto idle = Clock::now() - l.lastReset;
        if (idle >= 2 * l.period) {
          release = l.inhibitor;
          l.inhibitor = -1;
        } else {
          timeoutMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(2 * l.period - idle).count()) + 1;
        }
      }
    }
    if (release >= 0) close(release);
    if (take && !TakeInhibitor(bus)) {
      std::lock_guard lock(l.mutex);
      l.taking = false;
    }
    uint64_t busTimeout = 0;
    if (detail::SdBus().sd_bus_get_timeout(bus, &busTimeout) > 0 && busTimeout != UINT64_MAX) timeoutMs = timeoutMs < 0 ? 100 : std::min(timeoutMs, 100);
    pollfd fds[2] = {{detail::SdBus().sd_bus_get_fd(bus), static_cast<short>(detail::SdBus().sd_bus_get_events(bus)), 0}, {l.wake, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(l.wake, &count, sizeof count);
    }
  }
  std::lock_guard lock(l.mutex);
  if (l.inhibitor >= 0) close(l.inhibitor);
  l.inhibitor = -1;
  l.taking = false;
  // Nothing queued is worth waiting for: the inhibitor is let go by closing it.
  detail::SdBus().sd_bus_close_unref(bus);
}

// Starts the watch unless it runs; a watch that found no bus has ended and is joined first.
void EnsureRunningLocked(Logind& l) {
  if (l.running) return;
  if (l.wake < 0) l.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  l.stop = false;
  l.running = true;
  l.thread = std::thread(Run);
}

}  // namespace

void HoldDesktopIdle() {
  Logind& l = L();
  std::lock_guard lock(l.mutex);
  l.lastReset = Clock::now();
  if (l.inhibitor < 0) l.wantInhibit = true;
  EnsureRunningLocked(l);
  Wake(l);
}

void WatchDesktopResume() {
  Logind& l = L();
  std::lock_guard lock(l.mutex);
  EnsureRunningLocked(l);
}

void StopDesktopPowerWatch() {
  Logind& l = L();
  std::thread thread;
  {
    std::lock_guard lock(l.mutex);
    if (!l.running) return;
    l.stop = true;
    l.running = false;
    thread = std::move(l.thread);
    Wake(l);
  }
  thread.join();
}

void SetIdleResetPeriod(uint32_t ms) {
  Logind& l = L();
  std::lock_guard lock(l.mutex);
  l.period = std::chrono::milliseconds(ms);
  Wake(l);
}

bool DesktopIdleHeld() {
  Logind& l = L();
  std::lock_guard lock(l.mutex);
  return l.inhibitor >= 0;
}

}  // namespace plat::power
