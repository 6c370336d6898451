#pragma once
// Large buffers (1 MB and more: the file reader's ring, the output writer's blocks) live in address
// space of their own rather than on the heap, so that a long session does not fragment the heap, and
// are refused up front when physical memory is short, so that a caller can fall back to a smaller
// size instead of driving the system into swapping.
#include <cstddef>
#include <cstdint>

namespace orv {

// Precedes every block VirtualBufferAlloc hands out. The reservation begins at the header, so the
// header's own address is the reservation base.
struct VirtualBufferHeader {
  int64_t totalSize;  // bytes reserved, header included
  uint32_t marker;    // kVirtualBufferMarker
  uint32_t spare;
};
static_assert(sizeof(VirtualBufferHeader) == 16);
inline constexpr uint32_t kVirtualBufferMarker = 1;

// Reserves size + 16 bytes, commits them read-write, writes the header and returns the address after
// it (16-byte aligned, zero-filled). Null for size 0 or when the system refuses.
void* VirtualBufferAlloc(size_t size);
// Gives a VirtualBufferAlloc block back. Does nothing for null, or when the header does not carry a
// positive size and the marker.
void VirtualBufferFree(void* buffer);

// The line from which ring buffers and the like come from VirtualBufferAlloc rather than the heap.
inline constexpr size_t kLargeBufferThreshold = 1u << 20;

// VirtualBufferAlloc after a look at the memory status: null when free physical memory is not above
// size x 3 / 2 + 512 KB, or when a block under 2 MB would not fit that figure in the free address
// space either. Freed with VirtualBufferFree.
void* AllocLargeBuffer(size_t size);

}  // namespace orv
