/*
 * Blocks of whole pages with a header in front, whose recorded total is what the release later
 * works from. AllocLargeBuffer only adds a memory check before VirtualBufferAlloc, so
 * VirtualBufferFree serves both.
 */
#include "core/virtual_buffer.h"

#include <limits>
#include <new>

#include "platform/memory/memory.h"

namespace orv {

void* VirtualBufferAlloc(size_t size) {
  // The upper bound keeps the sum below from wrapping and the signed total positive, which
  // VirtualBufferFree insists on.
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int64_t>::max()) - sizeof(VirtualBufferHeader))
    return nullptr;
  const size_t total = size + sizeof(VirtualBufferHeader);
  void* base = plat::memory::ReserveAddressSpace(total);
  if (!base) return nullptr;
  if (!plat::memory::CommitPages(base, total)) {
    plat::memory::ReleaseAddressSpace(base, total);
    return nullptr;
  }
  auto* header = new (base) VirtualBufferHeader{static_cast<int64_t>(total), kVirtualBufferMarker, 0};
  return header + 1;
}

void VirtualBufferFree(void* buffer) {
  if (!buffer) return;
  auto* header = static_cast<VirtualBufferHeader*>(buffer) - 1;
  if (header->totalSize <= 0 || header->marker != kVirtualBufferMarker) return;
  const size_t total = static_cast<size_t>(header->totalSize);
  void* base = header;
  plat::memory::DecommitPages(base, total);
  plat::memory::ReleaseAddressSpace(base, total);
}

void* AllocLargeBuffer(size_t size) {
  plat::memory::MemoryStatus status;
  if (!plat::memory::GlobalMemoryStatus(&status)) return nullptr;
  constexpr uint64_t kReserve = 512 * 1024;
  constexpr size_t kSmallLarge = 2 * 1024 * 1024;
  // For 1 MB this gives 1.5 MB + 512 KB = 2 MB, and exactly 2 MB free is still refused.
  const uint64_t needed = static_cast<uint64_t>(size) * 3 / 2 + kReserve;
  if (status.availPhys <= needed) return nullptr;
  if (size < kSmallLarge && status.availVirtual <= needed) return nullptr;
  return VirtualBufferAlloc(size);
}

}  // namespace orv
