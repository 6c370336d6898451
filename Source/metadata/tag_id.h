#pragma once
// Tag identifiers: a 32-bit word holding the tag number (bits 0-15), the value kind (bits 16-19) and the
// extended flag (bit 31, multi-valued). The tag table names the well-known ones; the three GUID-valued
// tags take their values from fixed, ordered sets.
#include <cstdint>
#include <span>
#include <string_view>

#include "metadata/com.h"
#include "pluginapi/tag_ids.h"

namespace orv {

// String ids of the program's string table: a tag's display name is kTagNameStringBase + tag number;
// the ID3v1 genre names are kGenreStringBase + genre index (0..kGenreCount-1).
inline constexpr std::uint32_t kTagNameStringBase = 10000;
inline constexpr std::uint32_t kGenreStringBase = 2000;
inline constexpr std::uint32_t kGenreCount = 148;

struct TagTableRow {
  TagId tag;
  std::uint32_t stringId;  // 0: no display name
};

// The 185 rows, kind-only rows first.
std::span<const TagTableRow> TagTable();

// Registers the display names and the genre names with the program's string table (once; every look-up
// below does it first, so callers only need it to load those strings directly).
void RegisterTagStrings();

// Display name of `tag` as a new string; E_POINTER for a null out, E_FAIL when the table has no such row
// or the row has no name.
HRESULT GetTagName(TagId tag, Bstr* out);
// First row whose display name equals `name` ignoring case, else the ASF attribute-name map; E_FAIL when
// neither knows it or the name is null. *out is 0 on failure.
HRESULT FindTagIdByName(const char16_t* name, TagId* out);
// First row with that tag number; E_POINTER for a null out, E_FAIL for an unknown number or 0.
HRESULT FindTagIdByNumber(std::uint32_t number, TagId* out);

// The six tags that come from the file system or the file's own measurement.
bool IsFileDerivedTag(TagId tag);

// GUID-valued tags: the position of a GUID in the tag's set (0 for anything unknown) and back.
// MediaIndexToGuid: E_FAIL and the index-0 GUID for an index outside the set; E_FAIL and `out`
// untouched for a tag other than the three.
std::uint32_t GuidToMediaIndex(TagId tag, const Guid& guid);
HRESULT MediaIndexToGuid(TagId tag, std::uint32_t index, Guid* out);

inline constexpr std::uint32_t kMediaTypeUnknown = 0, kMediaTypeAudio = 1, kMediaTypeVideo = 2, kMediaTypeImage = 3,
                               kMediaTypePlaylist = 4;

}  // namespace orv
