#pragma once
// Large buffers (whole files, their converted text): malloc, and when memory is short try again twice
// before giving up. Freed with std::free.
#include <cstddef>

namespace orv {

// Null when memory stays short; a size of 0 gets a 1-byte block.
void* AllocLarge(size_t bytes);

}  // namespace orv
