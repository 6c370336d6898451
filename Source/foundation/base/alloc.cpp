#include "foundation/base/alloc.h"

#include <cstdlib>

namespace orv {

void* AllocLarge(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (void* block = std::malloc(bytes)) return block;
  if (void* block = std::malloc(bytes)) return block;
  // The handheld asked its shell to close other applications before the last try; here nothing can be
  // asked, so memory another process gives back in the meantime is all this try can win.
  return std::malloc(bytes);
}

}  // namespace orv
