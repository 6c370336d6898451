#pragma once
// Virtual memory in the device's two steps: reserve address space, then commit pages to it.
#include <cstddef>

namespace plat::memory {

// Address space without access; null on failure.
void* VirtualReserve(size_t bytes);
// Makes reserved pages readable and writable (zero-filled on first commit).
bool VirtualCommit(void* address, size_t bytes);
// Gives the pages back; the address space stays reserved.
bool VirtualDecommit(void* address, size_t bytes);
// Releases a whole reservation made by VirtualReserve with the same size.
bool VirtualRelease(void* address, size_t bytes);

}  // namespace plat::memory
