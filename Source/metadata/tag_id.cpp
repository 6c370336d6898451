#include "metadata/tag_id.h"

#include <array>
#include <mutex>
#include <vector>

#include "metadata/asf_names.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"

namespace orv {

namespace {

namespace res = plat::resources;

struct NamedRow {
  TagId tag;
  const char16_t* name;  // null: a private row, no display name
};

// Every row after the seven kind-only ones, in table order.
constexpr NamedRow kNamedRows[] = {
    {0x10001, u"File"},
    {0x10002, u"File path"},
    {0x10003, u"File name"},
    {0x10004, u"File extension"},
    {0x10005, u"Artist"},
    {0x10006, u"Album"},
    {0x10007, u"Song title"},
    {0x10008, u"Album artist"},
    {0x10009, u"Display title"},
    {0x1000A, u"Media info"},
    {0x1000B, u"Genre"},
    {0x1000C, u"Subgenre"},
    {0x1000D, u"Media"},
    {0x1000E, u"Type"},
    {0x1000F, u"Copyright"},
    {0x10010, u"Data provider"},
    {0x10011, u"Style"},
    {0x10012, u"Provider rating"},
    {0x10013, u"Label"},
    {0x10014, u"Writer"},
    {0x10015, u"Conductor"},
    {0x10016, u"Composer"},
    {0x10017, u"Parental rating"},
    {0x10018, u"Item description"},
    {0x10019, u"Group description"},
    {0x1001A, u"Subtitle"},
    {0x1001B, u"Language"},
    {0x1001C, u"Key"},
    {0x1001D, u"Mood"},
    {0x1001E, u"Category"},
    {0x1001F, u"Content provider"},
    {0x10020, u"Period"},
    {0x10021, u"Comment"},
    {0x10022, u"Location"},
    {0x10023, u"License"},
    {0x10024, u"ISRC"},
    {0x10025, u"Metadata provider"},
    {0x10026, u"Unique file ID"},
    {0x10027, u"Keywords"},
    {0x10028, u"Derived track artist"},
    {0x10029, u"Derived album artist"},
    {0x1002A, u"Software used"},
    {0x1002B, u"Equipment maker"},
    {0x1002C, u"Equipment model"},
    {0x10065, u"Stream URL"},
    {0x10066, u"File URL"},
    {0x10067, u"Source URL"},
    {0x10068, u"Author URL"},
    {0x10069, u"Copyright URL"},
    {0x1006A, u"Albumcover URL"},
    {0x1006B, u"Commercial URL"},
    {0x1006C, u"Station URL"},
    {0x1006D, u"Album artwork URL"},
    {0x100C9, u"Actor"},
    {0x100CA, u"Studio"},
    {0x100CB, u"Director"},
    {0x100CC, u"Producer"},
    {0x1012D, u"Station ID"},
    {0x1012E, u"Band"},
    {0x1012F, u"Frequency"},
    {0x10130, u"Format"},
    {0x10131, u"City"},
    {0x10132, u"Abstract"},
    {0x10133, u"Author"},
    {0x10191, u"Custom 1"},
    {0x10192, u"Custom 2"},
    {0x203E9, u"Track number"},
    {0x203EA, u"Rating"},
    {0x203EB, u"Auto rating"},
    {0x203EC, u"Length"},
    {0x203ED, u"Bit rate"},
    {0x203EE, u"Protected"},
    {0x203EF, u"Size"},
    {0x203F0, u"Sample rate"},
    {0x203F1, u"Channels"},
    {0x203F2, u"Bits per sample"},
    {0x203F3, u"Is VBR"},
    {0x203F4, u"Is lossless"},
    {0x203F5, u"BPM"},
    {0x203F6, u"Format tag"},
    {0x203F7, u"Private rating"},
    {0x203F8, u"Is part of compilation"},
    {0x203F9, u"Track count"},
    {0x203FA, u"Disc number"},
    {0x203FB, u"Disc count"},
    {0x203FC, u"Image width"},
    {0x203FD, u"Image height"},
    {0x203FE, u"Bits per pixel"},
    {0x407D1, u"Acquisition time"},
    {0x407D2, u"Creation date"},
    {0x407D3, u"Release date"},
    {0x407D4, u"Recording date"},
    {0x407D5, u"Marker count"},
    {0x407D6, u"File creation date"},
    {0x407D7, u"File last access date"},
    {0x407D8, u"File last write date"},
    {0x407D9, u"File last played date"},
    {0x30BB9, nullptr},
    {0x30BBA, u"Horizontal resolution"},
    {0x30BBB, u"Vertical resolution"},
    {0x50FA1, u"MCDI"},
    {0x61389, u"Collection ID"},
    {0x6138A, u"Collectiongroup ID"},
    {0x6138B, u"Content ID"},
    {0x6138C, u"Mediaclass primary ID"},
    {0x6138D, u"Mediaclass secondary ID"},
    {0x6138E, u"Subscription content ID"},
    {0x80021771, u"Play count"},
    {0x80021772, u"Marker location"},
    {0x80011773, u"Marker name"},
    {0x80051774, u"Marker thumbnail"},
    {0x8001177A, u"Genre collection"},
    {0x80051B59, u"Artwork data"},
    {0x80011B5A, u"Artwork mimetype"},
    {0x80011B5B, u"Artwork caption"},
    {0x80021B5C, u"Artwork type"},
    {0x21B5D, u"Artwork current instance"},
    {0x80021B5E, u"Artwork embedded offset"},
    {0x80021B5F, u"Artwork embedded size"},
    {0x80021B60, u"Artwork embedded CRC"},
    {0x80061B61, u"Artwork embedded header"},
    {0x80022711, u"Replaygain originators"},
    {0x32712, u"Replaygain track gain"},
    {0x32713, u"Replaygain album gain"},
    {0x32714, u"Replaygain track peak"},
    {0x32715, u"Replaygain album peak"},
    {0x32716, u"Replaygain reference volume"},
    {0x22AF9, u"WMA DRC average reference"},
    {0x22AFA, u"WMA DRC average target"},
    {0x22AFB, u"WMA DRC peak reference"},
    {0x22AFC, u"WMA DRC peak target"},
    {0x22AFD, u"WMA average level"},
    {0x22AFE, u"WMA peak value"},
    {0x52CED, u"WMA marker object"},
    {0x12D51, u"iTunes track GUID"},
    {0x12D52, u"iTunes track web feed"},
    {0x22D53, u"iTunes podcast flag"},
    {0x80012EE1, u"ID3 volume identification"},
    {0x80032EE2, u"ID3 volume adjustment"},
    {0x80022EE3, u"ID3 volume peak"},
    {0x80052EE4, nullptr},
    {0x80052EE5, u"ID3 table of contents block"},
    {0x80022EE6, u"ID3 volume RVA2 block"},
    {0x80012F45, nullptr},
    {0x80012F46, nullptr},
    {0x80012F47, u"ID3 chapter description"},
    {0x80052F48, nullptr},
    {0x80012F49, nullptr},
    {0x80012F4A, nullptr},
    {0x80012F4B, nullptr},
    {0x80022F4C, nullptr},
    {0x80022F4D, nullptr},
    {0x80012FA9, u"ID3 TOC ID"},
    {0x80022FAA, u"ID3 TOC flags"},
    {0x80012FAB, u"ID3 TOC name"},
    {0x80012FAC, u"ID3 TOC description"},
    {0x80022FAD, u"ID3 TOC child count"},
    {0x80022FAE, u"ID3 TOC child instance"},
    {0x80012FAF, u"ID3 TOC child ID"},
    {0x80022FB0, u"ID3 TOC has other tags"},
    {0x8001300D, nullptr},
    {0x8001300E, u"Unsynchronised lyrics description"},
    {0x8001300F, u"Unsynchronised lyrics text"},
    {0x80013010, nullptr},
    {0x80023011, nullptr},
    {0x80023012, nullptr},
    {0x80023013, nullptr},
    {0x80013014, u"Synchronised lyrics description"},
    {0x80053015, u"Synchronised lyrics data"},
    {0x80014A39, u"Unhandled tag name"},
    {0x80024A3A, u"Unhandled tag type"},
    {0x80054A3B, u"Unhandled tag data"},
    {0x80014A3C, u"More comments"},
    {0x80014A3D, u"More comments language"},
    {0x80014A3E, u"More comments short"},
    {0x64DBC, u"Source collection"},
    {0x64DBD, u"Media type"},
    {0x64DBE, u"Media subtype"},
};

constexpr std::size_t kKindOnlyRows = 7;
constexpr std::size_t kRowCount = kKindOnlyRows + std::size(kNamedRows);
static_assert(kRowCount == 185);

constexpr std::array<TagTableRow, kRowCount> MakeTable() {
  std::array<TagTableRow, kRowCount> rows{};
  for (std::size_t i = 0; i < kKindOnlyRows; ++i) rows[i] = {KindOnlyTag(static_cast<std::uint32_t>(i)), 0};
  for (std::size_t i = 0; i < std::size(kNamedRows); ++i) {
    const NamedRow& r = kNamedRows[i];
    rows[kKindOnlyRows + i] = {r.tag, r.name ? kTagNameStringBase + TagNumber(r.tag) : 0};
  }
  return rows;
}
constexpr auto kTable = MakeTable();

// The ID3v1 genres (0-79) and the extensions that followed them (80-147).
constexpr const char16_t* kGenres[kGenreCount] = {
    u"Blues",
    u"Classic Rock",
    u"Country",
    u"Dance",
    u"Disco",
    u"Funk",
    u"Grunge",
    u"Hip-Hop",
    u"Jazz",
    u"Metal",
    u"New Age",
    u"Oldies",
    u"Other",
    u"Pop",
    u"R&B",
    u"Rap",
    u"Reggae",
    u"Rock",
    u"Techno",
    u"Industrial",
    u"Alternative",
    u"Ska",
    u"Death Metal",
    u"Pranks",
    u"Soundtrack",
    u"Euro-Techno",
    u"Ambient",
    u"Trip-Hop",
    u"Vocal",
    u"Jazz+Funk",
    u"Fusion",
    u"Trance",
    u"Classical",
    u"Instrumental",
    u"Acid",
    u"House",
    u"Game",
    u"Sound Clip",
    u"Gospel",
    u"Noise",
    u"Alternative Rock",
    u"Bass",
    u"Soul",
    u"Punk",
    u"Space",
    u"Meditative",
    u"Instrumental Pop",
    u"Instrumental Rock",
    u"Ethnic",
    u"Gothic",
    u"Darkwave",
    u"Techno-Industrial",
    u"Electronic",
    u"Pop-Folk",
    u"Eurodance",
    u"Dream",
    u"Southern Rock",
    u"Comedy",
    u"Cult",
    u"Gangsta",
    u"Top 40",
    u"Christian Rap",
    u"Pop/Funk",
    u"Jungle",
    u"Native American",
    u"Cabaret",
    u"New Wave",
    u"Psychadelic",
    u"Rave",
    u"Showtunes",
    u"Trailer",
    u"Lo-Fi",
    u"Tribal",
    u"Acid Punk",
    u"Acid Jazz",
    u"Polka",
    u"Retro",
    u"Musical",
    u"Rock & Roll",
    u"Hard Rock",
    // extensions
    u"Folk",
    u"Folk-Rock",
    u"National Folk",
    u"Swing",
    u"Fast Fusion",
    u"Bebob",
    u"Latin",
    u"Revival",
    u"Celtic",
    u"Bluegrass",
    u"Avantgarde",
    u"Gothic Rock",
    u"Progressive Rock",
    u"Psychedelic Rock",
    u"Symphonic Rock",
    u"Slow Rock",
    u"Big Band",
    u"Chorus",
    u"Easy Listening",
    u"Acoustic",
    u"Humour",
    u"Speech",
    u"Chanson",
    u"Opera",
    u"Chamber Music",
    u"Sonata",
    u"Symphony",
    u"Booty Bass",
    u"Primus",
    u"Porn Groove",
    u"Satire",
    u"Slow Jam",
    u"Club",
    u"Tango",
    u"Samba",
    u"Folklore",
    u"Ballad",
    u"Power Ballad",
    u"Rhythmic Soul",
    u"Freestyle",
    u"Duet",
    u"Punk Rock",
    u"Drum Solo",
    u"A capella",
    u"Euro-House",
    u"Dance Hall",
    u"Goa",
    u"Drum & Bass",
    u"Club-House",
    u"Hardcore",
    u"Terror",
    u"Indie",
    u"BritPop",
    u"Afro-Punk",
    u"Polsk Punk",
    u"Beat",
    u"Christian Gangsta Rap",
    u"Heavy Metal",
    u"Black Metal",
    u"Crossover",
    u"Contemporary Christian",
    u"Christian Rock",
    u"Merengue",
    u"Salsa",
    u"Thrash Metal",
    u"Anime",
    u"JPop",
    u"Synthpop",
};

// Registered from the look-ups themselves: a registrar object at namespace scope would be dropped by the
// linker when nothing else in this file is used.
std::vector<res::StringEntry> BuildStrings() {
  std::vector<res::StringEntry> entries;
  entries.reserve(std::size(kNamedRows) + kGenreCount);
  for (const NamedRow& r : kNamedRows) {
    if (r.name) entries.push_back({kTagNameStringBase + TagNumber(r.tag), r.name});
  }
  for (std::uint32_t i = 0; i < kGenreCount; ++i) entries.push_back({kGenreStringBase + i, kGenres[i]});
  return entries;
}

struct MediaGuidSet {
  TagId tag;
  std::span<const Guid> guids;
};

constexpr Guid kCollectionGuids[] = {
    {0x34d02844, 0x2c8b, 0x4631, {0xbb, 0xed, 0x5b, 0x13, 0xed, 0x3b, 0xd0, 0x28}},
    {0xbe5187bb, 0x35ee, 0x493a, {0x92, 0x5a, 0xed, 0x78, 0xf2, 0x4c, 0xc3, 0x6f}},
    {0x3da07ab6, 0x743a, 0x4fdd, {0x83, 0xc8, 0x5c, 0x66, 0x60, 0xd9, 0x3a, 0xae}},
    {0xb9831e88, 0x6d07, 0x47a8, {0xa1, 0x8c, 0xc9, 0xab, 0x2a, 0xcf, 0x40, 0xa9}},
    {0x698f4b1e, 0x8ae9, 0x4a77, {0xac, 0x92, 0x1a, 0x8f, 0x73, 0xd9, 0x44, 0x4d}},
};
constexpr Guid kMediaTypeGuids[] = {
    {0x647cdaf5, 0xcd5e, 0x4be1, {0xbc, 0x86, 0xf3, 0x74, 0x95, 0x3c, 0x66, 0x6e}},
    {0xd21ef878, 0x87bc, 0x4277, {0x92, 0xea, 0x58, 0x5e, 0x16, 0xc7, 0xaf, 0xd9}},
    {0x35b405e5, 0x6db6, 0x457e, {0xb7, 0x9f, 0xbb, 0x24, 0xee, 0xc5, 0xc9, 0xf4}},
    {0x5bb20836, 0xdc29, 0x4391, {0xb0, 0x36, 0x41, 0x7f, 0x56, 0xd7, 0xf3, 0xc7}},
    {0xf1bcf888, 0x07d3, 0x404d, {0xbc, 0xde, 0x4f, 0x9f, 0xad, 0x68, 0x42, 0x4c}},
};
constexpr Guid kMediaSubtypeGuids[] = {
    {0x3cb1e0fb, 0x0f0b, 0x473c, {0x84, 0x10, 0xda, 0x25, 0x2f, 0xa4, 0x89, 0x4f}},
    {0x6b2c5e3a, 0x1499, 0x421c, {0x9e, 0x36, 0xc9, 0x11, 0x57, 0xb3, 0x87, 0xe1}},
    {0x900072d0, 0x9237, 0x4040, {0xa5, 0x00, 0xde, 0x5f, 0xab, 0xc5, 0xf0, 0xac}},
    {0xd27e34b1, 0x2860, 0x4079, {0xa9, 0xbf, 0xa1, 0xb6, 0xf5, 0x83, 0x86, 0xb7}},
    {0x016fe3f6, 0x0e46, 0x4194, {0xa3, 0x67, 0x12, 0x6d, 0x26, 0x5e, 0x16, 0x55}},
    {0xdfc2d200, 0x9b14, 0x4972, {0xab, 0x5f, 0xec, 0x4e, 0x43, 0xb4, 0x66, 0xda}},
    {0xd177a483, 0x528f, 0x407e, {0xa6, 0xac, 0xba, 0x9e, 0x6f, 0xb5, 0x93, 0x60}},
    {0x241294a0, 0xc8d8, 0x4061, {0x90, 0xc3, 0x76, 0x89, 0x50, 0x61, 0x3f, 0x21}},
    {0xe94d2e02, 0xd165, 0x407b, {0x9b, 0x10, 0x01, 0xaf, 0xf2, 0xea, 0x34, 0xd9}},
};

std::span<const Guid> GuidSetOf(TagId tag) {
  switch (tag) {
    case TAG_COLLECTION: return kCollectionGuids;
    case TAG_MEDIATYPE: return kMediaTypeGuids;
    case TAG_MEDIASUBTYPE: return kMediaSubtypeGuids;
    default: return {};
  }
}

}  // namespace

std::span<const TagTableRow> TagTable() { return kTable; }

void RegisterTagStrings() {
  static const bool registered = [] {
    static const std::vector<res::StringEntry> entries = BuildStrings();
    res::RegisterStringTable(res::kProgram, entries);
    return true;
  }();
  (void)registered;
}

HRESULT GetTagName(TagId tag, Bstr* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  RegisterTagStrings();
  for (const TagTableRow& row : kTable) {
    if (row.tag != tag) continue;
    if (row.stringId == 0) return E_FAIL;
    auto text = res::LoadString(res::kProgram, row.stringId);
    if (!text) return E_FAIL;
    *out = plat::text::SysAllocString(*text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  return E_FAIL;
}

HRESULT FindTagIdByName(const char16_t* name, TagId* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!name) return E_FAIL;
  RegisterTagStrings();
  for (const TagTableRow& row : kTable) {
    if (row.stringId == 0) continue;
    auto text = res::LoadString(res::kProgram, row.stringId);
    if (text && plat::text::EqualsNoCase(*text, name)) {
      *out = row.tag;
      return S_OK;
    }
  }
  const TagId asf = FindAsfAttributeTag(name);
  if (asf == 0) return E_FAIL;
  *out = asf;
  return S_OK;
}

HRESULT FindTagIdByNumber(std::uint32_t number, TagId* out) {
  if (!out) return E_POINTER;
  for (const TagTableRow& row : kTable) {
    if (TagNumber(row.tag) == number) {
      if (row.tag == 0) break;  // number 0 names no tag
      *out = row.tag;
      return S_OK;
    }
  }
  return E_FAIL;
}

bool IsFileDerivedTag(TagId tag) {
  switch (tag) {
    case TAG_FILE:
    case TAG_FILE_PATH:
    case TAG_FILE_NAME:
    case TAG_FILE_EXTENSION:
    case TAG_SIZE:
    case TAG_LENGTH: return true;
    default: return false;
  }
}

std::uint32_t GuidToMediaIndex(TagId tag, const Guid& guid) {
  const auto set = GuidSetOf(tag);
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (set[i] == guid) return static_cast<std::uint32_t>(i);
  }
  return 0;
}

HRESULT MediaIndexToGuid(TagId tag, std::uint32_t index, Guid* out) {
  const auto set = GuidSetOf(tag);
  if (set.empty() || !out) return E_FAIL;
  if (index >= set.size()) {
    *out = set[0];
    return E_FAIL;
  }
  *out = set[index];
  return S_OK;
}

}  // namespace orv
