// Reserved-then-committed address space and the memory status.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory/memory.h"

namespace platform_memory_virtual_test {

namespace {

using namespace plat::memory;

TEST(MemoryVirtual, ReserveCommitUseDecommitRelease) {
  // 3 * 4096 + 100 is 12388 bytes, so with 4096-byte pages the last byte, at 12387, sits 99 bytes
  // into a fourth page. A commit that rounded the size down would leave it unusable.
  constexpr size_t kSize = 3 * 4096 + 100;
  void* p = ReserveAddressSpace(kSize);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
  ASSERT_TRUE(CommitPages(p, kSize));
  auto* bytes = static_cast<unsigned char*>(p);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[kSize - 1], 0);
  std::memset(bytes, 0xAB, kSize);
  ASSERT_TRUE(DecommitPages(p, kSize));
  // Committed again, the pages come back empty: decommitting gave their memory away.
  ASSERT_TRUE(CommitPages(p, kSize));
  // This byte held 0xAB before the decommit, so a zero shows that the partly used last page was
  // given up too.
  EXPECT_EQ(bytes[kSize - 1], 0);
  EXPECT_TRUE(ReleaseAddressSpace(p, kSize));
}

TEST(MemoryVirtual, ZeroSizeIsRefused) { EXPECT_EQ(ReserveAddressSpace(0), nullptr); }

TEST(MemoryStatusTest, SystemFiguresAreConsistentAndTheDoubleReplacesThem) {
  MemoryStatus s;
  ASSERT_TRUE(GlobalMemoryStatus(&s));
  EXPECT_GT(s.totalPhys, 0u);
  EXPECT_GT(s.availPhys, 0u);
  EXPECT_LE(s.availPhys, s.totalPhys);
  EXPECT_GT(s.availVirtual, 0u);
  EXPECT_LE(s.availVirtual, s.totalVirtual);

  MemoryStatus fake{100, 7, 200, 9};
  SetMemoryStatusForTest(&fake);
  MemoryStatus got;
  ASSERT_TRUE(GlobalMemoryStatus(&got));
  EXPECT_EQ(got.availPhys, 7u);
  EXPECT_EQ(got.availVirtual, 9u);
  // Null takes the double out again; left in place, it would go on answering for later tests in
  // this process.
  SetMemoryStatusForTest(nullptr);
  ASSERT_TRUE(GlobalMemoryStatus(&got));
  EXPECT_GT(got.totalPhys, 100u);
}

}  // namespace

}  // namespace platform_memory_virtual_test
