#pragma once
// The byte sources the image loaders decode from: a file, a block of memory, a stream. Each serves the
// platform decoding request (get-data and seek callbacks with a caller value) and the BMP reader
// (DibSourceCallbacks, whose Open answers the descriptor or stream itself).
#include <cstdint>

#include "metadata/stream.h"
#include "skin/dib.h"

namespace orv {

// A block of memory being read. Seeks stay inside the block.
struct MemoryImageSource {
  const uint8_t* base = nullptr;
  uint32_t position = 0;
  uint32_t size = 0;
};

const DibSourceCallbacks& MemoryDibSource();  // Open(MemoryImageSource*)
const DibSourceCallbacks& StreamDibSource();  // Open(Stream*)

// Get-data: copies up to `count` bytes, answers how many (0 at the end).
uint32_t MemoryGetData(void* buffer, uint32_t count, void* source);
// Moves to offset from the start (0), the position (1) or the end (2), kept within 0..size.
uint32_t MemorySeekTo(MemoryImageSource& source, int64_t offset, uint32_t origin);

}  // namespace orv
