// links: metadata
// The ASF header walks (the full tag reader and the light header walk) over fuzzed bytes.
#include <cstddef>
#include <cstdint>

#include "../support/memory_reader.h"
#include "metadata/asf_reader.h"
#include "metadata/tag_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryReader reader(std::vector<std::uint8_t>(data, data + size));
  orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
  orv::ReadAsfTags(reader.get(), u"/fuzz.wma", item);
  item->Release();
  char16_t title[orv::kAsfHeaderTextChars], author[orv::kAsfHeaderTextChars];
  std::int32_t isProtected = 0, length = 0, bitRate = 0;
  orv::ReadAsfHeader(reader.get(), u"/fuzz.wma", title, author, &isProtected, &length, &bitRate);
  return 0;
}
