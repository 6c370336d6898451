#pragma once
// Large buffers (the file reader's ring, the output writer's blocks) in reserved-and-committed
// virtual memory, so that freeing them gives the pages back at once.
#include <cstddef>

namespace orv {

// size bytes, zero-filled, after a 16-byte header (total size, marker 1, reservation base, spare);
// null when the memory cannot be committed.
void* VirtualBufferAlloc(size_t size);
// Nothing for null or for a block whose header is not one of ours.
void VirtualBufferFree(void* buffer);

}  // namespace orv
