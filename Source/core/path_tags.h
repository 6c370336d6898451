#pragma once
// Artist, album, title and track number guessed from a file's name and its two parent folders, for
// files whose own tags are missing. Separators: '/' and '\' (paths from stored files).
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// How far guessing goes: 0 title only, 1 also album and artist from the folders, 2 and more also
// parsing of the name ("Artist - Album - 03 - Title").
struct PathGuessOptions {
  bool on = false;
  bool replace = false;  // replace values the item already has
  std::int32_t level = 0;
};

// The per-item override (TAG_GUESS_OPTIONS): negative turns guessing off; else bit 0 on, bit 1
// replace, bits 2-5 the level.
PathGuessOptions PathGuessOptionsFromOverride(std::int32_t value);

struct PathGuess {
  std::u16string artist;
  std::u16string album;
  std::u16string title;
  std::int32_t track = 0;  // 0 when none
};

PathGuess GuessTagsFromPath(std::u16string_view path, std::int32_t level);

}  // namespace orv
