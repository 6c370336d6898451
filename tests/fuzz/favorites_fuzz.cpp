// links: gen_suite_code
// Bytes as the stored favourite guide entries: decoding reads only what is there, and what it decodes
// encodes back to the same bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "gen_suite/plugin_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_unique<std::uint8_t[]>(size);
  if (size) std::memcpy(bytes.get(), data, size);
  std::vector<gen_suite::FavoriteFeed> feeds;
  if (!gen_suite::DecodeFavoriteFeeds(std::span(bytes.get(), size), &feeds)) return 0;
  const std::vector<std::uint8_t> again = gen_suite::EncodeFavoriteFeeds(feeds);
  if (again.size() > size || std::memcmp(again.data(), bytes.get(), again.size()) != 0) __builtin_trap();
  return 0;
}
