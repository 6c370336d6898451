#include "foundation/base/alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace foundation_base_alloc_test {

namespace {

TEST(AllocLarge, ServesOrFailsCleanly) {
  void* block = orv::AllocLarge(0);
  ASSERT_NE(block, nullptr);
  std::free(block);
  block = orv::AllocLarge(1 << 20);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0, 1 << 20);
  std::free(block);
  // Far beyond any address space: null after the retries, never a crash.
  EXPECT_EQ(orv::AllocLarge(size_t{1} << 62), nullptr);
}

}  // namespace

}  // namespace foundation_base_alloc_test
