// links: platform
// Damaged ASF bytes through the media engine's open and decode, read through its import table as a
// host's reader would serve them.
#include <cstddef>
#include <cstdint>

#include "engine_memory_file.h"
#include "platform/media/media_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzmem::Serve(data, size);
  plat::media::DecodeEngineAudio(u"/fuzz.asf");
  return 0;
}
