#include "platform/sync/waitable.h"

#include <chrono>
#include <condition_variable>
#include <vector>

#include "platform/base/errors.h"

namespace plat::sync {

namespace detail {

// One blocked call. `outcome` is written once: by the object that hands it a signal, or by the
// waiter itself when it gives up. Lock order: object mutex, then waiter mutex.
struct Waiter {
  static constexpr int64_t kPending = -1;
  static constexpr int64_t kTimedOut = -2;

  std::mutex mutex;
  std::condition_variable wake;
  int64_t outcome = kPending;

  bool Claim(uint32_t index) {
    std::lock_guard lock(mutex);
    if (outcome != kPending) return false;
    outcome = index;
    wake.notify_one();
    return true;
  }
};

}  // namespace detail

Waitable::~Waitable() = default;

size_t Waitable::WaiterCount() const {
  std::lock_guard lock(mutex_);
  return waiters_;
}

void Waitable::WakeWaitersLocked() {
  for (detail::Registration* r = head_; r != nullptr; r = r->next) {
    if (!IsSignalledLocked(r->arg)) continue;
    if (r->waiter->Claim(r->index)) OnAcquiredLocked(r->arg);
  }
}

namespace {

void Link(detail::Registration*& head, detail::Registration*& tail, size_t& count, detail::Registration& r) {
  r.prev = tail;
  r.next = nullptr;
  if (tail != nullptr)
    tail->next = &r;
  else
    head = &r;
  tail = &r;
  r.linked = true;
  ++count;
}

void Unlink(detail::Registration*& head, detail::Registration*& tail, size_t& count, detail::Registration& r) {
  if (r.prev != nullptr)
    r.prev->next = r.next;
  else
    head = r.next;
  if (r.next != nullptr)
    r.next->prev = r.prev;
  else
    tail = r.prev;
  r.prev = r.next = nullptr;
  r.linked = false;
  --count;
}

}  // namespace

uint32_t WaitAny(std::span<const WaitItem> items, uint32_t timeoutMs) {
  if (items.empty()) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  for (const WaitItem& item : items) {
    if (item.object == nullptr) {
      plat::SetLastError(plat::ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  // The deadline counts from the call, not from the end of registration.
  const auto start = std::chrono::steady_clock::now();

  detail::Waiter waiter;
  std::vector<detail::Registration> regs(items.size());

  // Check each object in order; one already signalled ends the scan (and is consumed only if no
  // earlier registration has handed this wait a signal meanwhile). Otherwise stay registered.
  for (size_t i = 0; i < items.size(); ++i) {
    Waitable& object = *items[i].object;
    std::lock_guard lock(object.mutex_);
    if (object.IsSignalledLocked(items[i].arg)) {
      if (waiter.Claim(static_cast<uint32_t>(i))) object.OnAcquiredLocked(items[i].arg);
      break;
    }
    detail::Registration& r = regs[i];
    r.waiter = &waiter;
    r.index = static_cast<uint32_t>(i);
    r.arg = items[i].arg;
    Link(object.head_, object.tail_, object.waiters_, r);
  }

  int64_t outcome;
  {
    std::unique_lock lock(waiter.mutex);
    auto done = [&] { return waiter.outcome != detail::Waiter::kPending; };
    if (timeoutMs == INFINITE) {
      waiter.wake.wait(lock, done);
    } else {
      waiter.wake.wait_until(lock, start + std::chrono::milliseconds(timeoutMs), done);
    }
    // Giving up is decided under the waiter's lock, so a signal handed over at the last moment is
    // reported rather than lost.
    if (waiter.outcome == detail::Waiter::kPending) waiter.outcome = detail::Waiter::kTimedOut;
    outcome = waiter.outcome;
  }

  for (size_t i = 0; i < items.size(); ++i) {
    if (!regs[i].linked) continue;
    Waitable& object = *items[i].object;
    std::lock_guard lock(object.mutex_);
    Unlink(object.head_, object.tail_, object.waiters_, regs[i]);
  }

  if (outcome == detail::Waiter::kTimedOut) return WAIT_TIMEOUT;
  return WAIT_OBJECT_0 + static_cast<uint32_t>(outcome);
}

uint32_t WaitForSingleObject(Waitable& object, uint32_t timeoutMs) {
  const WaitItem item{&object, 0};
  return WaitAny(std::span(&item, 1), timeoutMs);
}

uint32_t WaitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeoutMs) {
  if (objects.size() > MAXIMUM_WAIT_OBJECTS) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  WaitItem items[MAXIMUM_WAIT_OBJECTS];
  for (size_t i = 0; i < objects.size(); ++i) items[i] = {objects[i], 0};
  return WaitAny(std::span(items, objects.size()), timeoutMs);
}

}  // namespace plat::sync
