/*
 * Lays a table of row pointers and its text rows into one zeroed block, checking each size step
 * for overflow before it allocates.
 */
#include "foundation/text/string_grid.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace orv {

char16_t** AllocStringGrid(int32_t rows, int32_t cols) {
  if (cols < 0) return nullptr;
  if (rows < 1) return static_cast<char16_t**>(std::calloc(1, sizeof(char16_t*)));
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  const size_t n = static_cast<size_t>(rows);
  const size_t rowUnits = static_cast<size_t>(cols) + 1;
  if (rowUnits > kMax / sizeof(char16_t) / n) return nullptr;
  // For 2 rows of 3 columns with 8-byte pointers: rowUnits is 4, rowBytes 8 and tableBytes 16, so
  // 32 bytes in all, with the rows at offsets 16 and 24.
  const size_t rowBytes = rowUnits * sizeof(char16_t);
  const size_t tableBytes = n * sizeof(char16_t*);
  if (n * rowBytes > kMax - tableBytes) return nullptr;
  void* block = std::calloc(1, tableBytes + n * rowBytes);
  if (!block) return nullptr;
  auto** table = static_cast<char16_t**>(block);
  auto* text = reinterpret_cast<char16_t*>(static_cast<char*>(block) + tableBytes);
  for (size_t i = 0; i < n; ++i) table[i] = text + i * rowUnits;
  return table;
}

}  // namespace orv
