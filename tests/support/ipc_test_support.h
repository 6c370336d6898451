#pragma once
// Child processes for the cross-process ipc tests. Children report through their exit status only and
// leave with _exit, so nothing of the test program's state is torn down twice.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace ipc_test {

// A name no other test process uses at the same time.
inline std::u16string UniqueName(const char* tag) {
  std::string s = "Orvanto/Test/" + std::to_string(getpid()) + "/" + tag;
  return std::u16string(s.begin(), s.end());
}

inline pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// Exit code of the child, or 1000 + the signal that ended it.
inline int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Polls until done() holds; false after a generous bound (the condition should hold long before).
inline bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
  }
  return done();
}

// One-byte handshakes between parent and child.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe(fd) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void Send(char c) { (void)!write(fd[1], &c, 1); }
  // The byte read, or -1 at end of file.
  int Receive() {
    char c = 0;
    return read(fd[0], &c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
  }
};

}  // namespace ipc_test
