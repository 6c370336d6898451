// links: metadata
// The MP4 atom walk over fuzzed bytes.
#include <cstddef>
#include <cstdint>

#include "../support/memory_reader.h"
#include "metadata/tag_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryReader reader(std::vector<std::uint8_t>(data, data + size));
  orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
  orv::ReadMp4Tags(reader.get(), u"/fuzz.m4a", item);
  item->Release();
  return 0;
}
