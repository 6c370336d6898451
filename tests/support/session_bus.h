#pragma once
// A private D-Bus session bus for one test: Debian's dbus-daemon, started with --session and asked for its
// address, ended by SIGTERM and reaped at the end. Set DBUS_SESSION_BUS_ADDRESS to Address() for what the
// test runs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--print-address=3"), const_cast<char*>("--nofork"),
                    const_cast<char*>("--nopidfile"), nullptr};
    const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
      pid_ = -1;
      close(ends[0]);
      return;
    }
    // The daemon prints its address once it listens; the pipe's end tells that it died first.
    char c = 0;
    pollfd p{ends[0], POLLIN, 0};
    while (poll(&p, 1, 30000) == 1 && read(ends[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(ends[0]);
    if (c != '\n') address_.clear();
  }
  ~PrivateSessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Empty when the daemon could not start.
  const std::string& Address() const { return address_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};
