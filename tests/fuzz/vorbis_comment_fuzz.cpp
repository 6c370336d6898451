// links: metadata
// The Ogg Vorbis reader. Input that starts with "OggS" is taken as a whole file; any other input becomes
// the body of a comment packet inside a valid stream, so that the comment parser is reached directly.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../support/memory_reader.h"
#include "metadata/tag_readers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void AddPage(Bytes& out, std::uint8_t flags, std::uint64_t granule, std::uint32_t sequence, const Bytes& packet,
             bool continues) {
  Bytes lacing;
  std::size_t n = packet.size();
  for (; n >= 255; n -= 255) lacing.push_back(255);
  if (!continues) lacing.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), {'O', 'g', 'g', 'S', 0, flags});
  Le(out, granule, 8);
  Le(out, 5, 4);
  Le(out, sequence, 4);
  Le(out, 0, 4);
  out.push_back(static_cast<std::uint8_t>(lacing.size()));
  out.insert(out.end(), lacing.begin(), lacing.end());
  out.insert(out.end(), packet.begin(), packet.end());
}

Bytes WrapComment(const std::uint8_t* data, std::size_t size) {
  Bytes ident = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  Le(ident, 0, 4);
  ident.push_back(2);
  Le(ident, 44100, 4);
  ident.insert(ident.end(), 12, 0);
  ident.insert(ident.end(), {0xB8, 1});
  Bytes comment = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  comment.insert(comment.end(), data, data + std::min<std::size_t>(size, 250 * 255));
  Bytes out;
  AddPage(out, 2, 0, 0, ident, false);
  AddPage(out, 0, 0, 1, comment, false);
  AddPage(out, 0, 0, 2, Bytes{5, 'v', 'o', 'r', 'b', 'i', 's', 0}, false);
  AddPage(out, 4, 4410, 3, Bytes(20, 0), false);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool whole = size >= 4 && std::memcmp(data, "OggS", 4) == 0;
  MemoryReader reader(whole ? Bytes(data, data + size) : WrapComment(data, size));
  orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
  orv::ReadOggTags(reader.get(), u"/fuzz.ogg", item);
  item->Release();
  return 0;
}
