/*
 * Keeps a manual-reset or auto-reset event in a small shared memory object that processes map by
 * name, and puts waiters to sleep on a futex word inside it. Create and Open work under a
 * CreationLock and take a shared hold on the descriptor, by which Close learns whether it was the
 * last handle and should remove the name. Set, Reset and Pulse change the state under a robust
 * mutex shared between processes. Set and Pulse then wake all sleepers, and each one decides in
 * WaitOrCancel, under the mutex, whether it was released.
 */
#include "platform/ipc/named_event.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <climits>
#include <new>
#include <utility>

#include "platform/ipc/shared_object.h"

namespace plat::ipc {

// The layout in shared memory. Fields other than the futex word and the magic change under `mutex`.
struct SharedEventState {
  // Stored last by Initialise, so a process that reads the expected value here also sees the other
  // fields set up.
  std::uint32_t magic;
  std::uint32_t layout_size;
  pthread_mutex_t mutex;
  std::uint32_t wake_seq;  // futex word: bumped on every change that may release a waiter
  std::uint32_t manual_reset;
  std::uint32_t signaled;
  // Threads between the increment and the decrement in WaitOrCancel; pulse_tickets is kept no
  // higher than this.
  std::uint32_t waiters;
  std::uint32_t pulse_tickets;  // auto-reset: releases still owed to threads that waited at a pulse
  std::uint64_t pulse_gen;      // bumped by each pulse; a waiter is eligible when it came before
  std::uint64_t ticket_gen;     // pulse_gen of the latest auto-reset pulse that owed a release
};

namespace {

using detail::CreationLock;
using detail::Kind;

constexpr std::uint32_t kMagic = 0x4F455654;  // "OEVT"

std::uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// The shared words are plain integers in the mapped struct; atomic access to them goes through
// this reference.
std::atomic_ref<std::uint32_t> Word(std::uint32_t& w) { return std::atomic_ref<std::uint32_t>(w); }

// Shared (not private) futex operations: the word lives in memory mapped by several processes.
void FutexWait(std::uint32_t* word, std::uint32_t expected, const timespec* timeout) {
  // The kernel sleeps only if the word still equals expected. The result is ignored because a
  // wake, a time-out, a signal and a changed word all lead the caller to check the state again
  // under the mutex.
  syscall(SYS_futex, word, FUTEX_WAIT, expected, timeout, nullptr, 0);
}
void FutexWakeAll(std::uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

// Locks the shared mutex, taking over from a holder that died. False when the mutex is unusable.
bool Lock(SharedEventState* s) {
  int rc = pthread_mutex_lock(&s->mutex);
  if (rc == EOWNERDEAD) {
    // The dead holder ran one of the short sections below; the only invariant it can have broken is this.
    if (s->pulse_tickets > s->waiters) s->pulse_tickets = s->waiters;
    // Without this call, unlocking would leave the mutex permanently unusable for every process.
    rc = pthread_mutex_consistent(&s->mutex);
  }
  return rc == 0;
}
void Unlock(SharedEventState* s) { pthread_mutex_unlock(&s->mutex); }

void WakeWaiters(SharedEventState* s) {
  // The bump comes before the wake, so a waiter that has read the old value but is not yet asleep
  // is turned back by the kernel instead of missing the change.
  Word(s->wake_seq).fetch_add(1, std::memory_order_release);
  FutexWakeAll(&s->wake_seq);
}

std::uint32_t Initialise(SharedEventState* s, bool manual_reset, bool signaled) {
  new (s) SharedEventState{};
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  // Robust means a holder's death is reported to the next locker as EOWNERDEAD, which Lock
  // handles, instead of blocking it forever.
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  const int rc = pthread_mutex_init(&s->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) return detail::ErrorFromErrno(rc);
  s->manual_reset = manual_reset ? 1 : 0;
  s->signaled = signaled ? 1 : 0;
  s->layout_size = sizeof(SharedEventState);
  // The release store pairs with the acquire loads in Create and Open, so it has to follow all the
  // other fields.
  Word(s->magic).store(kMagic, std::memory_order_release);
  return 0;
}

SharedEventState* Map(int fd) {
  void* p = mmap(nullptr, sizeof(SharedEventState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedEventState*>(p);
}

}  // namespace

NamedEvent::~NamedEvent() { Close(); }

// The source keeps a null state_, which makes its Close return at once, so the mapping and
// descriptor have one owner.
NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      owner_pid_(other.owner_pid_),
      posix_name_(std::move(other.posix_name_)),
      error_(std::exchange(other.error_, ERROR_INVALID_HANDLE)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
  if (this != &other) {
    Close();
    state_ = std::exchange(other.state_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    owner_pid_ = other.owner_pid_;
    posix_name_ = std::move(other.posix_name_);
    error_ = std::exchange(other.error_, ERROR_INVALID_HANDLE);
  }
  return *this;
}

NamedEvent NamedEvent::Create(std::u16string_view name, bool manual_reset, bool initially_signaled) {
  NamedEvent ev;
  ev.posix_name_ = detail::PosixName(Kind::Event, name);
  if (ev.posix_name_.empty()) {
    ev.error_ = ERROR_INVALID_NAME;
    return ev;
  }
  CreationLock lock;
  if ((ev.error_ = lock.error()) != 0) return ev;
  // What processes that are gone left behind goes once a process makes its first event.
  static std::once_flag swept;
  std::call_once(swept, detail::RemoveStaleObjects);
  bool existed = false;
  const detail::ObjectCalls calls{
      [](const char* n, bool create) {
        return create ? shm_open(n, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : shm_open(n, O_RDWR | O_CLOEXEC, 0);
      },
      [](int fd) { close(fd); }, [](const char* n) { shm_unlink(n); }};
  const int fd = detail::OpenOrCreate(ev.posix_name_, calls, &ev.posix_name_, &existed);
  const char* pname = ev.posix_name_.c_str();
  if (fd < 0) {
    ev.error_ = detail::ErrorFromErrno(errno);
    return ev;
  }
  ev.fd_ = fd;
  ev.owner_pid_ = getpid();
  if ((ev.error_ = detail::CheckOwner(fd)) != 0) {
    close(std::exchange(ev.fd_, -1));
    return ev;
  }
  // A new shared memory object has length 0, and touching a mapping beyond its end raises SIGBUS,
  // so it is sized before Initialise writes to it.
  if (!existed && ftruncate(fd, sizeof(SharedEventState)) != 0) {
    ev.error_ = detail::ErrorFromErrno(errno);
    close(std::exchange(ev.fd_, -1));
    shm_unlink(pname);
    return ev;
  }
  SharedEventState* s = Map(fd);
  std::uint32_t err = s ? 0 : detail::ErrorFromErrno(errno);
  // An existing event is accepted only with the right magic and struct size, so a process built
  // with another layout is refused. Its state stays as it is: manual_reset and initially_signaled
  // count only for a new one.
  if (err == 0)
    err = existed
              ? (Word(s->magic).load(std::memory_order_acquire) == kMagic && s->layout_size == sizeof(SharedEventState)
                     ? 0
                     : ERROR_INVALID_HANDLE)
              : Initialise(s, manual_reset, initially_signaled);
  if (err == 0) err = detail::HoldShared(fd);
  if (err != 0) {
    if (s) munmap(s, sizeof(SharedEventState));
    close(std::exchange(ev.fd_, -1));
    // An existing object may be in use by others, so only one made by this call loses its name on
    // failure.
    if (!existed) shm_unlink(pname);
    ev.error_ = err;
    return ev;
  }
  ev.state_ = s;
  ev.error_ = existed ? ERROR_ALREADY_EXISTS : 0;
  return ev;
}

NamedEvent NamedEvent::Open(std::u16string_view name) {
  NamedEvent ev;
  ev.posix_name_ = detail::PosixName(Kind::Event, name);
  if (ev.posix_name_.empty()) {
    ev.error_ = ERROR_INVALID_NAME;
    return ev;
  }
  CreationLock lock;
  if ((ev.error_ = lock.error()) != 0) return ev;
  ev.posix_name_ = detail::ResolveName(ev.posix_name_);
  const int fd = shm_open(ev.posix_name_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    // Another user's object under the name is not the user's event: the user has none.
    ev.error_ = detail::HeldByAnotherUser(fd, errno) ? ERROR_FILE_NOT_FOUND : detail::ErrorFromErrno(errno);
    return ev;
  }
  std::uint32_t err = detail::CheckOwner(fd) != 0 ? ERROR_FILE_NOT_FOUND : 0;
  // Must come before HoldShared, while this handle does not yet count as a holder.
  if (err == 0 && detail::NoOtherHolder(fd)) {
    // Nobody alive holds it: it no longer exists.
    shm_unlink(ev.posix_name_.c_str());
    err = ERROR_FILE_NOT_FOUND;
  }
  SharedEventState* s = err == 0 ? Map(fd) : nullptr;
  if (err == 0 && !s) err = detail::ErrorFromErrno(errno);
  if (err == 0 &&
      (Word(s->magic).load(std::memory_order_acquire) != kMagic || s->layout_size != sizeof(SharedEventState)))
    err = ERROR_INVALID_HANDLE;
  if (err == 0) err = detail::HoldShared(fd);
  if (err != 0) {
    if (s) munmap(s, sizeof(SharedEventState));
    close(fd);
    ev.error_ = err;
    return ev;
  }
  ev.fd_ = fd;
  ev.owner_pid_ = getpid();
  ev.state_ = s;
  ev.error_ = 0;
  return ev;
}

void NamedEvent::Close() {
  if (!state_) return;
  munmap(state_, sizeof(SharedEventState));
  state_ = nullptr;
  // After a fork the child has a copy of the handle but another process id; it must not remove the
  // name its parent still uses.
  if (owner_pid_ == getpid()) {
    // The last holder removes the name so nothing lingers; if the lock cannot be had the object stays and
    // the next Create replaces it anyway.
    CreationLock lock;
    if (lock.error() == 0 && detail::NoOtherHolder(fd_)) shm_unlink(posix_name_.c_str());
    close(fd_);
  } else {
    close(fd_);  // a forked copy: the lock belongs to the parent's handle
  }
  fd_ = -1;
  error_ = ERROR_INVALID_HANDLE;
}

bool NamedEvent::Set() {
  if (!state_ || !Lock(state_)) return false;
  // The signal stays until it is consumed or reset. With three threads waiting on an auto-reset
  // event, all three wake, the first to get the mutex clears it, and the other two sleep again.
  state_->signaled = 1;
  WakeWaiters(state_);
  Unlock(state_);
  return true;
}

bool NamedEvent::Reset() {
  if (!state_ || !Lock(state_)) return false;
  state_->signaled = 0;
  Unlock(state_);
  return true;
}

// Releases only threads already waiting: all of them for manual reset, one for auto-reset.
// signaled ends at 0, so a thread arriving later sees nothing, and with no waiters the pulse is
// lost.
bool NamedEvent::Pulse() {
  if (!state_ || !Lock(state_)) return false;
  SharedEventState* s = state_;
  s->signaled = 0;
  if (s->waiters > 0) {
    ++s->pulse_gen;
    // Two waiters and three quick pulses give two tickets, not three, since there is nobody for
    // the third to release.
    if (!s->manual_reset && s->pulse_tickets < s->waiters) {
      ++s->pulse_tickets;
      s->ticket_gen = s->pulse_gen;
    }
    WakeWaiters(s);
  }
  Unlock(s);
  return true;
}

std::uint32_t NamedEvent::Wait(std::uint32_t timeout_ms) { return WaitOrCancel(timeout_ms, nullptr); }

std::uint32_t NamedEvent::Wait(std::uint32_t timeout_ms, const std::atomic<bool>& cancel) {
  return WaitOrCancel(timeout_ms, &cancel);
}

// Changes no event state and takes no lock: sleepers wake, find nothing new and look at their
// cancel flag. The flag must therefore be set before this call, or a waiter may go back to sleep.
void NamedEvent::Nudge() {
  if (state_) WakeWaiters(state_);
}

std::uint32_t NamedEvent::WaitOrCancel(std::uint32_t timeout_ms, const std::atomic<bool>* cancel) {
  SharedEventState* s = state_;
  if (!s || !Lock(s)) return WAIT_FAILED;
  if (s->signaled) {
    if (!s->manual_reset) s->signaled = 0;
    Unlock(s);
    return WAIT_OBJECT_0;
  }
  // A pure test leaves before it is counted as a waiter, so a pulse cannot be spent on it.
  if (timeout_ms == 0) {
    Unlock(s);
    return WAIT_TIMEOUT;
  }
  const std::uint64_t start = NowMs();
  // Taken under the same lock as the count. A thread arriving at generation 4 is released by the
  // pulse that makes it 5; one arriving after that pulse records 5 and is not.
  const std::uint64_t my_gen = s->pulse_gen;
  ++s->waiters;
  std::uint32_t result = WAIT_TIMEOUT;
  for (;;) {
    // Read before the cancel check and before unlocking. A Set, Pulse or Nudge that slips in
    // before the sleep changes the word, so FutexWait returns at once.
    const std::uint32_t seq = Word(s->wake_seq).load(std::memory_order_acquire);
    if (cancel && cancel->load(std::memory_order_acquire)) {
      result = kWaitCancelled;
      break;
    }
    timespec rel{};
    const timespec* timeout = nullptr;
    if (timeout_ms != INFINITE) {
      const std::uint64_t elapsed = NowMs() - start;
      const std::uint64_t left = elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
      // 1500 ms left becomes 1 second and 500000000 nanoseconds.
      rel.tv_sec = static_cast<time_t>(left / 1000);
      rel.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
      timeout = &rel;
    }
    Unlock(s);
    // With no time left the sleep is skipped, but the state is still checked once more below.
    if (!timeout || timeout->tv_sec > 0 || timeout->tv_nsec > 0) FutexWait(&s->wake_seq, seq, timeout);
    if (!Lock(s)) return WAIT_FAILED;
    if (s->signaled) {
      if (!s->manual_reset) s->signaled = 0;
      result = WAIT_OBJECT_0;
      break;
    }
    // Any pulse since arrival releases a manual-reset waiter, even though signaled is already back
    // at 0.
    if (s->manual_reset && s->pulse_gen != my_gen) {
      result = WAIT_OBJECT_0;
      break;
    }
    // The generation test keeps a late arrival from taking a ticket owed to a thread that was
    // waiting at the pulse.
    if (!s->manual_reset && s->pulse_tickets > 0 && s->ticket_gen > my_gen) {
      --s->pulse_tickets;
      result = WAIT_OBJECT_0;
      break;
    }
    // Comes after the release checks, so a signal arriving right at the deadline wins over the
    // time-out.
    if (timeout_ms != INFINITE && NowMs() - start >= timeout_ms) break;
  }
  if (s->waiters > 0) --s->waiters;
  // A waiter owed a ticket may leave through a Set instead: waiters drops to 0 and the ticket goes
  // with it. Kept, it would let a later pulse release two threads.
  if (s->pulse_tickets > s->waiters) s->pulse_tickets = s->waiters;
  Unlock(s);
  return result;
}

// A momentary count, which may have changed by the time the caller reads it; 0 also stands for an
// event that is closed or cannot be locked.
std::uint32_t EventTestHooks::Waiters(const NamedEvent& event) {
  if (!event.state_ || !Lock(event.state_)) return 0;
  const std::uint32_t n = event.state_->waiters;
  Unlock(event.state_);
  return n;
}

// Returns with the shared mutex held. Other calls that lock it block until the holding thread
// ends, and the next one then goes through the EOWNERDEAD path in Lock.
void EventTestHooks::LockAndKeep(NamedEvent& event) {
  if (event.state_) Lock(event.state_);
}

}  // namespace plat::ipc
