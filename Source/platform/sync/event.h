#pragma once
// Events with manual- or auto-reset behaviour.
//
// - Set: a manual-reset event stays signalled and releases every wait until Reset; an auto-reset
//   event releases one wait (the oldest) and resets itself, or stays signalled until one comes.
// - Pulse: releases the waits blocked at that moment (all of them for manual reset, one for auto
//   reset) and leaves the event reset. With nobody waiting it does nothing; a later wait blocks.
#include <memory>

#include "platform/sync/waitable.h"

namespace plat::sync {

class Event : public Waitable {
 public:
  Event(bool manualReset, bool initialState);

  void Set();
  void Reset();
  void Pulse();

  // Current state (diagnostics; it may change right after the call).
  bool IsSignalled() const;

 protected:
  bool IsSignalledLocked(uint64_t arg) const override;
  void OnAcquiredLocked(uint64_t arg) override;

 private:
  const bool manualReset_;
  bool signalled_;
};

// Shared ownership lets one thread drop its handle while another still waits on the event.
std::shared_ptr<Event> CreateEvent(bool manualReset, bool initialState);

inline bool SetEvent(Event& event) {
  event.Set();
  return true;
}
inline bool ResetEvent(Event& event) {
  event.Reset();
  return true;
}
inline bool PulseEvent(Event& event) {
  event.Pulse();
  return true;
}

}  // namespace plat::sync
