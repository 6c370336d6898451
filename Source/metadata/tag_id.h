#pragma once
// Tag identifiers: a 32-bit word holding the tag number (bits 0-15), the value kind (bits 16-19) and the
// extended flag (bit 31, multi-valued). The tag table names the well-known ones; the three GUID-valued
// tags take their values from fixed, ordered sets.
#include <cstdint>
#include <span>
#include <string_view>

#include "metadata/com.h"

namespace orv {

using TagId = std::uint32_t;

enum TagKind : std::uint32_t {
  kKindNone = 0,
  kKindString = 1,
  kKindInt = 2,
  kKindReal = 3,
  kKindDate = 4,
  kKindBlob = 5,
  kKindGuid = 6,
};

inline constexpr TagId kTagExtended = 0x80000000u;

inline constexpr std::uint32_t TagKindOf(TagId tag) { return (tag >> 16) & 0xF; }
// 1..6 for plain tags, 0x8001..0x8006 for extended ones.
inline constexpr std::uint32_t TagKindExt(TagId tag) { return (tag >> 16) & 0x800F; }
inline constexpr std::uint32_t TagNumber(TagId tag) { return tag & 0xFFFF; }
inline constexpr bool IsExtendedTag(TagId tag) { return (tag & kTagExtended) != 0; }
// The identifier that names no tag but a kind (0x10000 ... 0x60000).
inline constexpr TagId KindOnlyTag(std::uint32_t kind) { return (kind & 0xF) << 16; }

// Tags that other code names.
inline constexpr TagId TAG_FILE = 0x10001;
inline constexpr TagId TAG_FILE_PATH = 0x10002;
inline constexpr TagId TAG_FILE_NAME = 0x10003;
inline constexpr TagId TAG_FILE_EXTENSION = 0x10004;
inline constexpr TagId TAG_ARTIST = 0x10005;
inline constexpr TagId TAG_ALBUM = 0x10006;
inline constexpr TagId TAG_TITLE = 0x10007;
inline constexpr TagId TAG_TRACK_NUMBER = 0x203E9;
inline constexpr TagId TAG_LENGTH = 0x203EC;
inline constexpr TagId TAG_SIZE = 0x203EF;
inline constexpr TagId TAG_PLAY_COUNT = 0x80021771;
inline constexpr TagId TAG_COLLECTION = 0x64DBC;
inline constexpr TagId TAG_MEDIATYPE = 0x64DBD;
inline constexpr TagId TAG_MEDIASUBTYPE = 0x64DBE;
inline constexpr TagId TAG_DERIVED_TAGS = 0x80027533;
inline constexpr TagId TAG_DATE_ADDED = 0x47918;
inline constexpr TagId TAG_DATE_STORED = 0x47919;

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
