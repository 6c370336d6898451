#pragma once
// The place a seek asked for, answered as the position until the decode thread has moved there: between
// the request and the writer's flush, the decoded and the written times belong to different places, and
// the sum of them reads as the old place, as 0 or below.
#include <atomic>
#include <cstdint>
#include <optional>

namespace orv {

class PendingSeek {
 public:
  // Before the request is handed to the thread, so that a reader never sees the request without it.
  void Ask(std::int32_t target) { target_.store(target, std::memory_order_release); }
  // After the thread has moved (or failed to): a later request, already asked, stays shown.
  void Done(std::int32_t target) {
    std::int32_t expected = target;
    target_.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
  }
  void Clear() { target_.store(-1, std::memory_order_release); }
  std::optional<std::int32_t> Shown() const {
    const std::int32_t target = target_.load(std::memory_order_acquire);
    return target >= 0 ? std::optional<std::int32_t>(target) : std::nullopt;
  }

 private:
  std::atomic<std::int32_t> target_{-1};
};

}  // namespace orv
