// The login manager on a private system bus: Debian's dbus-daemon on a socket in the test folder and a
// fake org.freedesktop.login1 made with sd-bus. The idle inhibitor is taken at a reset and let go two
// periods after the last one or at the end; the wake from a sleep is a resume notification.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ipc/local_queue.h"
#include "platform/power/power.h"
#include "support/env_guard.h"
#include "support/silent_bus.h"
#include "support/test_dir.h"

extern char** environ;

namespace platform_logind_test {

namespace {

namespace power = plat::power;

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// logind as far as the player uses it: Inhibit hands out the write end of a pipe and keeps the read end,
// which reads end-of-file once every copy of the write end is closed.
struct FakeLogind {
  std::mutex mutex;     // the fields below
  std::mutex busMutex;  // the bus, shared by its thread and Sleep
  std::string what, mode;
  int held = -1;
  sd_bus* bus = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};

  static int Inhibit(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeLogind*>(data);
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    if (sd_bus_message_read(m, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    int ends[2];
    if (pipe(ends) != 0) return -errno;
    {
      std::lock_guard lock(self->mutex);
      self->what = what, self->mode = mode;
      if (self->held >= 0) close(self->held);
      self->held = ends[0];
    }
    const int r = sd_bus_reply_method_return(m, "h", ends[1]);
    close(ends[1]);
    return r;
  }
  // True once the player let the inhibitor go.
  bool Released() {
    std::lock_guard lock(mutex);
    if (held < 0) return false;
    pollfd p{held, POLLIN, 0};
    char c;
    return poll(&p, 1, 0) == 1 && read(held, &c, 1) == 0;
  }
  bool Start(const std::string& address) {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
        SD_BUS_VTABLE_END,
    };
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_negotiate_fds(bus, 1) < 0 || sd_bus_start(bus) < 0)
      return false;
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", vtable,
                                 this) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0)
      return false;
    thread = std::thread([this] {
      while (!stop) {
        std::unique_lock lock(busMutex);
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        lock.unlock();
        sd_bus_wait(bus, 20000);
      }
    });
    return true;
  }
  void Sleep(bool sleeping) {
    std::lock_guard lock(busMutex);
    sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                       sleeping ? 1 : 0);
    sd_bus_flush(bus);
  }
  ~FakeLogind() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (held >= 0) close(held);
    sd_bus_flush_close_unref(bus);
  }
};

TEST(Logind, IdleInhibitorFollowsTheResetsAndTheWakeFromSleepIsAResume) {
  TestDir dir;
  const std::string socket = dir / "bus";
  const std::string config = dir / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>system</type><listen>unix:path="
                        << socket
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/><allow user=\"*\"/>"
                           "</policy></busconfig>\n";
  const std::string configArg = "--config-file=" + config;
  char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                  const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
  pid_t daemon = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = dir / "bus.log";
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int spawned = posix_spawnp(&daemon, "dbus-daemon", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap{daemon};
  ASSERT_TRUE(WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }));
  const std::string address = "unix:path=" + socket;
  EnvGuard env;
  env.Set("DBUS_SYSTEM_BUS_ADDRESS", address);

  FakeLogind logind;
  ASSERT_TRUE(logind.Start(address));
  power::SetIdleResetPeriod(100);
  auto queue = plat::ipc::LocalQueue::Create(64);
  power::PowerNotifyHandle notices = power::RequestPowerNotifications(queue, power::PBT_RESUME);
  ASSERT_NE(notices, nullptr);

  power::SystemIdleTimerReset();
  ASSERT_TRUE(WaitFor([&] { return power::DesktopIdleHeld(); }));
  {
    std::lock_guard lock(logind.mutex);
    EXPECT_EQ(logind.what, "idle");
    EXPECT_EQ(logind.mode, "block");
  }
  // Resets within the period keep it; none for two periods lets it go.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    power::SystemIdleTimerReset();
    EXPECT_FALSE(logind.Released());
  }
  EXPECT_TRUE(WaitFor([&] { return logind.Released(); }, 2000));
  EXPECT_FALSE(power::DesktopIdleHeld());

  // The wake from a sleep: a resume record with the system on.
  logind.Sleep(true);
  logind.Sleep(false);
  power::PowerBroadcast record;
  size_t read = 0;
  bool resumed = false;
  ASSERT_TRUE(WaitFor([&] {
    while (queue->Read(&record, sizeof record, &read) == 0) resumed = resumed || record.message == power::PBT_RESUME;
    return resumed;
  }));
  EXPECT_EQ(power::GetSystemPowerState(), power::POWER_STATE_ON);

  // Held again, then let go at the end.
  power::SystemIdleTimerReset();
  ASSERT_TRUE(WaitFor([&] { return power::DesktopIdleHeld(); }));
  power::StopDesktopPowerWatch();
  EXPECT_TRUE(WaitFor([&] { return logind.Released(); }));
  power::StopPowerNotifications(notices);
  power::SetIdleResetPeriod(9000);
}

// A system bus that accepts and never answers (a hung daemon) holds neither the watch's start nor its stop;
// sd-bus would wait 90 s for the handshake and 25 s for each call.
TEST(Logind, ASilentSystemBusDoesNotHoldTheStop) {
  TestDir dir;
  SilentBus silent(dir / "bus");
  ASSERT_FALSE(silent.Address().empty());
  EnvGuard env;
  env.Set("DBUS_SYSTEM_BUS_ADDRESS", silent.Address());
  power::SystemIdleTimerReset();
  ASSERT_TRUE(WaitFor([&] { return silent.Connected() > 0; })) << "the watch never reached the bus";
  EXPECT_FALSE(power::DesktopIdleHeld());
  std::future<void> stopped = std::async(std::launch::async, [] { power::StopDesktopPowerWatch(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace

}  // namespace platform_logind_test
