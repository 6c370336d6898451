/*
 * Carries messages between processes over POSIX message queues, with a shared hold on each
 * descriptor showing which queues are still in use. Create and Open work under a CreationLock:
 * they open the queue, check its owner, take the hold and read back the real limits. Write and
 * Read try the non-blocking system call first and poll only when it reports EAGAIN, measuring the
 * time-out from one start. Close takes the same lock to see whether it was the last holder, and
 * then removes the name.
 */
#include "platform/ipc/msg_queue.h"

#include <errno.h>
#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/ipc/shared_object.h"

namespace plat::ipc {

namespace {

using detail::CreationLock;
using detail::Kind;

// A missing or unreadable file, or a value of zero or less, gives the fallback; larger values are
// held to the 31-bit signed maximum.
std::uint32_t ReadCap(const char* path, std::uint32_t fallback) {
  std::ifstream in(path);
  long long v = 0;
  if (in >> v && v > 0) return static_cast<std::uint32_t>(std::min<long long>(v, 0x7FFFFFFF));
  return fallback;
}

std::uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// Waits for the descriptor to become ready; false when the time is up. Relative to a monotonic start, so
// a change of the wall clock does not stretch or cut a time-out.
bool PollUntil(int fd, short events, std::uint32_t timeout_ms, std::uint64_t start) {
  // Each pass works out the time left anew: a 500 ms wait interrupted after 200 ms polls again for
  // 300. A time-out of 0 returns false without polling, and INFINITE keeps wait at -1, which
  // blocks. Time-outs beyond poll's int range are waited for in several passes.
  for (;;) {
    int wait = -1;
    if (timeout_ms != INFINITE) {
      const std::uint64_t elapsed = NowMs() - start;
      if (elapsed >= timeout_ms) return false;
      wait = static_cast<int>(std::min<std::uint64_t>(timeout_ms - elapsed, 0x7FFFFFFF));
    }
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, wait);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return true;  // let the operation itself report the error
  }
}

}  // namespace

MsgQueue::~MsgQueue() { Close(); }

// The source is left with fd_ at -1, so its destructor does nothing and the descriptor is closed
// once.
MsgQueue::MsgQueue(MsgQueue&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owner_pid_(other.owner_pid_),
      read_access_(other.read_access_),
      max_messages_(other.max_messages_),
      max_message_size_(other.max_message_size_),
      posix_name_(std::move(other.posix_name_)),
      scratch_(std::move(other.scratch_)),
      error_(std::exchange(other.error_, ERROR_INVALID_HANDLE)) {}

MsgQueue& MsgQueue::operator=(MsgQueue&& other) noexcept {
  if (this != &other) {
    // Lets go of the queue held so far, including its name if this was the last holder, before fd_
    // is overwritten.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    owner_pid_ = other.owner_pid_;
    read_access_ = other.read_access_;
    max_messages_ = other.max_messages_;
    max_message_size_ = other.max_message_size_;
    posix_name_ = std::move(other.posix_name_);
    scratch_ = std::move(other.scratch_);
    error_ = std::exchange(other.error_, ERROR_INVALID_HANDLE);
  }
  return *this;
}

MsgQueue MsgQueue::Create(std::u16string_view name, const MsgQueueOptions& options) {
  MsgQueue q;
  q.posix_name_ = detail::PosixName(Kind::Queue, name);
  if (q.posix_name_.empty()) {
    q.error_ = ERROR_INVALID_NAME;
    return q;
  }
  if (options.max_message_size == 0) {
    q.error_ = ERROR_INVALID_PARAMETER;
    return q;
  }
  const std::uint32_t msg_cap = ReadCap("/proc/sys/fs/mqueue/msg_max", 10);
  const std::uint32_t size_cap = ReadCap("/proc/sys/fs/mqueue/msgsize_max", 8192);
  mq_attr attr{};
  // With a cap of 10, a request for 100 messages becomes 10, and so does 0. Asking for more than
  // the cap would make mq_open fail for an unprivileged process.
  attr.mq_maxmsg = options.max_messages == 0 ? msg_cap : std::min(options.max_messages, msg_cap);
  attr.mq_msgsize = std::min(options.max_message_size, size_cap);

  // Held until the function returns, so no other call that takes this lock can find the queue open
  // but not yet held and remove it.
  CreationLock lock;
  if ((q.error_ = lock.error()) != 0) return q;
  // O_NONBLOCK makes a full or empty queue answer EAGAIN at once, which leaves the time-out to
  // PollUntil.
  const int oflag = (options.read_access ? O_RDONLY : O_WRONLY) | O_NONBLOCK;
  bool existed = false;
  const detail::ObjectCalls calls{
      [&](const char* n, bool create) {
        // O_EXCL makes creation fail on a name that exists, so a new queue cannot be confused with
        // an old one. attr counts only when the queue is created.
        return create ? mq_open(n, oflag | O_CREAT | O_EXCL, 0600, &attr) : mq_open(n, oflag);
      },
      [](int fd) { mq_close(fd); }, [](const char* n) { mq_unlink(n); }};
  const int fd = detail::OpenOrCreate(q.posix_name_, calls, &q.posix_name_, &existed);
  // Taken after OpenOrCreate, which is also given posix_name_ to write to; an earlier pointer
  // could dangle.
  const char* pname = q.posix_name_.c_str();
  if (fd < 0) {
    q.error_ = detail::ErrorFromErrno(errno);
    return q;
  }
  std::uint32_t err = detail::CheckOwner(fd);
  if (err == 0) err = detail::HoldShared(fd);
  mq_attr got{};
  // An existing queue keeps its creator's limits, so the values are read back instead of copied
  // from attr.
  if (err == 0 && mq_getattr(fd, &got) != 0) err = detail::ErrorFromErrno(errno);
  if (err != 0) {
    mq_close(fd);
    // Only a queue this call created is removed; one that existed may be in use elsewhere.
    if (!existed) mq_unlink(pname);
    q.error_ = err;
    return q;
  }
  q.fd_ = fd;
  q.owner_pid_ = getpid();
  q.read_access_ = options.read_access;
  q.max_messages_ = static_cast<std::uint32_t>(got.mq_maxmsg);
  q.max_message_size_ = static_cast<std::uint32_t>(got.mq_msgsize);
  if (q.read_access_) q.scratch_.resize(q.max_message_size_);
  q.error_ = existed ? ERROR_ALREADY_EXISTS : 0;
  return q;
}

MsgQueue MsgQueue::Open(std::u16string_view name, bool read_access) {
  MsgQueue q;
  q.posix_name_ = detail::PosixName(Kind::Queue, name);
  if (q.posix_name_.empty()) {
    q.error_ = ERROR_INVALID_NAME;
    return q;
  }
  CreationLock lock;
  if ((q.error_ = lock.error()) != 0) return q;
  q.posix_name_ = detail::ResolveName(q.posix_name_);
  const int fd = mq_open(q.posix_name_.c_str(), (read_access ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
  if (fd < 0) {
    // Another user's queue under the name is not the user's queue: the user has none.
    q.error_ = detail::HeldByAnotherUser(fd, errno) ? ERROR_FILE_NOT_FOUND : detail::ErrorFromErrno(errno);
    return q;
  }
  std::uint32_t err = detail::CheckOwner(fd) != 0 ? ERROR_FILE_NOT_FOUND : 0;
  // Tested before this handle takes its own hold. A queue nobody holds is a leftover, so its name
  // is removed and the caller is told there is none.
  if (err == 0 && detail::NoOtherHolder(fd)) {
    mq_unlink(q.posix_name_.c_str());
    err = ERROR_FILE_NOT_FOUND;
  }
  if (err == 0) err = detail::HoldShared(fd);
  mq_attr got{};
  if (err == 0 && mq_getattr(fd, &got) != 0) err = detail::ErrorFromErrno(errno);
  if (err != 0) {
    mq_close(fd);
    q.error_ = err;
    return q;
  }
  q.fd_ = fd;
  q.owner_pid_ = getpid();
  q.read_access_ = read_access;
  q.max_messages_ = static_cast<std::uint32_t>(got.mq_maxmsg);
  q.max_message_size_ = static_cast<std::uint32_t>(got.mq_msgsize);
  if (read_access) q.scratch_.resize(q.max_message_size_);
  q.error_ = 0;
  return q;
}

void MsgQueue::Close() {
  if (fd_ < 0) return;
  if (owner_pid_ == getpid()) {
    CreationLock lock;
    // Needs the descriptor still open, so the test and the unlink come before mq_close.
    if (lock.error() == 0 && detail::NoOtherHolder(fd_)) mq_unlink(posix_name_.c_str());
    mq_close(fd_);
  } else {
    mq_close(fd_);  // a forked copy: the lock belongs to the parent's handle
  }
  fd_ = -1;
  scratch_.clear();
  error_ = ERROR_INVALID_HANDLE;
}

std::uint32_t MsgQueue::Write(const void* data, std::size_t size, std::uint32_t timeout_ms, std::uint32_t flags) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (read_access_) return ERROR_ACCESS_DENIED;
  if (size > max_message_size_) return ERROR_INSUFFICIENT_BUFFER;
  if (size > 0 && !data) return ERROR_INVALID_PARAMETER;
  // An empty message may come with null data; this gives mq_send a valid pointer to go with size
  // 0.
  static const char kEmpty = 0;
  const char* bytes = size > 0 ? static_cast<const char*>(data) : &kEmpty;
  // POSIX queues deliver higher priorities first, so an alert overtakes ordinary messages and
  // keeps its order among other alerts.
  const unsigned priority = (flags & MSGQUEUE_MSGALERT) ? 1 : 0;
  const std::uint64_t start = NowMs();
  for (;;) {
    // Sending before polling means a time-out of 0 still succeeds when there is room. After a poll
    // another writer may have taken the place, so the loop tries again.
    if (mq_send(fd_, bytes, size, priority) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return detail::ErrorFromErrno(errno);
    if (!PollUntil(fd_, POLLOUT, timeout_ms, start)) return ERROR_TIMEOUT;
  }
}

std::uint32_t MsgQueue::Read(void* buffer, std::size_t size, std::size_t* bytes_read, std::uint32_t timeout_ms,
                             std::uint32_t* flags) {
  if (bytes_read) *bytes_read = 0;
  if (flags) *flags = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (!read_access_) return ERROR_ACCESS_DENIED;
  if (size > 0 && !buffer) return ERROR_INVALID_PARAMETER;
  const std::uint64_t start = NowMs();
  for (;;) {
    unsigned priority = 0;
    // mq_receive refuses a buffer smaller than the queue's message size, so the message goes
    // through scratch_. A 100-byte message read with size 40 copies 40 bytes, drops 60 and returns
    // ERROR_INSUFFICIENT_BUFFER.
    const ssize_t n = mq_receive(fd_, reinterpret_cast<char*>(scratch_.data()), scratch_.size(), &priority);
    if (n >= 0) {
      const std::size_t got = static_cast<std::size_t>(n);
      const std::size_t kept = std::min(got, size);
      if (kept > 0) std::memcpy(buffer, scratch_.data(), kept);
      if (bytes_read) *bytes_read = kept;
      if (flags) *flags = priority > 0 ? MSGQUEUE_MSGALERT : 0;
      return got > size ? ERROR_INSUFFICIENT_BUFFER : 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return detail::ErrorFromErrno(errno);
    if (!PollUntil(fd_, POLLIN, timeout_ms, start)) return ERROR_TIMEOUT;
  }
}

}  // namespace plat::ipc
