/*
 * Keeps messages in a mutex-guarded deque and mirrors "not empty" in a non-blocking eventfd, so a
 * reader can poll the descriptor and then call Read. Write queues the message and adds 1 to the
 * counter under the same lock; Read takes the front message and clears the counter only once the
 * deque is empty.
 */
#include "platform/ipc/local_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace plat::ipc {

std::shared_ptr<LocalQueue> LocalQueue::Create(size_t maxMessageSize) {
  if (maxMessageSize == 0) return nullptr;
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  return std::shared_ptr<LocalQueue>(new LocalQueue(fd, maxMessageSize));
}

LocalQueue::~LocalQueue() { ::close(fd_); }

void LocalQueue::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::lock_guard lock(mutex_);
  messages_.emplace_back(bytes, bytes + std::min(size, maxSize_));
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

uint32_t LocalQueue::Read(void* buffer, size_t size, size_t* bytesRead) {
  std::lock_guard lock(mutex_);
  if (bytesRead) *bytesRead = 0;
  if (messages_.empty()) return ERROR_TIMEOUT;
  const std::vector<uint8_t> message = std::move(messages_.front());
  messages_.pop_front();
  if (messages_.empty()) {
    // Drained: the descriptor stops reporting readable.
    uint64_t count = 0;
    // One read zeroes the whole counter, however many writes added to it, so a single call is
    // enough.
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
  }
  const size_t n = std::min(size, message.size());
  if (n) std::memcpy(buffer, message.data(), n);
  if (bytesRead) *bytesRead = n;
  return message.size() > size ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS;
}

}  // namespace plat::ipc
