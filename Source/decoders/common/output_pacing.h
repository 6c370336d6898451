#pragma once
// How a decode thread waits for the output writer. A sound device drains in real time, so the thread
// polls it at a fixed interval; a writer that takes data as fast as it comes (a WAV file, a deep buffer)
// must not be held to that interval, or writing a file would take as long as the polls add up to.
#include <cstdint>

#include "platform/sync/thread.h"
#include "platform/sync/waitable.h"
#include "pluginapi/records.h"

namespace orv {

// Waits in steps of `pollMs` until the writer can take `bytes`. False once `stopped()` is true; a
// stop request on the thread ends a step at once.
template <class Stopped>
bool WaitForWriterRoom(OutModule& writer, std::int32_t bytes, plat::sync::StopToken& token, std::uint32_t pollMs,
                       Stopped stopped) {
  while (!stopped()) {
    if (writer.canWrite() >= bytes) return true;
    plat::sync::WaitForSingleObject(token.StopEvent(), pollMs);
  }
  return false;
}

// The pause after a write: skipped when the writer already has room for another `nextBytes`.
inline void PauseAfterWrite(OutModule& writer, std::int32_t nextBytes, plat::sync::StopToken& token,
                            std::uint32_t pollMs) {
  if (writer.canWrite() >= nextBytes) return;
  plat::sync::WaitForSingleObject(token.StopEvent(), pollMs);
}

}  // namespace orv
