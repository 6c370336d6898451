#pragma once
// Dispatches the thread's window messages until a condition holds, as a main window's loop would.
#include <cstdint>
#include <functional>

#include "platform/sync/thread.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"

namespace orv::testing {

// False when the condition still fails after limitMs.
inline bool PumpMessagesUntil(const std::function<bool()>& done, uint32_t limitMs) {
  const uint32_t start = plat::time::GetTickCount();
  while (!done()) {
    if (plat::time::GetTickCount() - start > limitMs) return false;
    plat::ui::MSG msg;
    while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) plat::ui::DispatchMessage(&msg);
    plat::sync::Sleep(1);
  }
  return true;
}

}  // namespace orv::testing
