// links: vis_suite_code
// The album-art request from hostile tags: five NUL-separated fields (album, album artist, artist,
// track, title) and a signing key; the URL always fits its buffer and holds no raw separator.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vis_suite/art_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < 6)
      parts.emplace_back();
    else
      parts.back().push_back(static_cast<char>(data[i]));
  }
  parts.resize(6);
  vis_suite::ArtTags tags;
  std::optional<std::string>* fields[] = {&tags.album, &tags.albumArtist, &tags.artist, &tags.track, &tags.title};
  for (int i = 0; i < 5; ++i)
    if (!parts[i].empty()) *fields[i] = parts[i];
  const std::u16string key(parts[5].begin(), parts[5].end());
  const auto request = vis_suite::BuildServiceRequest(u"http://127.0.0.1:9", key, tags, size & 0xFFF);
  if (request.url.size() >= vis_suite::kArtUrlChars) __builtin_trap();
  for (char16_t c : request.url)
    if (c < 0x21 || c > 0x7E || c == u'#' || c == u' ') __builtin_trap();
  (void)vis_suite::EncodeUrlComponent(parts[0]);
  return 0;
}
