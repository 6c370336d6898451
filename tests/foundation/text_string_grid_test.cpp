#include "foundation/text/string_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace foundation_text_string_grid_test {

namespace {

TEST(AllocStringGrid, RowsFollowTheTableAndAreZeroed) {
  constexpr int32_t kRows = 3;
  constexpr int32_t kCols = 4;
  char16_t** grid = orv::AllocStringGrid(kRows, kCols);
  ASSERT_NE(grid, nullptr);
  auto* firstRow = reinterpret_cast<char16_t*>(grid + kRows);
  for (int32_t r = 0; r < kRows; ++r) {
    EXPECT_EQ(grid[r], firstRow + r * (kCols + 1));
    for (int32_t c = 0; c <= kCols; ++c) EXPECT_EQ(grid[r][c], 0);
  }
  // Every row holds cols units and a terminator; filling the last one completely stays inside the block
  // (the address sanitizer checks).
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < kCols; ++c) grid[r][c] = u'x';
  }
  EXPECT_EQ(grid[kRows - 1][kCols], 0);
  std::free(grid);
}

TEST(AllocStringGrid, EmptyAndImpossibleGrids) {
  char16_t** empty = orv::AllocStringGrid(0, 10);
  EXPECT_NE(empty, nullptr);
  std::free(empty);
  char16_t** negative = orv::AllocStringGrid(-5, 10);
  EXPECT_NE(negative, nullptr);
  std::free(negative);

  char16_t** zeroWidth = orv::AllocStringGrid(2, 0);
  ASSERT_NE(zeroWidth, nullptr);
  EXPECT_EQ(zeroWidth[1], zeroWidth[0] + 1);
  std::free(zeroWidth);

  EXPECT_EQ(orv::AllocStringGrid(2, -1), nullptr);
  // About 2^63 bytes: memory is short, never a crash.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(orv::AllocStringGrid(kMax, kMax), nullptr);
}

}  // namespace

}  // namespace foundation_text_string_grid_test
