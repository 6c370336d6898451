// links: gen_suite_code
// A feed title and an episode URL (UTF-16, split at the first 0 unit): the episode's file always lies in
// the download folder or one folder below it, every piece is a plain name, and the partial file's name
// fits in 255 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gen_suite/feed_paths.h"
#include "platform/text/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const std::size_t split = text.find(u'\0');
  const std::u16string title = text.substr(0, split);
  const std::u16string url = split == std::u16string::npos ? std::u16string() : text.substr(split + 1);
  const std::u16string folder = u"/dl";
  const std::u16string path = gen_suite::BuildEpisodePath(folder, title, url);
  if (path.compare(0, 4, u"/dl/") != 0) std::abort();
  const std::u16string rest = path.substr(4);
  const std::size_t slash = rest.find(u'/');
  if (slash != std::u16string::npos && rest.find(u'/', slash + 1) != std::u16string::npos) std::abort();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rest.find(u'/', start);
    const std::u16string piece = rest.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (piece.empty() || piece == u"." || piece == u"..") std::abort();
    for (char16_t c : piece)
      if (c < 0x20 || c == 0x7F) std::abort();
    const std::size_t bytes = plat::text::Utf16ToUtf8(piece).size();
    if (bytes > 255 || (end == std::u16string::npos && bytes + 9 > 255)) std::abort();
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return 0;
}
