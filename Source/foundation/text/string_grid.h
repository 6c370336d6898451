#pragma once
// A table of fixed-width text rows in one zeroed allocation: `rows` row pointers followed by the rows,
// each cols + 1 UTF-16 units (room for a terminator). Freed with one std::free.
#include <cstdint>

namespace orv {

// Null when memory is short, cols is negative or the size does not fit. For rows < 1 an empty block
// (no row pointers) is returned, still to be freed.
char16_t** AllocStringGrid(int32_t rows, int32_t cols);

}  // namespace orv
