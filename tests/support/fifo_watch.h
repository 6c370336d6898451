#pragma once
// Watches a call that must not open a FIFO for reading: when the call has not returned by the deadline, the
// FIFO's other end is opened and closed again, so that a blocked open ends (the reader sees an empty file)
// and the test fails with what it saw instead of hanging.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class FifoWatch {
 public:
  explicit FifoWatch(std::string fifo, std::chrono::milliseconds deadline = std::chrono::seconds(10))
      : fifo_(std::move(fifo)), thread_([this, deadline] { Watch(deadline); }) {}
  ~FifoWatch() { Returned(); }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  // The call returned: true when it did so by itself, false when it had to be released.
  bool Returned() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return !released_;
  }

 private:
  void Watch(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, deadline, [this] { return done_; })) return;
    released_ = true;
    // Opening the writing end without blocking succeeds only while a reader waits in its open.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; })) {
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }

  std::string fifo_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool released_ = false;
  std::thread thread_;
};
