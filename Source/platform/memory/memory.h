#pragma once
// Virtual memory and the memory status: address space reserved without access and committed in a
// second step, as large buffers need, and how much physical memory and address space is free.
#include <cstddef>
#include <cstdint>

namespace plat::memory {

// Reserves size bytes of address space that cannot be touched yet. Null (with the last error) on
// failure. The block is page-aligned.
void* ReserveAddressSpace(size_t size);
// Makes [address, address + size) of a reservation readable and writable. The first touch of each
// page takes physical memory; false (with the last error) when the system refuses.
bool CommitPages(void* address, size_t size);
// Gives the pages' memory back and makes them inaccessible again; the reservation stays.
bool DecommitPages(void* address, size_t size);
// Gives a whole reservation back; size is the size it was reserved with.
bool ReleaseAddressSpace(void* address, size_t size);

struct MemoryStatus {
  uint64_t totalPhys = 0;
  uint64_t availPhys = 0;     // what can be had without swapping (MemAvailable)
  uint64_t totalVirtual = 0;  // address space this process may use
  uint64_t availVirtual = 0;
};

// Fills the status; false when the system cannot tell (the status is then left as it was).
bool GlobalMemoryStatus(MemoryStatus* status);

// Tests: a fixed status that GlobalMemoryStatus reports instead of the system's; null restores the
// system's.
void SetMemoryStatusForTest(const MemoryStatus* status);

}  // namespace plat::memory
