#pragma once
// Private and library tags the current-item code reads and writes, besides the tag table's own names.
#include <cstdint>

#include "metadata/tag_id.h"
#include "metadata/tag_readers.h"

namespace orv {

inline constexpr TagId TAG_GUESSED_TAGS = TAG_DERIVED_TAGS;
inline constexpr uint32_t TAG_ALBUM_ARTIST = 0x10008;
inline constexpr uint32_t TAG_DERIVED_TRACK_ARTIST = 0x10028;
inline constexpr uint32_t TAG_DERIVED_ALBUM_ARTIST = 0x10029;
inline constexpr uint32_t TAG_IS_COMPILATION = 0x203F8;
inline constexpr uint32_t TAG_AUTO_RATING = 0x203EB;
inline constexpr uint32_t TAG_PRIVATE_RATING = 0x203F7;
inline constexpr uint32_t TAG_RATING = 0x203EA;
inline constexpr uint32_t TAG_LAST_PLAYED = 0x407D9;

}  // namespace orv
