// links: metadata
// APE tags at the end of a file of fuzzed bytes.
#include <cstddef>
#include <cstdint>

#include "../support/memory_reader.h"
#include "metadata/tag_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryReader reader(std::vector<std::uint8_t>(data, data + size));
  orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
  orv::ReadApeTag(reader.get(), u"/fuzz.mp3", item);
  item->Release();
  return 0;
}
