// links: gen_suite_code
// Bytes as an artwork id (UTF-16 units) split the way OpenArtwork opens it: the path is exactly what
// stands before the last "?", the kind the letter after it, and the instance never negative.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "gen_suite/album_art.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string id(size / 2, u'\0');
  if (!id.empty()) std::memcpy(id.data(), data, id.size() * 2);
  const auto parts = gen_suite::SplitArtworkId(id);
  const std::size_t mark = id.rfind(u'?');
  if (!parts) return 0;
  if (mark == std::u16string::npos || mark + 1 >= id.size()) __builtin_trap();
  if (parts->path.data() != id.data() || parts->path.size() != mark) __builtin_trap();
  const char16_t letter = id[mark + 1];
  if ((parts->kind == gen_suite::ArtworkIdParts::kFile) != (letter == u's')) __builtin_trap();
  if (parts->kind == gen_suite::ArtworkIdParts::kEmbedded && (letter != u'i' || parts->instance < 0)) __builtin_trap();
  return 0;
}
