#pragma once
// One playlist item: a media path or stream URL with what is known of its title and length.
#include <cstdint>
#include <string>

namespace orv {

inline constexpr int32_t kLengthUnknown = -2;
inline constexpr int32_t kLengthEndless = -1;

// A length given in seconds (as playlist files and tags give it) in milliseconds: negative means an
// endless stream (-1); the product is formed in 64 bits and held at the largest int32 instead of
// wrapping for lengths beyond about 24 days.
int32_t LengthMsFromSeconds(int64_t seconds);

struct PlaylistEntry {
  PlaylistEntry() = default;
  explicit PlaylistEntry(std::u16string p) : path(std::move(p)) {}
  PlaylistEntry(std::u16string p, std::u16string t) : path(std::move(p)), title(std::move(t)) {}
  PlaylistEntry(std::u16string p, std::u16string t, int32_t length)
      : infoPending(length == kLengthUnknown ? 1 : 0),
        path(std::move(p)),
        title(std::move(t)),
        lengthMs(length) {}

  // Stores a title; with a known length the entry's information is then complete.
  void SetTitle(std::u16string_view text) {
    title.assign(text);
    if (lengthMs != kLengthUnknown) infoPending = 0;
  }

  // 0 known, 1 still to be read, above 1 counts failed reads.
  int32_t infoPending = 1;
  std::u16string path;
  std::u16string title;
  int32_t lengthMs = kLengthUnknown;
  // 1: the entry is itself a collection to open (a directory or feed).
  int32_t flag = 0;
  std::u16string extra;
};

}  // namespace orv
