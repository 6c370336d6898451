// links: decoders metadata
// The WAVE decoder's file information and tag reading (RIFF/WAVE chunks, LIST/INFO, the AU header)
// over fuzzed bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../support/memory_reader.h"
#include "decoders/wave/wave_decoder.h"
#include "metadata/media_item.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryReader reader(std::vector<std::uint8_t>(data, data + size));
  orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
  orv::WaveReadMetadata(reader.get(), u"/fuzz.wav", item);
  item->Release();
  std::int32_t length = -1;
  orv::WaveGetFileInfo(reader.get(), u"/fuzz.wav", nullptr, &length);
  return 0;
}
