#pragma once
// Objects a thread can block on, and the waits over them.
//
// A wait registers itself with every object it waits on. When an object becomes signalled it hands
// the signal straight to the registered waits, in the order they registered; a wait takes at most one
// signal, from whichever object reaches it first. Because the signal is handed over rather than left
// lying around, a pulse reaches exactly the waits registered at that moment, and an object that is
// consumed by a wait (an auto-reset event) is consumed by one wait only.
//
// Adding a kind of waitable object:
//   class MyQueue : public plat::sync::Waitable {
//    public:
//     void Put(Item item) {
//       std::lock_guard lock(WaitableMutex());
//       items_.push_back(item);
//       WakeWaitersLocked();                  // hand the new state to current waits
//     }
//    protected:
//     bool IsSignalledLocked(uint64_t arg) const override { return !items_.empty(); }
//     void OnAcquiredLocked(uint64_t arg) override { /* consume, if this kind is consumed */ }
//   };
// - Every state change that may satisfy a wait happens under WaitableMutex() and is followed by
//   WakeWaitersLocked() before the mutex is released. Changes that only unsignal need no wake.
// - IsSignalledLocked and OnAcquiredLocked run under that mutex; they must not block or take other
//   waitable mutexes.
// - `arg` is the value the waiter put in its WaitItem (0 for the plain waits). A kind whose readiness
//   depends on what the waiter asks for (a message queue woken only by some kinds of input) reads it
//   from there; WakeWaitersLocked asks each registered wait separately.
// - State that changes outside the process (a named event of another process) is brought in by a
//   watcher thread that updates the object as above.
// An object must outlive every wait on it; share ownership (std::shared_ptr) when another thread may
// drop it while a wait is in progress.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace plat::sync {

inline constexpr uint32_t INFINITE = 0xFFFFFFFF;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
inline constexpr size_t MAXIMUM_WAIT_OBJECTS = 64;

class Waitable;

struct WaitItem {
  Waitable* object = nullptr;
  uint64_t arg = 0;
};

namespace detail {
struct Waiter;
struct Registration {
  Waiter* waiter = nullptr;
  uint32_t index = 0;
  uint64_t arg = 0;
  Registration* prev = nullptr;
  Registration* next = nullptr;
  bool linked = false;
};
}  // namespace detail

class Waitable {
 public:
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;
  virtual ~Waitable();

  // Number of waits registered right now (diagnostics, and for tests that must know a thread is
  // already blocked before they signal).
  size_t WaiterCount() const;

 protected:
  Waitable() = default;

  // Whether a wait with this `arg` would be satisfied now.
  virtual bool IsSignalledLocked(uint64_t arg) const = 0;
  // A wait was satisfied by this object; consume the signal if this kind is consumed.
  virtual void OnAcquiredLocked(uint64_t /*arg*/) {}

  // Offers the current state to every registered wait, oldest first. Call under WaitableMutex().
  void WakeWaitersLocked();

  std::mutex& WaitableMutex() const { return mutex_; }

 private:
  friend uint32_t WaitAny(std::span<const WaitItem> items, uint32_t timeoutMs);

  mutable std::mutex mutex_;
  detail::Registration* head_ = nullptr;
  detail::Registration* tail_ = nullptr;
  size_t waiters_ = 0;
};

// Waits until any item is signalled or the time-out (ms, INFINITE for none) passes. When several are
// signalled at the start, the first in array order wins; only the winning object is consumed.
// Returns WAIT_OBJECT_0 + index, WAIT_TIMEOUT, or WAIT_FAILED (last error ERROR_INVALID_PARAMETER for
// an empty list, ERROR_INVALID_HANDLE for a null object). The building block of the waits below and
// of waits that add an object of their own (the message wait adds the thread's queue).
uint32_t WaitAny(std::span<const WaitItem> items, uint32_t timeoutMs);

uint32_t WaitForSingleObject(Waitable& object, uint32_t timeoutMs);

// Wait-any over at most MAXIMUM_WAIT_OBJECTS objects (more fail with ERROR_INVALID_PARAMETER).
uint32_t WaitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeoutMs);

}  // namespace plat::sync
