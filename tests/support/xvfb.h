#pragma once
// A private X server (Debian's Xvfb) for tests and benchmarks of the SDL window, and xdotool to drive it.
// Xvfb picks a free display number itself (-displayfd), so several test processes can each run one.
// It runs with -noreset: by default the server regenerates whenever its last client leaves (every xdotool
// call), running xkbcomp each time, and a regeneration that fails on a loaded machine ends the server.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_dir.h"

extern char** environ;

// Whether a test that cannot start its X server fails rather than skips: under scripts/test
// (ORVANTO_REQUIRE_XVFB=1) and in CI (CI=true) the walks must run, since setup installs Xvfb and a walk
// that did not run must not count as passed.
inline bool XvfbRequired() {
  for (const char* name : {"ORVANTO_REQUIRE_XVFB", "CI"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0' && std::string(value) != "0" && std::string(value) != "false") return true;
  }
  return false;
}

// Ends the current test (or fixture set-up) when its X server did not start: fails where the walks must
// run, otherwise skips with the reason.
#define ORVANTO_NO_XVFB(why)                                             \
  switch (0)                                                             \
  case 0:                                                                \
  default:                                                               \
    if (XvfbRequired()) {                                                \
      GTEST_FAIL() << "no X server for the SDL window: " << (why);       \
    } else                                                               \
      GTEST_SKIP() << "no X server for the SDL window: " << (why)

class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() { Stop(); }

  // False with the reason when the server cannot start (not installed, or it gave up). `screen` is
  // WIDTHxHEIGHTxDEPTH.
  bool Start(std::string* why, const std::string& screen = "1024x1024x24") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return Failed(why, "no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The display number comes back on fd 3; the server's messages go to a log that Trouble() reads.
    const std::string log = Log();
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                    const_cast<char*>("-screen"),   const_cast<char*>("0"),          const_cast<char*>(screen.c_str()),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),        const_cast<char*>("-noreset"),
                    nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      pid_ = -1;
      return Failed(why, "Xvfb is not installed (Debian package xvfb)");
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      Stop();
      if (why != nullptr) *why = "Xvfb did not start" + LogTail();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  const std::string& display() const { return display_; }

  // For a failure's message: why the server cannot be reached when it has ended, otherwise nothing.
  std::string Trouble() {
    if (pid_ <= 0) return "";
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return "";
    pid_ = -1;
    const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                : "status " + std::to_string(WEXITSTATUS(status));
    return "\nthe X server " + display_ + " ended (" + how + ")" + LogTail();
  }
  pid_t Pid() const { return pid_; }

  // Runs xdotool with `args` (shell words) on this display; its standard output, or nothing when it fails.
  std::string Xdotool(const std::string& args, bool* ok = nullptr) const {
    const std::string command = "DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    if (ok != nullptr) *ok = status == 0;
    return out;
  }

 private:
  static bool Failed(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
  }

  std::string Log() const { return logDir_ / "xvfb.log"; }
  // The end of what the server wrote, as ": TEXT", or nothing.
  std::string LogTail() const {
    std::string text = ReadText(Log());
    if (text.size() > 2000) text.erase(0, text.size() - 2000);
    return text.empty() ? "" : ": " + text;
  }

  pid_t pid_ = -1;
  std::string display_;
  TestDir logDir_;
};

// Reads from `fd` into `all` until it holds `text`, the other end closes or ten seconds pass.
inline bool ReadUntil(int fd, const std::string& text, std::string* all) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (all->find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    all->append(buffer, static_cast<size_t>(n));
  }
  return true;
}
