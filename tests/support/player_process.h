#pragma once
// The orvanto program as a real process with its own data folder, for the tests of whole runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "test_paths.h"

extern char** environ;

class PlayerProcess {
 public:
  // Runs bin/orvanto (or `program`, a copy in another folder) ARGS with ORVANTO_HOME=`home` and the `env`
  // settings (NAME=VALUE) over this process's environment; its standard error goes to `errPath` when one is
  // given.
  PlayerProcess(const std::string& home, std::vector<std::string> args, const std::vector<std::string>& env = {},
                const std::string& errPath = {}, std::string program = kProgram) {
    std::vector<std::string> settings{"ORVANTO_HOME=" + home};
    settings.insert(settings.end(), env.begin(), env.end());
    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e) {
      bool replaced = false;
      for (const std::string& s : settings) replaced |= std::strncmp(*e, s.c_str(), s.find('=') + 1) == 0;
      if (!replaced) inherited.emplace_back(*e);
    }
    inherited.insert(inherited.end(), settings.begin(), settings.end());
    // Everything the child needs is made before fork: it only opens, dups and execs.
    std::vector<char*> envp, argv{program.data()};
    for (std::string& s : inherited) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (!errPath.empty()) {
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, 2);
      }
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }
  // Asked to end first: a killed player leaves its message queues behind, and the system allows few.
  ~PlayerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (Wait(10000) == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  // The exit status (128 + the signal when one ended it), -1 when it did not end within `ms`.
  int Wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int status = 0;
      if (pid_ <= 0) return -1;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  pid_t Pid() const { return pid_; }
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }

 private:
  static constexpr const char* kProgram = ORVANTO_BIN_DIR "/orvanto";
  pid_t pid_ = -1;
};
