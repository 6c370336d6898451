// links: gen_suite_code
// Bytes as a stored "podcast_feeds" value, either form: decoding never reads past the bytes, and what it
// gives stores and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "gen_suite/plugin_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<gen_suite::PodcastFeed> feeds = gen_suite::DecodePodcastFeeds(std::span(data, size));
  // Every entry takes at least its two length words.
  if (feeds.size() * 8 > size) std::abort();
  if (gen_suite::DecodePodcastFeeds(gen_suite::EncodePodcastFeeds(feeds)) != feeds) std::abort();
  return 0;
}
