/*
 * Holds the fixed table that ties tag ids to display names, and answers look-ups in both
 * directions by name, by number and, for three media tags, by GUID. The table is computed at
 * compile time from the name rows, while the names themselves go into the program's string table
 * together with the genre names. A table row carries just a string id, so any look-up that needs
 * text must run RegisterTagStrings before it loads a string; the number and GUID look-ups need no
 * registration. Searches are linear and the first matching row wins, which makes row order part of
 * the behaviour.
 */
#include "metadata/tag_id.h"

#include <array>
#include <mutex>
#include <vector>

#include "metadata/asf_names.h"
#include "metadata/tag_readers.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"

namespace orv {

namespace {

namespace res = plat::resources;

// Source of one table row. A name feeds two places that must agree: the string id in kTable and
// the entry made by BuildStrings. A row with a null name still takes its place in the table, so
// the tag can be found by number, but it gets string id 0 and no string.
struct NamedRow {
  TagId tag;
  const char16_t* name;  // null: a private row, no display name
};

// Every row after the seven kind-only ones, in table order.
constexpr NamedRow kNamedRows[] = {
    {TAG_FILE, u"File"},
    {TAG_FILE_PATH, u"File path"},
    {TAG_FILE_NAME, u"File name"},
    {TAG_FILE_EXTENSION, u"File extension"},
    {TAG_ARTIST, u"Artist"},
    {TAG_ALBUM, u"Album"},
    {TAG_TITLE, u"Song title"},
    {TAG_ALBUM_ARTIST, u"Album artist"},
    {TAG_DISPLAY_TITLE, u"Display title"},
    {TAG_MEDIA_INFO, u"Media info"},
    {TAG_GENRE, u"Genre"},
    {TAG_SUBGENRE, u"Subgenre"},
    {TAG_MEDIA, u"Media"},
    {TAG_TYPE, u"Type"},
    {TAG_COPYRIGHT, u"Copyright"},
    {TAG_DATA_PROVIDER, u"Data provider"},
    {TAG_STYLE, u"Style"},
    {TAG_PROVIDER_RATING, u"Provider rating"},
    {TAG_LABEL, u"Label"},
    {TAG_WRITER, u"Writer"},
    {TAG_CONDUCTOR, u"Conductor"},
    {TAG_COMPOSER, u"Composer"},
    {TAG_PARENTAL_RATING, u"Parental rating"},
    {TAG_ITEM_DESCRIPTION, u"Item description"},
    {TAG_GROUP_DESCRIPTION, u"Group description"},
    {TAG_SUBTITLE, u"Subtitle"},
    {TAG_LANGUAGE, u"Language"},
    {TAG_KEY, u"Key"},
    {TAG_MOOD, u"Mood"},
    {TAG_CATEGORY, u"Category"},
    {TAG_CONTENT_PROVIDER, u"Content provider"},
    {TAG_PERIOD, u"Period"},
    {TAG_COMMENT, u"Comment"},
    {TAG_LOCATION, u"Location"},
    {TAG_LICENSE, u"License"},
    {TAG_ISRC, u"ISRC"},
    {TAG_METADATA_PROVIDER, u"Metadata provider"},
    {TAG_UNIQUE_FILE_ID, u"Unique file ID"},
    {TAG_KEYWORDS, u"Keywords"},
    {TAG_DERIVED_TRACK_ARTIST, u"Derived track artist"},
    {TAG_DERIVED_ALBUM_ARTIST, u"Derived album artist"},
    {TAG_SOFTWARE_USED, u"Software used"},
    {TAG_EQUIPMENT_MAKER, u"Equipment maker"},
    {TAG_EQUIPMENT_MODEL, u"Equipment model"},
    {TAG_STREAM_URL, u"Stream URL"},
    {TAG_FILE_URL, u"File URL"},
    {TAG_SOURCE_URL, u"Source URL"},
    {TAG_AUTHOR_URL, u"Author URL"},
    {TAG_COPYRIGHT_URL, u"Copyright URL"},
    {TAG_ALBUMCOVER_URL, u"Albumcover URL"},
    {TAG_COMMERCIAL_URL, u"Commercial URL"},
    {TAG_STATION_URL, u"Station URL"},
    {TAG_ALBUM_ARTWORK_URL, u"Album artwork URL"},
    {TAG_ACTOR, u"Actor"},
    {TAG_STUDIO, u"Studio"},
    {TAG_DIRECTOR, u"Director"},
    {TAG_PRODUCER, u"Producer"},
    {TAG_STATION_ID, u"Station ID"},
    {TAG_BAND, u"Band"},
    {TAG_FREQUENCY, u"Frequency"},
    {TAG_FORMAT, u"Format"},
    {TAG_CITY, u"City"},
    {TAG_ABSTRACT, u"Abstract"},
    {TAG_AUTHOR, u"Author"},
    {TAG_CUSTOM_1, u"Custom 1"},
    {TAG_CUSTOM_2, u"Custom 2"},
    {TAG_TRACK_NUMBER, u"Track number"},
    {TAG_RATING, u"Rating"},
    {TAG_AUTO_RATING, u"Auto rating"},
    {TAG_LENGTH, u"Length"},
    {TAG_BIT_RATE, u"Bit rate"},
    {TAG_PROTECTED, u"Protected"},
    {TAG_SIZE, u"Size"},
    {TAG_SAMPLE_RATE, u"Sample rate"},
    {TAG_CHANNELS, u"Channels"},
    {TAG_BITS_PER_SAMPLE, u"Bits per sample"},
    {TAG_IS_VBR, u"Is VBR"},
    {TAG_IS_LOSSLESS, u"Is lossless"},
    {TAG_BPM, u"BPM"},
    {TAG_FORMAT_TAG, u"Format tag"},
    {TAG_PRIVATE_RATING, u"Private rating"},
    {TAG_IS_PART_OF_COMPILATION, u"Is part of compilation"},
    {TAG_TRACK_COUNT, u"Track count"},
    {TAG_DISC_NUMBER, u"Disc number"},
    {TAG_DISC_COUNT, u"Disc count"},
    {TAG_IMAGE_WIDTH, u"Image width"},
    {TAG_IMAGE_HEIGHT, u"Image height"},
    {TAG_BITS_PER_PIXEL, u"Bits per pixel"},
    {TAG_ACQUISITION_TIME, u"Acquisition time"},
    {TAG_CREATION_DATE, u"Creation date"},
    {TAG_RELEASE_DATE, u"Release date"},
    {TAG_RECORDING_DATE, u"Recording date"},
    {TAG_MARKER_COUNT, u"Marker count"},
    {TAG_FILE_CREATION_DATE, u"File creation date"},
    {TAG_FILE_LAST_ACCESS_DATE, u"File last access date"},
    {TAG_FILE_LAST_WRITE_DATE, u"File last write date"},
    {TAG_FILE_LAST_PLAYED_DATE, u"File last played date"},
    {TAG_RESOLUTION_PRIVATE, nullptr},
    {TAG_HORIZONTAL_RESOLUTION, u"Horizontal resolution"},
    {TAG_VERTICAL_RESOLUTION, u"Vertical resolution"},
    {TAG_MCDI, u"MCDI"},
    {TAG_COLLECTION_ID, u"Collection ID"},
    {TAG_COLLECTIONGROUP_ID, u"Collectiongroup ID"},
    {TAG_CONTENT_ID, u"Content ID"},
    {TAG_MEDIACLASS_PRIMARY_ID, u"Mediaclass primary ID"},
    {TAG_MEDIACLASS_SECONDARY_ID, u"Mediaclass secondary ID"},
    {TAG_SUBSCRIPTION_CONTENT_ID, u"Subscription content ID"},
    {TAG_PLAY_COUNT, u"Play count"},
    {TAG_MARKER_LOCATION, u"Marker location"},
    {TAG_MARKER_NAME, u"Marker name"},
    {TAG_MARKER_THUMBNAIL, u"Marker thumbnail"},
    {TAG_GENRE_COLLECTION, u"Genre collection"},
    {TAG_ARTWORK_DATA, u"Artwork data"},
    {TAG_ARTWORK_MIMETYPE, u"Artwork mimetype"},
    {TAG_ARTWORK_CAPTION, u"Artwork caption"},
    {TAG_ARTWORK_TYPE, u"Artwork type"},
    {TAG_ARTWORK_CURRENT, u"Artwork current instance"},
    {TAG_ARTWORK_OFFSET, u"Artwork embedded offset"},
    {TAG_ARTWORK_SIZE, u"Artwork embedded size"},
    {TAG_ARTWORK_CRC, u"Artwork embedded CRC"},
    {TAG_ARTWORK_HEADER, u"Artwork embedded header"},
    {TAG_REPLAYGAIN_ORIGINATORS, u"Replaygain originators"},
    {TAG_REPLAYGAIN_TRACK_GAIN, u"Replaygain track gain"},
    {TAG_REPLAYGAIN_ALBUM_GAIN, u"Replaygain album gain"},
    {TAG_REPLAYGAIN_TRACK_PEAK, u"Replaygain track peak"},
    {TAG_REPLAYGAIN_ALBUM_PEAK, u"Replaygain album peak"},
    {TAG_REPLAYGAIN_REFERENCE_VOLUME, u"Replaygain reference volume"},
    {TAG_WMA_DRC_AVERAGE_REFERENCE, u"WMA DRC average reference"},
    {TAG_WMA_DRC_AVERAGE_TARGET, u"WMA DRC average target"},
    {TAG_WMA_DRC_PEAK_REFERENCE, u"WMA DRC peak reference"},
    {TAG_WMA_DRC_PEAK_TARGET, u"WMA DRC peak target"},
    {TAG_WMA_AVERAGE_LEVEL, u"WMA average level"},
    {TAG_WMA_PEAK_VALUE, u"WMA peak value"},
    {TAG_WMA_MARKER_OBJECT, u"WMA marker object"},
    {TAG_ITUNES_TRACK_GUID, u"iTunes track GUID"},
    {TAG_ITUNES_TRACK_WEB_FEED, u"iTunes track web feed"},
    {TAG_ITUNES_PODCAST_FLAG, u"iTunes podcast flag"},
    {TAG_ID3_VOLUME_IDENTIFICATION, u"ID3 volume identification"},
    {TAG_ID3_VOLUME_ADJUSTMENT, u"ID3 volume adjustment"},
    {TAG_ID3_VOLUME_PEAK, u"ID3 volume peak"},
    {TAG_ID3_CHAPTER_BLOCK, nullptr},
    {TAG_ID3_TABLE_OF_CONTENTS_BLOCK, u"ID3 table of contents block"},
    {TAG_ID3_VOLUME_RVA2_BLOCK, u"ID3 volume RVA2 block"},
    {TAG_ID3_CHAPTER_ID, nullptr},
    {TAG_ID3_CHAPTER_TITLE, nullptr},
    {TAG_ID3_CHAPTER_DESCRIPTION, u"ID3 chapter description"},
    {TAG_ID3_CHAPTER_TIMES, nullptr},
    {TAG_ID3_CHAPTER_URL, nullptr},
    {TAG_ID3_CHAPTER_LINK_TEXT, nullptr},
    {TAG_ID3_CHAPTER_LINK_ID, nullptr},
    {TAG_ID3_CHAPTER_PICTURE, nullptr},
    {TAG_ID3_CHAPTER_HAS_OTHER, nullptr},
    {TAG_ID3_TOC_ID, u"ID3 TOC ID"},
    {TAG_ID3_TOC_FLAGS, u"ID3 TOC flags"},
    {TAG_ID3_TOC_NAME, u"ID3 TOC name"},
    {TAG_ID3_TOC_DESCRIPTION, u"ID3 TOC description"},
    {TAG_ID3_TOC_CHILD_COUNT, u"ID3 TOC child count"},
    {TAG_ID3_TOC_CHILD_INSTANCE, u"ID3 TOC child instance"},
    {TAG_ID3_TOC_CHILD_ID, u"ID3 TOC child ID"},
    {TAG_ID3_TOC_HAS_OTHER_TAGS, u"ID3 TOC has other tags"},
    {TAG_UNSYNC_LYRICS_LANGUAGE, nullptr},
    {TAG_UNSYNC_LYRICS_DESCRIPTION, u"Unsynchronised lyrics description"},
    {TAG_UNSYNC_LYRICS_TEXT, u"Unsynchronised lyrics text"},
    {TAG_SYNC_LYRICS_LANGUAGE, nullptr},
    {TAG_SYNC_LYRICS_CONTENT_TYPE, nullptr},
    {TAG_SYNC_LYRICS_ENCODING, nullptr},
    {TAG_SYNC_LYRICS_TIME_FORMAT, nullptr},
    {TAG_SYNC_LYRICS_DESCRIPTION, u"Synchronised lyrics description"},
    {TAG_SYNC_LYRICS_DATA, u"Synchronised lyrics data"},
    {TAG_UNHANDLED_TAG_NAME, u"Unhandled tag name"},
    {TAG_UNHANDLED_TAG_TYPE, u"Unhandled tag type"},
    {TAG_UNHANDLED_TAG_DATA, u"Unhandled tag data"},
    {TAG_MORE_COMMENTS, u"More comments"},
    {TAG_MORE_COMMENTS_LANGUAGE, u"More comments language"},
    {TAG_MORE_COMMENTS_SHORT, u"More comments short"},
    {TAG_COLLECTION, u"Source collection"},
    {TAG_MEDIATYPE, u"Media type"},
    {TAG_MEDIASUBTYPE, u"Media subtype"},
};

// The first seven rows are generated from the numbers 0 to 6 instead of being listed, and have no
// names.
constexpr std::size_t kKindOnlyRows = 7;
// The total follows from the list, so a row added to kNamedRows needs no edit here, but it does
// need one in the assertion below.
constexpr std::size_t kRowCount = kKindOnlyRows + std::size(kNamedRows);
// Catches a row lost or added by accident: 7 generated rows and 178 listed ones make 185. It
// checks the count alone; swapped or duplicated rows still compile.
static_assert(kRowCount == 185);

// Lays out the generated rows at 0 to 6 and the listed rows from 7 on, so kNamedRows[0], the
// "File" row, lands at index 7 and the last one at 184.
constexpr std::array<TagTableRow, kRowCount> MakeTable() {
  std::array<TagTableRow, kRowCount> rows{};
  // String id 0 is the mark for "no name" that GetTagName and FindTagIdByName test for.
  for (std::size_t i = 0; i < kKindOnlyRows; ++i) rows[i] = {KindOnlyTag(static_cast<std::uint32_t>(i)), 0};
  for (std::size_t i = 0; i < std::size(kNamedRows); ++i) {
    const NamedRow& r = kNamedRows[i];
    // The id is the base plus the tag's number, not the row's position, so moving a row leaves its
    // string id unchanged. BuildStrings repeats this formula; if the two differ, the ids stored
    // here no longer lead to the names registered there.
    rows[kKindOnlyRows + i] = {r.tag, r.name ? kTagNameStringBase + TagNumber(r.tag) : 0};
  }
  return rows;
}
// Being constexpr, the table exists before any dynamic initialisation runs, so code in static
// initialisers can already read it.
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
  // An upper bound, since rows without a name add no entry; the vector therefore never reallocates
  // while it is filled.
  entries.reserve(std::size(kNamedRows) + kGenreCount);
  for (const NamedRow& r : kNamedRows) {
    // Skips the same rows to which MakeTable gives string id 0, so no null name reaches the string
    // table.
    if (r.name) entries.push_back({kTagNameStringBase + TagNumber(r.tag), r.name});
  }
  // The genre number is the offset from the base: 17 gives "Rock", and 80 gives "Folk", the first
  // extension. Inserting a genre in the middle of kGenres would rename every later number. Too few
  // names would still compile and leave null pointers at the end, because the array's size is
  // fixed by kGenreCount.
  for (std::uint32_t i = 0; i < kGenreCount; ++i) entries.push_back({kGenreStringBase + i, kGenres[i]});
  return entries;
}

struct MediaGuidSet {
  TagId tag;
  std::span<const Guid> guids;
};

// In this list and the two below, a GUID's position is the index that GuidToMediaIndex returns, so
// reordering changes the meaning of indexes already handed out. Position 0 is also the fallback
// for values that are not found. Here the indexes run from 0 to 4.
constexpr Guid kCollectionGuids[] = {
    {0x34d02844, 0x2c8b, 0x4631, {0xbb, 0xed, 0x5b, 0x13, 0xed, 0x3b, 0xd0, 0x28}},
    {0xbe5187bb, 0x35ee, 0x493a, {0x92, 0x5a, 0xed, 0x78, 0xf2, 0x4c, 0xc3, 0x6f}},
    {0x3da07ab6, 0x743a, 0x4fdd, {0x83, 0xc8, 0x5c, 0x66, 0x60, 0xd9, 0x3a, 0xae}},
    {0xb9831e88, 0x6d07, 0x47a8, {0xa1, 0x8c, 0xc9, 0xab, 0x2a, 0xcf, 0x40, 0xa9}},
    {0x698f4b1e, 0x8ae9, 0x4a77, {0xac, 0x92, 0x1a, 0x8f, 0x73, 0xd9, 0x44, 0x4d}},
};
// Five entries, indexes 0 to 4.
constexpr Guid kMediaTypeGuids[] = {
    {0x647cdaf5, 0xcd5e, 0x4be1, {0xbc, 0x86, 0xf3, 0x74, 0x95, 0x3c, 0x66, 0x6e}},
    {0xd21ef878, 0x87bc, 0x4277, {0x92, 0xea, 0x58, 0x5e, 0x16, 0xc7, 0xaf, 0xd9}},
    {0x35b405e5, 0x6db6, 0x457e, {0xb7, 0x9f, 0xbb, 0x24, 0xee, 0xc5, 0xc9, 0xf4}},
    {0x5bb20836, 0xdc29, 0x4391, {0xb0, 0x36, 0x41, 0x7f, 0x56, 0xd7, 0xf3, 0xc7}},
    {0xf1bcf888, 0x07d3, 0x404d, {0xbc, 0xde, 0x4f, 0x9f, 0xad, 0x68, 0x42, 0x4c}},
};
// Nine entries, indexes 0 to 8, so an index of 5 to 8 is in range for this tag but not for the
// other two.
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

// Picks the GUID list of a media tag. The span refers to a constant array with static lifetime, so
// it stays valid after the call. Any other tag gives an empty span, which the two callers turn
// into index 0 and E_FAIL.
std::span<const Guid> GuidSetOf(TagId tag) {
  switch (tag) {
    case TAG_COLLECTION: return kCollectionGuids;
    case TAG_MEDIATYPE: return kMediaTypeGuids;
    case TAG_MEDIASUBTYPE: return kMediaSubtypeGuids;
    default: return {};
  }
}

}  // namespace

// A view of the constant table, valid for the whole run. It can be used without
// RegisterTagStrings, but loading a name through a row's stringId needs that call first.
std::span<const TagTableRow> TagTable() { return kTable; }

// Registers the tag and genre names once, however many times and from however many threads it is
// called: initialisation of a local static runs once, and other threads wait for it to finish. If
// building the list throws, the static stays uninitialised and the next call tries again.
void RegisterTagStrings() {
  static const bool registered = [] {
    // Static as well, so the entries outlive this call and remain in place for the string table
    // that was given them.
    static const std::vector<res::StringEntry> entries = BuildStrings();
    res::RegisterStringTable(res::kProgram, entries);
    return true;
  }();
  (void)registered;
}

// Finds the tag's row, then loads its name by string id and returns it as a newly allocated string
// that the caller owns. *out is null on every failure except a null `out`. The whole tag value
// must match, not just its number as in FindTagIdByNumber.
HRESULT GetTagName(TagId tag, Bstr* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Must come before LoadString, which otherwise has no tag names to find.
  RegisterTagStrings();
  for (const TagTableRow& row : kTable) {
    if (row.tag != tag) continue;
    // The tag is known but has no display name: a generated row or a private one. The result is
    // the same E_FAIL as for an unknown tag.
    if (row.stringId == 0) return E_FAIL;
    auto text = res::LoadString(res::kProgram, row.stringId);
    if (!text) return E_FAIL;
    *out = plat::text::SysAllocString(*text);
    // A null result here can mean nothing but a failed allocation, since a missing name has
    // already returned E_FAIL.
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  return E_FAIL;
}

// Tries the display names in table order, ignoring case, and then the ASF attribute names. *out is
// cleared first, so it is 0 after any failure that had somewhere to write.
HRESULT FindTagIdByName(const char16_t* name, TagId* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!name) return E_FAIL;
  RegisterTagStrings();
  for (const TagTableRow& row : kTable) {
    // Rows without a name cannot match; id 0 is a mark, not a string to load.
    if (row.stringId == 0) continue;
    auto text = res::LoadString(res::kProgram, row.stringId);
    // Compares with the loaded string, not with the literal in kNamedRows. A row whose string does
    // not load is passed over and the search goes on.
    if (text && plat::text::EqualsNoCase(*text, name)) {
      *out = row.tag;
      return S_OK;
    }
  }
  // Reached only when no display name matched, so a display name takes precedence over an equal
  // ASF name. FindAsfAttributeTag signals no match with 0.
  const TagId asf = FindAsfAttributeTag(name);
  if (asf == 0) return E_FAIL;
  *out = asf;
  return S_OK;
}

// Finds the full tag id for a bare number, taking the first row that has it. Unlike
// FindTagIdByName it leaves *out untouched on failure, so callers must check the result before
// using the value.
HRESULT FindTagIdByNumber(std::uint32_t number, TagId* out) {
  if (!out) return E_POINTER;
  for (const TagTableRow& row : kTable) {
    if (TagNumber(row.tag) == number) {
      // Leaves the loop for the E_FAIL below. Without this check the caller would get S_OK with
      // tag 0, the value that FindTagIdByName uses for "nothing found".
      if (row.tag == 0) break;  // number 0 names no tag
      *out = row.tag;
      return S_OK;
    }
  }
  return E_FAIL;
}

// True for the six tags listed here, which include size and length. Other tags about the file,
// such as its creation, access and write dates, give false.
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

// Turns a GUID into its position in the tag's list.
std::uint32_t GuidToMediaIndex(TagId tag, const Guid& guid) {
  const auto set = GuidSetOf(tag);
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (set[i] == guid) return static_cast<std::uint32_t>(i);
  }
  // An unknown GUID and a tag without a list both give 0, which is also the index of the first
  // GUID, so a caller cannot tell a miss from a match at position 0.
  return 0;
}

// The reverse of GuidToMediaIndex: index 2 of TAG_MEDIATYPE gives the third GUID of its list, and
// that GUID maps back to 2.
HRESULT MediaIndexToGuid(TagId tag, std::uint32_t index, Guid* out) {
  const auto set = GuidSetOf(tag);
  // Nothing is written in this case. The empty check also protects the set[0] fallback below,
  // which needs at least one entry.
  if (set.empty() || !out) return E_FAIL;
  // Out of range still fills *out with the first GUID but reports failure. For TAG_MEDIATYPE with
  // index 5, the size is 5, so the caller gets entry 0 and E_FAIL.
  if (index >= set.size()) {
    *out = set[0];
    return E_FAIL;
  }
  *out = set[index];
  return S_OK;
}

}  // namespace orv
