#pragma once
// An unnamed message queue inside the process, as a queue made without a name: the system writes its
// notifications (device arrivals, power events) into it and one reader takes them. Messages keep their
// bytes; one longer than the queue's message size is cut to it, as the kernel's queue would cut it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ipc/ipc_codes.h"

namespace plat::ipc {

class LocalQueue {
 public:
  // Null when the system has no descriptor left for it.
  static std::shared_ptr<LocalQueue> Create(size_t maxMessageSize);
  ~LocalQueue();
  LocalQueue(const LocalQueue&) = delete;
  LocalQueue& operator=(const LocalQueue&) = delete;

  // poll() reports it readable while a message waits.
  int PollHandle() const { return fd_; }
  size_t max_message_size() const { return maxSize_; }

  void Write(const void* data, size_t size);
  // Takes the oldest message without waiting: 0, ERROR_TIMEOUT (none waits), or ERROR_INSUFFICIENT_BUFFER
  // (longer than `size`: its first `size` bytes are in `buffer`, *bytesRead is `size`, the rest is lost).
  uint32_t Read(void* buffer, size_t size, size_t* bytesRead);

 private:
  LocalQueue(int fd, size_t maxSize) : fd_(fd), maxSize_(maxSize) {}

  int fd_;
  size_t maxSize_;
  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> messages_;
};

}  // namespace plat::ipc
