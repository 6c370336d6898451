#pragma once
// Bounds of PlayerCore::FetchToFile. The fetch runs on the user-interface thread, so it gives up on a
// reader that stays silent or trickles, and on a document larger than any playlist it expects.
#include <cstdint>

namespace orv {

struct FetchLimits {
  std::uint32_t quietMs = 20000;      // no state change and no data for this long: failed
  std::uint32_t totalMs = 60000;      // the whole fetch
  std::uint64_t maxBytes = 4u << 20;  // a longer document is refused
};

const FetchLimits& CurrentFetchLimits();
// Tests: other limits; null restores the defaults.
void SetFetchLimitsForTest(const FetchLimits* limits);

}  // namespace orv
