/*
 * Packs everything a caller must know about a tag into one integer, so code can choose a value's
 * type and shape from the identifier alone, without a lookup. The small helpers slice that word by
 * mask and shift, and the long run of constants supplies ready-made words whose kind and flag bits
 * are already set. The query section adds the tags, flags and operator numbers that describe a
 * stored query as if it were an item, and the GUIDs at the end are values for the last three tags
 * of the table. All of it is compile-time constants, so each binary that includes them carries its
 * own copy, and a changed number takes effect only where the code is rebuilt.
 */
#pragma once
// Tag identifiers: a 32-bit word holding the tag number (bits 0-15), the value kind (bits 16-19) and the
// extended flag (bit 31, multi-valued); the tags of the tag table, the private tags of library items and
// stored queries, and the values of the three GUID-valued tags that callers name.
#include <cstdint>

#include "pluginapi/guid.h"

namespace orv {

using TagId = std::uint32_t;

// These numbers are baked into bits 16-19 of every tag constant below: 0x203E9 has 2 there, hence
// kKindInt. Renumbering an entry would leave the constants with their old kind. The field has room
// for values up to 15, so code that switches on a kind can meet 7 to 15 in a malformed identifier
// and needs a default branch.
enum TagKind : std::uint32_t {
  kKindNone = 0,
  kKindString = 1,
  kKindInt = 2,
  kKindReal = 3,
  kKindDate = 4,
  kKindBlob = 5,
  kKindGuid = 6,
};

// The flag sits clear of the kind and number fields, so setting it changes neither: 0x80021771
// still has kind 2 and number 0x1771. TagId is unsigned, so shifting an extended tag right brings
// in zeros and no copies of this bit.
inline constexpr TagId kTagExtended = 0x80000000u;

// The mask drops the extended flag, so plain and extended tags of one kind give the same answer:
// 0x203E9 and 0x80021771 both give 2. Where a single value and a list must be told apart, use
// TagKindExt, which gives 2 and 0x8002 for the same two tags.
inline constexpr std::uint32_t TagKindOf(TagId tag) { return (tag >> 16) & 0xF; }
// 1..6 for plain tags, 0x8001..0x8006 for extended ones.
inline constexpr std::uint32_t TagKindExt(TagId tag) { return (tag >> 16) & 0x800F; }
// Drops the kind and the flag, for instance 0x203E9 becomes 0x3E9, which is 1001. The number alone
// cannot be turned back into a tag, because the kind is lost. Apart from the alias
// TAG_GUESSED_TAGS, no two constants here share a number, and a new tag should keep it so.
inline constexpr std::uint32_t TagNumber(TagId tag) { return tag & 0xFFFF; }
// Look at the flag and not at a tag's neighbours: TAG_ARTWORK_TYPE (0x80021B5C) is extended, while
// the next number, TAG_ARTWORK_CURRENT (0x21B5D), is not.
inline constexpr bool IsExtendedTag(TagId tag) { return (tag & kTagExtended) != 0; }
// The identifier that names no tag but a kind (0x10000 ... 0x60000).
inline constexpr TagId KindOnlyTag(std::uint32_t kind) { return (kind & 0xF) << 16; }

// The tag table's rows in table order, named after their display names (the private rows after what
// they hold). Album artist, the derived artists and the three ratings are named beside TAG_READ_FAILED in
// metadata/tag_readers.h.
inline constexpr TagId TAG_FILE = 0x10001;
// Numbers start at 1 in this block, and no tag here has number 0, which leaves the bare kind words
// of KindOnlyTag (0x10000 for strings) free of clashes with real tags.
inline constexpr TagId TAG_FILE_PATH = 0x10002;
inline constexpr TagId TAG_FILE_NAME = 0x10003;
inline constexpr TagId TAG_FILE_EXTENSION = 0x10004;
inline constexpr TagId TAG_ARTIST = 0x10005;
inline constexpr TagId TAG_ALBUM = 0x10006;
inline constexpr TagId TAG_TITLE = 0x10007;
// Number 8 is passed over because 0x10008 is TAG_ALBUM_ARTIST, declared further down; it is not
// free for a new tag.
inline constexpr TagId TAG_DISPLAY_TITLE = 0x10009;
inline constexpr TagId TAG_MEDIA_INFO = 0x1000A;
inline constexpr TagId TAG_GENRE = 0x1000B;
inline constexpr TagId TAG_SUBGENRE = 0x1000C;
inline constexpr TagId TAG_MEDIA = 0x1000D;
inline constexpr TagId TAG_TYPE = 0x1000E;
inline constexpr TagId TAG_COPYRIGHT = 0x1000F;
inline constexpr TagId TAG_DATA_PROVIDER = 0x10010;
inline constexpr TagId TAG_STYLE = 0x10011;
inline constexpr TagId TAG_PROVIDER_RATING = 0x10012;
inline constexpr TagId TAG_LABEL = 0x10013;
inline constexpr TagId TAG_WRITER = 0x10014;
inline constexpr TagId TAG_CONDUCTOR = 0x10015;
inline constexpr TagId TAG_COMPOSER = 0x10016;
inline constexpr TagId TAG_PARENTAL_RATING = 0x10017;
inline constexpr TagId TAG_ITEM_DESCRIPTION = 0x10018;
inline constexpr TagId TAG_GROUP_DESCRIPTION = 0x10019;
inline constexpr TagId TAG_SUBTITLE = 0x1001A;
inline constexpr TagId TAG_LANGUAGE = 0x1001B;
inline constexpr TagId TAG_KEY = 0x1001C;
inline constexpr TagId TAG_MOOD = 0x1001D;
inline constexpr TagId TAG_CATEGORY = 0x1001E;
inline constexpr TagId TAG_CONTENT_PROVIDER = 0x1001F;
inline constexpr TagId TAG_PERIOD = 0x10020;
inline constexpr TagId TAG_COMMENT = 0x10021;
inline constexpr TagId TAG_LOCATION = 0x10022;
inline constexpr TagId TAG_LICENSE = 0x10023;
inline constexpr TagId TAG_ISRC = 0x10024;
inline constexpr TagId TAG_METADATA_PROVIDER = 0x10025;
inline constexpr TagId TAG_UNIQUE_FILE_ID = 0x10026;
inline constexpr TagId TAG_KEYWORDS = 0x10027;
// Numbers 0x28 and 0x29 are passed over for the same reason as 8: the two derived artist tags hold
// them.
inline constexpr TagId TAG_SOFTWARE_USED = 0x1002A;
inline constexpr TagId TAG_EQUIPMENT_MAKER = 0x1002B;
inline constexpr TagId TAG_EQUIPMENT_MODEL = 0x1002C;
// The string tags go on in blocks that begin just after a round decimal number: 0x65 is 101 here,
// then 0xC9 (201), 0x12D (301) and 0x191 (401).
inline constexpr TagId TAG_STREAM_URL = 0x10065;
inline constexpr TagId TAG_FILE_URL = 0x10066;
inline constexpr TagId TAG_SOURCE_URL = 0x10067;
inline constexpr TagId TAG_AUTHOR_URL = 0x10068;
inline constexpr TagId TAG_COPYRIGHT_URL = 0x10069;
inline constexpr TagId TAG_ALBUMCOVER_URL = 0x1006A;
inline constexpr TagId TAG_COMMERCIAL_URL = 0x1006B;
inline constexpr TagId TAG_STATION_URL = 0x1006C;
inline constexpr TagId TAG_ALBUM_ARTWORK_URL = 0x1006D;
inline constexpr TagId TAG_ACTOR = 0x100C9;
inline constexpr TagId TAG_STUDIO = 0x100CA;
inline constexpr TagId TAG_DIRECTOR = 0x100CB;
inline constexpr TagId TAG_PRODUCER = 0x100CC;
inline constexpr TagId TAG_STATION_ID = 0x1012D;
inline constexpr TagId TAG_BAND = 0x1012E;
inline constexpr TagId TAG_FREQUENCY = 0x1012F;
inline constexpr TagId TAG_FORMAT = 0x10130;
inline constexpr TagId TAG_CITY = 0x10131;
inline constexpr TagId TAG_ABSTRACT = 0x10132;
inline constexpr TagId TAG_AUTHOR = 0x10133;
inline constexpr TagId TAG_CUSTOM_1 = 0x10191;
inline constexpr TagId TAG_CUSTOM_2 = 0x10192;
// The integer block starts at 1001 (0x3E9) with kind 2 above it. Its gaps at 0x3EA, 0x3EB and
// 0x3F7 are taken by the three rating tags below.
inline constexpr TagId TAG_TRACK_NUMBER = 0x203E9;
inline constexpr TagId TAG_LENGTH = 0x203EC;
inline constexpr TagId TAG_BIT_RATE = 0x203ED;
// There is no boolean kind, so yes-or-no tags such as this one and the IS_ tags have the integer
// kind.
inline constexpr TagId TAG_PROTECTED = 0x203EE;
inline constexpr TagId TAG_SIZE = 0x203EF;
inline constexpr TagId TAG_SAMPLE_RATE = 0x203F0;
inline constexpr TagId TAG_CHANNELS = 0x203F1;
inline constexpr TagId TAG_BITS_PER_SAMPLE = 0x203F2;
inline constexpr TagId TAG_IS_VBR = 0x203F3;
inline constexpr TagId TAG_IS_LOSSLESS = 0x203F4;
inline constexpr TagId TAG_BPM = 0x203F5;
inline constexpr TagId TAG_FORMAT_TAG = 0x203F6;
inline constexpr TagId TAG_IS_PART_OF_COMPILATION = 0x203F8;
inline constexpr TagId TAG_TRACK_COUNT = 0x203F9;
inline constexpr TagId TAG_DISC_NUMBER = 0x203FA;
inline constexpr TagId TAG_DISC_COUNT = 0x203FB;
inline constexpr TagId TAG_IMAGE_WIDTH = 0x203FC;
inline constexpr TagId TAG_IMAGE_HEIGHT = 0x203FD;
inline constexpr TagId TAG_BITS_PER_PIXEL = 0x203FE;
// Kind 4 begins here, numbered from 2001 (0x7D1).
inline constexpr TagId TAG_ACQUISITION_TIME = 0x407D1;
inline constexpr TagId TAG_CREATION_DATE = 0x407D2;
inline constexpr TagId TAG_RELEASE_DATE = 0x407D3;
inline constexpr TagId TAG_RECORDING_DATE = 0x407D4;
inline constexpr TagId TAG_MARKER_COUNT = 0x407D5;
inline constexpr TagId TAG_FILE_CREATION_DATE = 0x407D6;
inline constexpr TagId TAG_FILE_LAST_ACCESS_DATE = 0x407D7;
inline constexpr TagId TAG_FILE_LAST_WRITE_DATE = 0x407D8;
inline constexpr TagId TAG_FILE_LAST_PLAYED_DATE = 0x407D9;
// Kind 3, numbered from 3001 (0xBB9). The kind blocks do not follow the order of TagKind: the
// reals come after the dates although their kind value is lower.
inline constexpr TagId TAG_RESOLUTION_PRIVATE = 0x30BB9;
inline constexpr TagId TAG_HORIZONTAL_RESOLUTION = 0x30BBA;
inline constexpr TagId TAG_VERTICAL_RESOLUTION = 0x30BBB;
inline constexpr TagId TAG_MCDI = 0x50FA1;
// Kind 6, numbered from 5001 (0x1389). Three more plain GUID tags stand at the end of the table,
// so this block is not the full set.
inline constexpr TagId TAG_COLLECTION_ID = 0x61389;
inline constexpr TagId TAG_COLLECTIONGROUP_ID = 0x6138A;
inline constexpr TagId TAG_CONTENT_ID = 0x6138B;
inline constexpr TagId TAG_MEDIACLASS_PRIMARY_ID = 0x6138C;
inline constexpr TagId TAG_MEDIACLASS_SECONDARY_ID = 0x6138D;
inline constexpr TagId TAG_SUBSCRIPTION_CONTENT_ID = 0x6138E;
// The first extended tag: 0x80021771 is the flag, kind 2 and number 6001. From here on plain and
// extended tags are mixed, and the kind changes from row to row within a group, so take both from
// the identifier.
inline constexpr TagId TAG_PLAY_COUNT = 0x80021771;
inline constexpr TagId TAG_MARKER_LOCATION = 0x80021772;
inline constexpr TagId TAG_MARKER_NAME = 0x80011773;
inline constexpr TagId TAG_MARKER_THUMBNAIL = 0x80051774;
inline constexpr TagId TAG_GENRE_COLLECTION = 0x8001177A;
inline constexpr TagId TAG_ARTWORK_DATA = 0x80051B59;
inline constexpr TagId TAG_ARTWORK_MIMETYPE = 0x80011B5A;
inline constexpr TagId TAG_ARTWORK_CAPTION = 0x80011B5B;
inline constexpr TagId TAG_ARTWORK_TYPE = 0x80021B5C;
// The one plain tag in the artwork group: it holds a single integer, while the tags around it are
// multi-valued.
inline constexpr TagId TAG_ARTWORK_CURRENT = 0x21B5D;
inline constexpr TagId TAG_ARTWORK_OFFSET = 0x80021B5E;
inline constexpr TagId TAG_ARTWORK_SIZE = 0x80021B5F;
inline constexpr TagId TAG_ARTWORK_CRC = 0x80021B60;
// The only tag here that is both extended and GUID-valued, so TagKindExt gives 0x8006 for it
// alone.
inline constexpr TagId TAG_ARTWORK_HEADER = 0x80061B61;
// Extended and integer-valued, unlike the five ReplayGain tags after it, which are plain reals.
inline constexpr TagId TAG_REPLAYGAIN_ORIGINATORS = 0x80022711;
inline constexpr TagId TAG_REPLAYGAIN_TRACK_GAIN = 0x32712;
inline constexpr TagId TAG_REPLAYGAIN_ALBUM_GAIN = 0x32713;
inline constexpr TagId TAG_REPLAYGAIN_TRACK_PEAK = 0x32714;
inline constexpr TagId TAG_REPLAYGAIN_ALBUM_PEAK = 0x32715;
inline constexpr TagId TAG_REPLAYGAIN_REFERENCE_VOLUME = 0x32716;
inline constexpr TagId TAG_WMA_DRC_AVERAGE_REFERENCE = 0x22AF9;
inline constexpr TagId TAG_WMA_DRC_AVERAGE_TARGET = 0x22AFA;
inline constexpr TagId TAG_WMA_DRC_PEAK_REFERENCE = 0x22AFB;
inline constexpr TagId TAG_WMA_DRC_PEAK_TARGET = 0x22AFC;
inline constexpr TagId TAG_WMA_AVERAGE_LEVEL = 0x22AFD;
inline constexpr TagId TAG_WMA_PEAK_VALUE = 0x22AFE;
inline constexpr TagId TAG_WMA_MARKER_OBJECT = 0x52CED;
inline constexpr TagId TAG_ITUNES_TRACK_GUID = 0x12D51;
inline constexpr TagId TAG_ITUNES_TRACK_WEB_FEED = 0x12D52;
inline constexpr TagId TAG_ITUNES_PODCAST_FLAG = 0x22D53;
inline constexpr TagId TAG_ID3_VOLUME_IDENTIFICATION = 0x80012EE1;
// The volume group spreads over three kinds: the identification is a string, this is a real and
// the peak is an integer. Reading all of them through one type would go wrong.
inline constexpr TagId TAG_ID3_VOLUME_ADJUSTMENT = 0x80032EE2;
inline constexpr TagId TAG_ID3_VOLUME_PEAK = 0x80022EE3;
inline constexpr TagId TAG_ID3_CHAPTER_BLOCK = 0x80052EE4;
inline constexpr TagId TAG_ID3_TABLE_OF_CONTENTS_BLOCK = 0x80052EE5;
inline constexpr TagId TAG_ID3_VOLUME_RVA2_BLOCK = 0x80022EE6;
inline constexpr TagId TAG_ID3_CHAPTER_ID = 0x80012F45;
inline constexpr TagId TAG_ID3_CHAPTER_TITLE = 0x80012F46;
inline constexpr TagId TAG_ID3_CHAPTER_DESCRIPTION = 0x80012F47;
inline constexpr TagId TAG_ID3_CHAPTER_TIMES = 0x80052F48;
inline constexpr TagId TAG_ID3_CHAPTER_URL = 0x80012F49;
inline constexpr TagId TAG_ID3_CHAPTER_LINK_TEXT = 0x80012F4A;
inline constexpr TagId TAG_ID3_CHAPTER_LINK_ID = 0x80012F4B;
inline constexpr TagId TAG_ID3_CHAPTER_PICTURE = 0x80022F4C;
inline constexpr TagId TAG_ID3_CHAPTER_HAS_OTHER = 0x80022F4D;
inline constexpr TagId TAG_ID3_TOC_ID = 0x80012FA9;
inline constexpr TagId TAG_ID3_TOC_FLAGS = 0x80022FAA;
inline constexpr TagId TAG_ID3_TOC_NAME = 0x80012FAB;
inline constexpr TagId TAG_ID3_TOC_DESCRIPTION = 0x80012FAC;
inline constexpr TagId TAG_ID3_TOC_CHILD_COUNT = 0x80022FAD;
inline constexpr TagId TAG_ID3_TOC_CHILD_INSTANCE = 0x80022FAE;
inline constexpr TagId TAG_ID3_TOC_CHILD_ID = 0x80012FAF;
inline constexpr TagId TAG_ID3_TOC_HAS_OTHER_TAGS = 0x80022FB0;
inline constexpr TagId TAG_UNSYNC_LYRICS_LANGUAGE = 0x8001300D;
inline constexpr TagId TAG_UNSYNC_LYRICS_DESCRIPTION = 0x8001300E;
inline constexpr TagId TAG_UNSYNC_LYRICS_TEXT = 0x8001300F;
inline constexpr TagId TAG_SYNC_LYRICS_LANGUAGE = 0x80013010;
inline constexpr TagId TAG_SYNC_LYRICS_CONTENT_TYPE = 0x80023011;
inline constexpr TagId TAG_SYNC_LYRICS_ENCODING = 0x80023012;
inline constexpr TagId TAG_SYNC_LYRICS_TIME_FORMAT = 0x80023013;
inline constexpr TagId TAG_SYNC_LYRICS_DESCRIPTION = 0x80013014;
inline constexpr TagId TAG_SYNC_LYRICS_DATA = 0x80053015;
// The name, type and data are separate multi-valued tags of kinds string, integer and blob.
inline constexpr TagId TAG_UNHANDLED_TAG_NAME = 0x80014A39;
inline constexpr TagId TAG_UNHANDLED_TAG_TYPE = 0x80024A3A;
inline constexpr TagId TAG_UNHANDLED_TAG_DATA = 0x80054A3B;
inline constexpr TagId TAG_MORE_COMMENTS = 0x80014A3C;
inline constexpr TagId TAG_MORE_COMMENTS_LANGUAGE = 0x80014A3D;
inline constexpr TagId TAG_MORE_COMMENTS_SHORT = 0x80014A3E;
// These three take the GUIDs defined at the end of the header as their values.
inline constexpr TagId TAG_COLLECTION = 0x64DBC;
inline constexpr TagId TAG_MEDIATYPE = 0x64DBD;
inline constexpr TagId TAG_MEDIASUBTYPE = 0x64DBE;

// Private tags outside the table: library items, stored queries and playlist entries.
inline constexpr TagId TAG_DERIVED_TAGS = 0x80027533;
// An operator is stored with the compared tag's identifier as its instance. The instance says what
// is compared and the integer value says how, for example 61 under TAG_MEDIATYPE for "media type
// equals".
inline constexpr TagId TAG_QUERY_OPERATOR = 0x80027532;
inline constexpr TagId TAG_QUERY_MISSING = 0x80027534;
inline constexpr TagId TAG_DATE_ADDED = 0x47918;
inline constexpr TagId TAG_DATE_STORED = 0x47919;
inline constexpr TagId TAG_PLAYLIST_TITLE = 0x175F9;
inline constexpr TagId TAG_PLAYLIST_LENGTH = 0x275FA;
// Set to 1 on an item whose tags could not be read, so that it never replaces a stored item's tags.
inline constexpr TagId TAG_READ_FAILED = 0x27595;
// This and the next five constants are ordinary table numbers that fill the gaps left above, not
// private numbers like those just before them.
inline constexpr TagId TAG_ALBUM_ARTIST = 0x10008;
inline constexpr TagId TAG_DERIVED_TRACK_ARTIST = 0x10028;
inline constexpr TagId TAG_DERIVED_ALBUM_ARTIST = 0x10029;
inline constexpr TagId TAG_RATING = 0x203EA;
inline constexpr TagId TAG_AUTO_RATING = 0x203EB;
inline constexpr TagId TAG_PRIVATE_RATING = 0x203F7;
// What the file reader guessed from the path.
inline constexpr TagId TAG_GUESSED_TAGS = TAG_DERIVED_TAGS;

// ---- Query items ----------------------------------------------------------------------------------------

inline constexpr TagId TAG_QUERY_PARAMS = 0x80027531;
// The query tags run from 0x7531 to 0x753D, but 0x7532 to 0x7534 are declared earlier, among the
// private tags. The next unused number in the run is 0x753E.
inline constexpr TagId TAG_QUERY_TEXT = 0x80017535;
inline constexpr TagId TAG_QUERY_PREFILTER = 0x80027536;
inline constexpr TagId TAG_QUERY_PREFILTER_CONTEXT = 0x80027537;
inline constexpr TagId TAG_QUERY_POSTFILTER = 0x80027538;
inline constexpr TagId TAG_QUERY_POSTFILTER_CONTEXT = 0x80027539;
inline constexpr TagId TAG_QUERY_GROUP = 0x8005753A;
inline constexpr TagId TAG_QUERY_KEY_TAG = 0x8002753B;
inline constexpr TagId TAG_QUERY_CANCEL = 0x8002753C;
inline constexpr TagId TAG_QUERY_CANCEL_CONTEXT = 0x8002753D;

// Instances of TAG_QUERY_PARAMS.
inline constexpr std::int32_t kQueryParamTag = 1, kQueryParamFlags = 2, kQueryParamValidity = 3, kQueryParamCount = 4,
                         kQueryParamDuration = 5, kQueryParamSize = 6, kQueryParamSecondTag = 7;

// Query flags (TAG_QUERY_PARAMS instance 2).
inline constexpr std::uint32_t kQueryExcludeDerived = 0x1;
// The flags are single bits meant to be combined with OR: random order plus negate is 0x2 | 0x4 =
// 0x6.
inline constexpr std::uint32_t kQueryRandomOrder = 0x2;
inline constexpr std::uint32_t kQueryNegate = 0x4;
inline constexpr std::uint32_t kQueryEmptyAsAbsent = 0x8;
inline constexpr std::uint32_t kQueryMarkDerived = 0x10;
inline constexpr std::uint32_t kQueryLoadKeyTag = 0x20;
// A mask over six bits, 6 to 11 (0x40 to 0x800), and not a single flag. It starts right above
// kQueryLoadKeyTag (0x20), so masking with it picks up none of the flags before it.
inline constexpr std::uint32_t kQueryDateBits = 0xFC0;

// Bit 16, a different bit from kQueryNegate (0x4) and above everything the flags use (up to
// 0xFFF), so testing one constant never detects the other.
inline constexpr std::uint32_t kQueryNegated = 0x10000;
inline constexpr std::int32_t kQueryOperatorHas = 100;

// Operators under TAG_QUERY_OPERATOR (instance = the tag compared): GUID tags compare equal (61) or not (62).
inline constexpr std::int32_t kQueryOperatorGuidEqual = 61;
// Operators are plain numbers to compare with ==, not bits: 61 | 62 is 63, which is neither of
// them.
inline constexpr std::int32_t kQueryOperatorGuidNotEqual = 62;
// Release dates: the date text starts with the value.
inline constexpr std::int32_t kQueryOperatorDateStartsWith = 45;

// ---- Values of the GUID-valued tags ---------------------------------------------------------------------

// TAG_COLLECTION: the device's own content, network shares, and the value every other collection differs from.
inline constexpr plat::text::Guid kCollectionDevice = {
    0xbe5187bb, 0x35ee, 0x493a, {0x92, 0x5a, 0xed, 0x78, 0xf2, 0x4c, 0xc3, 0x6f}};
// The first three fields are integers and the last eight are bytes in reading order, so this is
// 3da07ab6-743a-4fdd-83c8-5c6660d93aae as text. On a little-endian machine the first field lies in
// memory as b6 7a a0 3d, which matters when it is compared with raw bytes.
inline constexpr plat::text::Guid kCollectionNetwork = {
    0x3da07ab6, 0x743a, 0x4fdd, {0x83, 0xc8, 0x5c, 0x66, 0x60, 0xd9, 0x3a, 0xae}};
inline constexpr plat::text::Guid kCollectionOther = {
    0xb9831e88, 0x6d07, 0x47a8, {0xa1, 0x8c, 0xc9, 0xab, 0x2a, 0xcf, 0x40, 0xa9}};
// TAG_MEDIATYPE.
inline constexpr plat::text::Guid kMediaTypeAudioGuid = {
    0xd21ef878, 0x87bc, 0x4277, {0x92, 0xea, 0x58, 0x5e, 0x16, 0xc7, 0xaf, 0xd9}};
inline constexpr plat::text::Guid kMediaTypeVideoGuid = {
    0x35b405e5, 0x6db6, 0x457e, {0xb7, 0x9f, 0xbb, 0x24, 0xee, 0xc5, 0xc9, 0xf4}};
inline constexpr plat::text::Guid kMediaTypeImageGuid = {
    0x5bb20836, 0xdc29, 0x4391, {0xb0, 0x36, 0x41, 0x7f, 0x56, 0xd7, 0xf3, 0xc7}};
// A fourth media type beside audio, video and image, so code that branches on TAG_MEDIATYPE cannot
// assume one of those three.
inline constexpr plat::text::Guid kMediaTypeNestedGuid = {
    0xf1bcf888, 0x07d3, 0x404d, {0xbc, 0xde, 0x4f, 0x9f, 0xad, 0x68, 0x42, 0x4c}};
// TAG_MEDIASUBTYPE: podcast episodes.
inline constexpr plat::text::Guid kMediaSubtypePodcastGuid = {
    0x6b2c5e3a, 0x1499, 0x421c, {0x9e, 0x36, 0xc9, 0x11, 0x57, 0xb3, 0x87, 0xe1}};

}  // namespace orv
