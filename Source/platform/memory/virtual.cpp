#include "platform/memory/virtual.h"

#include <sys/mman.h>

namespace plat::memory {

void* VirtualReserve(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool VirtualCommit(void* address, size_t bytes) {
  return address && mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

bool VirtualDecommit(void* address, size_t bytes) {
  if (!address) return false;
  // Fresh anonymous pages in place of the old ones: their memory goes back to the system.
  void* p = mmap(address, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  return p != MAP_FAILED;
}

bool VirtualRelease(void* address, size_t bytes) { return address && munmap(address, bytes) == 0; }

}  // namespace plat::memory
