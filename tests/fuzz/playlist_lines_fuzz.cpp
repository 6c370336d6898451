// links: playlist
// One line of a playlist file as the readers take it, in each line format: whatever the line holds,
// the result is a class the loader knows, and a path line never comes back empty.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "playlist/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Little-endian UTF-16, as the decoded file text reaches the line reader; lone surrogates included.
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  for (int32_t kind : {orv::PLKIND_PLS, orv::PLKIND_M3U, orv::PLKIND_PLT, orv::PLKIND_ASX}) {
    std::u16string line = text;
    int32_t lengthMs = orv::kLengthUnknown;
    const int32_t cls = orv::Playlist::ParsePlaylistLine(u"/lists/a.pls", &line, kind, &lengthMs);
    if (cls < -1 || cls > 1) abort();
    if (cls == 1 && line.empty()) abort();
  }
  return 0;
}
