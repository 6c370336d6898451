#pragma once
// Named events shared between processes of one user, with the semantics of a named CreateEvent: creating
// an existing name returns that event and reports ERROR_ALREADY_EXISTS; a pulse releases only the
// threads waiting at that moment (every one for a manual-reset event, one for an auto-reset event) and
// leaves the event reset.
//
// Each name is a POSIX shared-memory object holding a robust process-shared mutex, the state, a waiter
// count and a pulse generation; waiters sleep on a futex word in the same memory, which keeps no record of
// its sleepers, so a waiter that is killed leaves nothing behind.
//
// Lifetime: an event lives while some process holds a handle to it, as a kernel event would. Each handle
// keeps a shared flock() on the object; when no live process holds one (the last handle closed, or every
// holder died, even by SIGKILL) the next Create makes a fresh event with the asked-for state. So a crashed
// first instance never leaves "Orvanto/Instance" behind to make later starts believe another instance
// runs: the kernel drops a dead process's locks. A holder that dies with the mutex locked is recovered by
// the next locker (EOWNERDEAD). The one trace a killed waiter leaves is the waiter count one too high; its
// only effect is that a later auto-reset pulse may release one more of the threads waiting at that moment.
//
// Names are private to the user (the object name carries the user id; the object is mode 0600).
// Names are case-sensitive. A handle must not be used by a forked child after the fork.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ipc/ipc_codes.h"

namespace plat::ipc {

struct SharedEventState;

class NamedEvent {
 public:
  NamedEvent() = default;
  ~NamedEvent();
  NamedEvent(NamedEvent&& other) noexcept;
  NamedEvent& operator=(NamedEvent&& other) noexcept;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Opens the event of that name, creating it when no process holds it. error() is then 0 for a new
  // event, or ERROR_ALREADY_EXISTS with the existing event (its reset mode and state are kept).
  static NamedEvent Create(std::u16string_view name, bool manual_reset, bool initially_signaled);
  // Opens an event that a live process holds; ERROR_FILE_NOT_FOUND otherwise.
  static NamedEvent Open(std::u16string_view name);

  bool valid() const { return state_ != nullptr; }
  // Outcome of Create or Open: 0, ERROR_ALREADY_EXISTS (valid), or the failure code (not valid).
  std::uint32_t error() const { return error_; }

  // False only on an invalid handle.
  bool Set();
  bool Reset();
  bool Pulse();
  // WAIT_OBJECT_0 (an auto-reset event is consumed), WAIT_TIMEOUT, or WAIT_FAILED. INFINITE waits forever.
  std::uint32_t Wait(std::uint32_t timeout_ms);
  // As Wait, but ends with kWaitCancelled once `cancel` is true and this process called Nudge (or at
  // once when it already is): a thread that also watches a stop request of its own.
  std::uint32_t Wait(std::uint32_t timeout_ms, const std::atomic<bool>& cancel);
  // Wakes every waiter of any process to look again; they go back to sleep unless something changed
  // for them. Set the cancel flag first.
  void Nudge();
  static constexpr std::uint32_t kWaitCancelled = WAIT_OBJECT_0 + 1;

  void Close();

 private:
  std::uint32_t WaitOrCancel(std::uint32_t timeout_ms, const std::atomic<bool>* cancel);

  SharedEventState* state_ = nullptr;
  int fd_ = -1;
  int owner_pid_ = 0;
  std::string posix_name_;
  std::uint32_t error_ = ERROR_INVALID_HANDLE;

  friend struct EventTestHooks;
};

// Test-only windows into the shared state, to make cross-process tests deterministic.
struct EventTestHooks {
  // Threads of any process now inside Wait on this event.
  static std::uint32_t Waiters(const NamedEvent& event);
  // Locks the shared mutex and keeps it, as a process that dies inside a critical section would.
  static void LockAndKeep(NamedEvent& event);
};

}  // namespace plat::ipc
