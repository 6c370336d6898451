// links: decoders
// The MPEG audio stream analysis (leading tags, frame search, Xing/LAME header, length and bit rate)
// over a seekable file, and over a radio stream that cannot seek, does not know its length and delivers
// its bytes in small pieces.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../support/memory_reader.h"
#include "decoders/mp3/mp3_info.h"

namespace {

void Drive(const std::uint8_t* data, std::size_t size, bool live) {
  MemoryReader reader(std::vector<std::uint8_t>(data, data + size));
  if (live) {
    reader.MakeLive();
    reader.LimitReads(1500);
  }
  reader.get()->open(reader.get(), u"/fuzz.mp3");
  orv::Mp3Info info;
  // On the live stream leading tags are read into memory and handed out, as the decoder does for radio.
  if (live) info.SetTagCallback([](orv::Mp3Info*, const std::uint8_t*, std::size_t) {});
  info.Attach(std::make_unique<orv::ReaderStream>(reader.get()));
  if (info.Analyze()) {
    const std::uint8_t* unread = nullptr;
    std::size_t count = 0;
    info.Stream()->Buffered(&unread, &count);
    info.GetLameInfo();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Drive(data, size, false);
  Drive(data, size, true);
  return 0;
}
