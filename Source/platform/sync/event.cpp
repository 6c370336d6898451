#include "platform/sync/event.h"

#include <new>

#include "platform/base/errors.h"

namespace plat::sync {

Event::Event(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}

void Event::Set() {
  std::lock_guard lock(WaitableMutex());
  signalled_ = true;
  WakeWaitersLocked();
}

void Event::Reset() {
  std::lock_guard lock(WaitableMutex());
  signalled_ = false;
}

void Event::Pulse() {
  // Signalled only for the hand-over to the waits registered now; an auto-reset event is consumed by
  // the first of them, a manual-reset one reaches them all.
  std::lock_guard lock(WaitableMutex());
  signalled_ = true;
  WakeWaitersLocked();
  signalled_ = false;
}

bool Event::IsSignalled() const {
  std::lock_guard lock(WaitableMutex());
  return signalled_;
}

bool Event::IsSignalledLocked(uint64_t) const { return signalled_; }

void Event::OnAcquiredLocked(uint64_t) {
  if (!manualReset_) signalled_ = false;
}

std::shared_ptr<Event> CreateEvent(bool manualReset, bool initialState) {
  auto event = std::shared_ptr<Event>(new (std::nothrow) Event(manualReset, initialState));
  if (!event) plat::SetLastError(plat::ERROR_NOT_ENOUGH_MEMORY);
  return event;
}

}  // namespace plat::sync
