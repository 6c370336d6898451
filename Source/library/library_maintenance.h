#pragma once
// The rules of the library's memory tuning: how much heap the engine may use for the memory that is
// free, what that tells the owner, and the page cache that fits the limit.
#include <cstdint>
#include <optional>

namespace orv {

struct HeapBounds {
  int64_t minimum = 0;
  int64_t maximum = 0;
  int64_t headroom = 0;  // memory to leave free beside the engine's
};

// The maximum, lowered until the headroom stays free of physical and of virtual memory (each counted
// with what the engine already uses); never below the minimum.
int64_t HeapLimitFor(const HeapBounds& bounds, uint64_t freePhysical, uint64_t freeVirtual, int64_t used);

// The owner's memory level beyond 0 for a limit and the engine's use: 2 over the limit, 1 close to a
// minimum limit, -1 well inside the maximum; none otherwise.
std::optional<int32_t> MemoryLevelFor(const HeapBounds& bounds, int64_t limit, int64_t used);

// The engine's cache in 2048-byte pages for a limit, 128 to 1000.
int32_t CachePagesFor(int64_t limit);

}  // namespace orv
