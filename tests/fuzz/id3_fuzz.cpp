// links: metadata
// Bytes as a whole file through the MP3 tag reader (ID3v2 at the start or by footer, ID3v1), and as a
// tag block straight into the ID3v2 reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "metadata/media_item.h"
#include "metadata/stream.h"
#include "metadata/tag_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
  orv::ComPtr<orv::MemoryStream> stream(orv::MemoryStream::Create(std::vector<std::uint8_t>(data, data + size)));
  auto reader = orv::MakeStreamReader(stream.get());
  orv::ReadMp3Tags(reader.get(), u"/fuzz.mp3", item.get());
  item->RemoveAll();
  orv::ReadId3v2Tag(data, size, 0, item.get());
  return 0;
}
