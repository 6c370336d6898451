#pragma once
// Named point-to-point message queues between processes of one user, shaped after CreateMsgQueue,
// ReadMsgQueue, WriteMsgQueue and CloseMsgQueue. Messages are carried byte for byte.
//
// Each name is a POSIX message queue private to the user (the queue name carries the user id; mode 0600).
// A queue lives while some process holds a handle to it, as the kernel object would: every handle keeps a
// shared flock() on the queue, and when no live process holds one (the last handle closed or every holder
// died) the name is removed, or replaced by a fresh queue on the next Create. So a message written while
// nobody reads is not delivered to a reader that starts later.
//
// The system caps a queue's length and message size (/proc/sys/fs/mqueue/msg_max and msgsize_max; by
// default 10 messages and 8192 bytes for an unprivileged process). Larger requests are clamped to those
// caps, "no limit" (0 messages) means the cap; max_messages() and max_message_size() tell what holds.
// A queue always behaves as MSGQUEUE_ALLOW_BROKEN: writes do not fail for want of a reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/ipc_codes.h"

namespace plat::ipc {

inline constexpr std::uint32_t MSGQUEUE_NOPRECOMMIT = 1;
inline constexpr std::uint32_t MSGQUEUE_ALLOW_BROKEN = 2;
// Write and read flag: an alert message, delivered ahead of ordinary ones.
inline constexpr std::uint32_t MSGQUEUE_MSGALERT = 1;

struct MsgQueueOptions {
  std::uint32_t flags = 0;             // MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN; accepted, see above
  std::uint32_t max_messages = 0;      // 0: as many as the system allows
  std::uint32_t max_message_size = 0;  // bytes, must be nonzero
  bool read_access = false;            // true: this handle reads; false: it writes
};

class MsgQueue {
 public:
  MsgQueue() = default;
  ~MsgQueue();
  MsgQueue(MsgQueue&& other) noexcept;
  MsgQueue& operator=(MsgQueue&& other) noexcept;
  MsgQueue(const MsgQueue&) = delete;
  MsgQueue& operator=(const MsgQueue&) = delete;

  // Opens the queue of that name, creating it when no process holds it. error() is then 0 for a new
  // queue, or ERROR_ALREADY_EXISTS with the existing queue (whose limits stay as its creator set them).
  static MsgQueue Create(std::u16string_view name, const MsgQueueOptions& options);
  // Opens a queue that a live process holds; ERROR_FILE_NOT_FOUND otherwise.
  static MsgQueue Open(std::u16string_view name, bool read_access);

  bool valid() const { return fd_ >= 0; }
  // A descriptor that poll() reports readable while a message waits (-1 when not valid).
  int PollHandle() const { return fd_; }
  // Outcome of Create or Open: 0, ERROR_ALREADY_EXISTS (valid), or the failure code (not valid).
  std::uint32_t error() const { return error_; }
  std::uint32_t max_messages() const { return max_messages_; }
  std::uint32_t max_message_size() const { return max_message_size_; }

  // Waits up to timeout_ms (INFINITE: forever) for room. 0, or ERROR_TIMEOUT (queue full),
  // ERROR_INSUFFICIENT_BUFFER (longer than max_message_size()), ERROR_ACCESS_DENIED (a read handle),
  // ERROR_INVALID_HANDLE. flags: 0 or MSGQUEUE_MSGALERT.
  std::uint32_t Write(const void* data, std::size_t size, std::uint32_t timeout_ms, std::uint32_t flags = 0);

  // Waits up to timeout_ms for a message and takes it. 0, or ERROR_TIMEOUT (nothing came),
  // ERROR_INSUFFICIENT_BUFFER (the message was longer than size: its first size bytes are in buffer, the
  // rest is lost, *bytes_read is size), ERROR_ACCESS_DENIED (a write handle), ERROR_INVALID_HANDLE.
  // *flags gets MSGQUEUE_MSGALERT for an alert message, else 0.
  std::uint32_t Read(void* buffer, std::size_t size, std::size_t* bytes_read, std::uint32_t timeout_ms,
                     std::uint32_t* flags = nullptr);

  void Close();

 private:
  int fd_ = -1;
  int owner_pid_ = 0;
  bool read_access_ = false;
  std::uint32_t max_messages_ = 0;
  std::uint32_t max_message_size_ = 0;
  std::string posix_name_;
  std::vector<unsigned char> scratch_;  // the system reads only into a buffer of the queue's message size
  std::uint32_t error_ = ERROR_INVALID_HANDLE;
};

}  // namespace plat::ipc
