// Large buffers in address space of their own, and the memory check before them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/virtual_buffer.h"
#include "platform/memory/memory.h"

namespace core_virtual_buffer_test {

namespace {

using namespace orv;
namespace mem = plat::memory;

TEST(VirtualBuffer, BlockIsZeroedWritableAndCarriesItsHeader) {
  constexpr size_t kSize = (1u << 20) + 123;
  auto* p = static_cast<unsigned char*>(VirtualBufferAlloc(kSize));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  const auto* header = reinterpret_cast<const VirtualBufferHeader*>(p) - 1;
  EXPECT_EQ(header->totalSize, static_cast<int64_t>(kSize + 16));
  EXPECT_EQ(header->marker, kVirtualBufferMarker);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[kSize - 1], 0);
  std::memset(p, 0x5A, kSize);
  VirtualBufferFree(p);
}

TEST(VirtualBuffer, FreeIgnoresNullAndForeignBlocks) {
  VirtualBufferFree(nullptr);
  // Heap memory whose "header" has no size or no marker is left alone (no unmap of heap pages).
  std::vector<VirtualBufferHeader> fake(2, VirtualBufferHeader{0, kVirtualBufferMarker, 0});
  VirtualBufferFree(&fake[1]);
  fake[0] = VirtualBufferHeader{4096, 7, 0};
  VirtualBufferFree(&fake[1]);
  fake[0] = VirtualBufferHeader{-4096, kVirtualBufferMarker, 0};
  VirtualBufferFree(&fake[1]);
  EXPECT_EQ(fake[0].marker, kVirtualBufferMarker);
  EXPECT_EQ(VirtualBufferAlloc(0), nullptr);
}

class AllocLargeBufferTest : public ::testing::Test {
 protected:
  void TearDown() override { mem::SetMemoryStatusForTest(nullptr); }
  void SetFree(uint64_t phys, uint64_t virt) {
    mem::MemoryStatus s{uint64_t{8} << 30, phys, uint64_t{1} << 40, virt};
    mem::SetMemoryStatusForTest(&s);
  }
};

TEST_F(AllocLargeBufferTest, RefusesUnlessFreeMemoryExceedsOneAndAHalfTimesPlusHalfAMegabyte) {
  constexpr size_t kMB = 1u << 20;
  struct Case {
    size_t size;
    uint64_t phys, virt;
    bool granted;
  } cases[] = {
      {4 * kMB, 6 * kMB + 512 * 1024, uint64_t{1} << 40, false},     // exactly the figure: refused
      {4 * kMB, 6 * kMB + 512 * 1024 + 1, uint64_t{1} << 40, true},  // just above it
      {4 * kMB, uint64_t{1} << 32, 1 * kMB, true},                   // 2 MB and more: address space not asked
      {1 * kMB, uint64_t{1} << 32, 2 * kMB, false},                  // under 2 MB: address space must fit too
      {1 * kMB, uint64_t{1} << 32, 2 * kMB + 1, true},
  };
  for (const Case& c : cases) {
    SetFree(c.phys, c.virt);
    void* p = AllocLargeBuffer(c.size);
    EXPECT_EQ(p != nullptr, c.granted) << c.size << " " << c.phys << " " << c.virt;
    VirtualBufferFree(p);
  }
}

}  // namespace

}  // namespace core_virtual_buffer_test
