// links: decoders
// The MP4 reader the AAC decoder plays through: file type, box walk, track and tag queries and every
// sample, over a seekable file and over a stream that cannot seek and does not know its length. As the
// decoder does, the first bytes come back through the push-back buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../support/memory_reader.h"
#include "decoders/aac/mp4_reader.h"

namespace {

using namespace orv::aac;

void Drive(const std::uint8_t* data, std::size_t size, bool live) {
  MemoryReader reader(std::vector<std::uint8_t>(data, data + size));
  if (live) reader.MakeLive();
  reader.get()->open(reader.get(), u"/fuzz.m4a");
  std::uint8_t head[10] = {};
  const std::int32_t got = reader.get()->read(reader.get(), head, 1, sizeof head);
  Mp4Stream stream(reader.get(), head, static_cast<std::uint32_t>(got > 0 ? got : 0));
  if (Mp4Open(&stream) != 0 || Mp4WalkAtoms(&stream) != 0) {
    Mp4Close(&stream);
    return;
  }
  Mp4TrackInfo track;
  for (std::uint32_t i = 0; i <= Mp4GetTrackCount(&stream); ++i) Mp4GetTrack(&stream, i, &track);
  Mp4Tags tags;
  Mp4GetTags(&stream, &tags);
  Mp4GetDuration(&stream);

  const std::uint32_t count = Mp4GetSampleCount(&stream);
  std::vector<std::uint8_t> buffer(4096);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t room = static_cast<std::uint32_t>(buffer.size());
    std::uint64_t time = kMp4NoTime;
    if (Mp4ReadSample(&stream, buffer.data(), &room, &time) != 0 || room == 0) break;  // 0: too big to read
  }
  // Seeking by time: to the middle sample's time and past the end.
  if (const Mp4SampleEntry* middle = Mp4GetSample(&stream, count / 2)) {
    for (std::uint64_t t : {middle->time, middle->time + 1, UINT64_MAX - 1}) {
      std::uint32_t room = static_cast<std::uint32_t>(buffer.size());
      std::uint64_t time = t;
      Mp4ReadSample(&stream, buffer.data(), &room, &time);
    }
  }
  Mp4Close(&stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Drive(data, size, false);
  Drive(data, size, true);
  return 0;
}
