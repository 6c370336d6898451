#include "core/virtual_buffer.h"

#include <cstdint>

#include "platform/memory/virtual.h"

namespace orv {

namespace {
struct Header {
  int32_t total;
  int32_t marker;
  void* base;
};
static_assert(sizeof(Header) == 16);
}  // namespace

void* VirtualBufferAlloc(size_t size) {
  if (size > INT32_MAX - sizeof(Header)) return nullptr;
  size_t total = size + sizeof(Header);
  void* base = plat::memory::VirtualReserve(total);
  if (!base) return nullptr;
  if (!plat::memory::VirtualCommit(base, total)) {
    plat::memory::VirtualRelease(base, total);
    return nullptr;
  }
  auto* header = static_cast<Header*>(base);
  header->total = static_cast<int32_t>(total);
  header->marker = 1;
  header->base = base;
  return header + 1;
}

void VirtualBufferFree(void* buffer) {
  if (!buffer) return;
  Header* header = static_cast<Header*>(buffer) - 1;
  if (header->total <= 0 || header->marker != 1) return;
  void* base = header->base;
  size_t total = static_cast<size_t>(header->total);
  plat::memory::VirtualDecommit(base, total);
  plat::memory::VirtualRelease(base, total);
}

}  // namespace orv
