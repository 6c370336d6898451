#pragma once
// Helpers shared by the sync tests. Waits are bounded generously: a condition that should come true
// gets ten seconds, so a slow or loaded machine never makes a test fail.
#include <chrono>

#include "platform/sync/sync.h"

namespace sync_test {

inline constexpr uint32_t kGenerousMs = 10000;

template <typename Predicate>
bool Eventually(Predicate predicate) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > end) return false;
    plat::sync::Sleep(1);
  }
  return true;
}

// True once `count` waits are blocked on the object, so a signal sent afterwards reaches them.
inline bool WaitersBlocked(const plat::sync::Waitable& object, size_t count) {
  return Eventually([&] { return object.WaiterCount() == count; });
}

}  // namespace sync_test
