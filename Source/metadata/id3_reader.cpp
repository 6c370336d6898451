// ID3 tags: ID3v2.2, 2.3 and 2.4 at the start of a file or, by its footer, at the end; the ID3v1 block.
// Every size in a tag is checked against the bytes actually held before it is used.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "metadata/asf_names.h"
#include "metadata/id3_internal.h"
#include "metadata/tag_helpers.h"
#include "platform/text/case.h"
#include "platform/text/number.h"

namespace orv {
namespace {

enum class Kind {
  Text,
  Date,
  Url,
  Number,
  TrackDisc,
  Bytes,
  Comment,
  Picture,
  Rating,
  Lyrics,
  SyncLyrics,
  Chapter,
  Toc
};

// Ties a frame id, in its four-character and its version 2.2 spelling, to a tag and to the way
// ReadTableFrame reads it. Frames such as TCON, TXXX, RVA2 and PRIV have no row; HandleFrame picks
// them out itself.
struct FrameRow {
  const char* id;
  const char* id22;  // "" when version 2.2 has none
  TagId tag;
  Kind kind;
};

constexpr FrameRow kFrames[] = {
    {"COMM", "COM", TAG_MORE_COMMENTS, Kind::Comment},
    {"TCOM", "TCM", TAG_COMPOSER, Kind::Text},
    {"TPE2", "TP2", TAG_ALBUM_ARTIST, Kind::Text},
    {"TIT2", "TT2", TAG_TITLE, Kind::Text},
    {"TPE1", "TP1", TAG_ARTIST, Kind::Text},
    {"TRCK", "TRK", TAG_TRACK_NUMBER, Kind::TrackDisc},
    {"TPOS", "TPA", TAG_DISC_NUMBER, Kind::TrackDisc},
    {"TALB", "TAL", TAG_ALBUM, Kind::Text},
    {"TIT1", "TT1", TAG_GROUP_DESCRIPTION, Kind::Text},
    {"TIT3", "TT3", TAG_COMMENT, Kind::Text},
    {"TPE3", "TP3", TAG_CONDUCTOR, Kind::Text},
    {"TEXT", "TXT", TAG_WRITER, Kind::Text},
    {"TENC", "TEN", TAG_DATA_PROVIDER, Kind::Text},
    {"TBPM", "TBP", TAG_BPM, Kind::Number},
    {"TLEN", "TLE", TAG_LENGTH, Kind::Number},
    {"TKEY", "TKE", TAG_KEY, Kind::Text},
    {"TLAN", "TLA", TAG_LANGUAGE, Kind::Text},
    {"TFLT", "TFT", TAG_TYPE, Kind::Text},
    {"TMED", "TMT", TAG_MEDIA, Kind::Text},
    {"TMOO", "", TAG_MOOD, Kind::Text},
    {"TCAT", "TCT", TAG_CATEGORY, Kind::Text},
    {"TDES", "TDS", TAG_ITEM_DESCRIPTION, Kind::Text},
    {"TGID", "TID", TAG_ITUNES_TRACK_GUID, Kind::Text},
    {"WFED", "WFD", TAG_ITUNES_TRACK_WEB_FEED, Kind::Text},
    {"PCST", "PCS", TAG_ITUNES_PODCAST_FLAG, Kind::Number},
    {"TCOP", "TCR", TAG_COPYRIGHT, Kind::Text},
    {"TPRO", "", TAG_PRODUCER, Kind::Text},
    {"TPUB", "TPB", TAG_LABEL, Kind::Text},
    {"TRSN", "", TAG_STATION_ID, Kind::Text},
    {"TDEN", "", TAG_CREATION_DATE, Kind::Date},
    {"TDRL", "TDR", TAG_RELEASE_DATE, Kind::Date},
    {"TORY", "TOR", TAG_RELEASE_DATE, Kind::Date},
    {"TDRC", "TRD", TAG_RECORDING_DATE, Kind::Date},
    {"TYER", "TYE", TAG_RECORDING_DATE, Kind::Date},
    {"WCOM", "WCM", TAG_COMMERCIAL_URL, Kind::Url},
    {"WCOP", "WCP", TAG_COPYRIGHT_URL, Kind::Url},
    {"WOAF", "WAF", TAG_FILE_URL, Kind::Url},
    {"WOAR", "WAR", TAG_AUTHOR_URL, Kind::Url},
    {"WOAS", "WAS", TAG_SOURCE_URL, Kind::Url},
    {"WORS", "", TAG_STATION_URL, Kind::Url},
    {"MCDI", "MCI", TAG_MCDI, Kind::Bytes},
    {"ISRC", "TRC", TAG_ISRC, Kind::Text},
    {"APIC", "PIC", TAG_ARTWORK_DATA, Kind::Picture},
    {"POPM", "", TAG_RATING, Kind::Rating},
    {"USLT", "ULT", TAG_UNSYNC_LYRICS_TEXT, Kind::Lyrics},
    {"SYLT", "SLT", TAG_SYNC_LYRICS_DATA, Kind::SyncLyrics},
    {"CHAP", "", TAG_ID3_CHAPTER_BLOCK, Kind::Chapter},
    {"CTOC", "", TAG_ID3_TABLE_OF_CONTENTS_BLOCK, Kind::Toc},
};

// The test of id22 keeps rows without a 2.2 id from matching an empty id.
const FrameRow* FindFrame(std::string_view id) {
  for (const FrameRow& row : kFrames)
    if (id == row.id || (*row.id22 && id == row.id22)) return &row;
  return nullptr;
}

// Characters take two bytes in these encodings, so FirstText and ReadGenre drop an odd last byte.
bool IsUtf16(int encoding) { return encoding == 1 || encoding == 2 || encoding == 17; }

// Serves the header ("ID3") and the footer ("3DI"), which share one layout: magic, version,
// revision, flags, four size bytes. Size bytes have a clear top bit, so 0x80 or more shows that
// the magic turned up by chance. Needs 10 readable bytes.
bool IsHeader(const std::uint8_t* p, const char* magic) {
  return std::memcmp(p, magic, 3) == 0 && p[3] <= 4 && p[4] != 0xFF && p[6] < 0x80 && p[7] < 0x80 && p[8] < 0x80 &&
         p[9] < 0x80;
}

// FF 00 back to FF, in place; returns the new length.
std::size_t RestoreUnsync(std::uint8_t* p, std::size_t n) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    p[out++] = p[i];
    // Only one zero is dropped after each FF: FF 00 00 becomes FF 00. The write position never
    // passes the read position, so one buffer is enough.
    if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0) ++i;
  }
  return out;
}

bool OnlyZeros(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

bool IsAlnum(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A number at the start of decoded text, and the count after its first '/'.
void ReadNumberPair(const std::u16string& text, std::int32_t* number, std::int32_t* count) {
  *number = plat::text::WcsToL(text);
  *count = 0;
  // "3/12" gives 3 and 12; "3" gives 3 and 0, which ReadTableFrame takes as no count.
  const std::size_t slash = text.find(u'/');
  if (slash != text.npos) *count = plat::text::WcsToL(std::u16string_view(text).substr(slash + 1));
}

// A leading decimal number ("%d": blanks, a sign, digits) and the digits it was written with.
bool ReadDecimal(std::u16string_view s, std::int32_t* value) {
  // No digits or an overflow counts as no number, and ReadGenre then treats the characters as a
  // name.
  std::size_t end = 0;
  bool overflow = false;
  *value = plat::text::WcsToL(s, &end, 10, &overflow);
  return end > 0 && !overflow;
}

// Splits each string of the frame into genres. A bare number or one in parentheses becomes a genre
// name; other text is taken as it stands. "(4)Eurodisco" gives the name of genre 4 and then
// "Eurodisco". Every pass of the inner loop shortens `rest`, so it ends.
void ReadGenre(const Id3FrameRecord& frame, TagTextJoiner& joiner) {
  const std::uint8_t* data = frame.data();
  std::size_t pos = 0;
  while (pos < frame.size) {
    const std::size_t extent = TagTextExtent(data + pos, frame.size - pos, frame.encoding);
    std::u16string text;
    DecodeTagText(data + pos, frame.encoding, extent - (IsUtf16(frame.encoding) ? extent % 2 : 0), &text);
    pos += extent;
    std::u16string_view rest = text;
    // The first ')' at or after a position only moves forward with it, so the text is searched once.
    std::size_t close = text.find(u')');
    auto closeFrom = [&](std::size_t from) {
      if (close != text.npos && close < from) close = text.find(u')', from);
      return close;
    };
    while (!rest.empty()) {
      std::u16string genre;
      std::int32_t n = 0;
      std::u16string written;
      // Puts the number in its plainest form, and the conditions below require the text to start
      // with exactly that. "04" is therefore kept as a name rather than read as genre 4. It
      // returns true so that it can stand inside a condition.
      auto writeBack = [&](std::int32_t value, bool parens) {
        const std::string digits = parens ? "(" + std::to_string(value) + ")" : std::to_string(value);
        written.assign(digits.begin(), digits.end());
        return true;
      };
      if (ReadDecimal(rest, &n)) writeBack(n, false);
      // A bare number counts only when it is all that is left or a '(' follows: "17(4)" starts
      // with genre 17, while "80s Pop" stays a name.
      if (!written.empty() && rest.starts_with(written) &&
          (rest.size() == written.size() || rest[written.size()] == u'(')) {
        GenreName(&genre, n % 256);
        rest.remove_prefix(written.size());
      } else if (rest.size() > 2 && rest[0] == u'(' && ReadDecimal(rest.substr(1), &n) && writeBack(n, true) &&
                 rest.starts_with(written)) {
        GenreName(&genre, n % 256);
        rest.remove_prefix(written.size());
      } else if (rest[0] == u'(') {
        // "((" opens a name that itself starts with a parenthesis; both characters are skipped, so
        // "((Foo)" gives "Foo".
        const std::size_t skip = rest.size() > 1 && rest[1] == u'(' ? 2 : 1;
        const std::size_t at = static_cast<std::size_t>(rest.data() - text.data());
        // `rest` is a view into `text`, so the pointer difference is its position there. For
        // "(RX)Rock" the ')' is at 3: two characters from 1 give "RX", four are removed and "Rock"
        // is left.
        const std::size_t found = closeFrom(at + skip);
        if (found != text.npos) {
          genre = rest.substr(skip, found - at - skip);
          rest.remove_prefix(found - at + 1);
        } else {
          // Without a closing parenthesis the name runs to the next opening one: "(Foo(Bar" gives
          // "Foo" and "Bar".
          const std::size_t open = rest.find(u'(', skip);
          const std::size_t end = open == rest.npos ? rest.size() : open;
          genre = rest.substr(skip, end - skip);
          rest.remove_prefix(end);
        }
      } else {
        genre = rest;
        rest = {};
      }
      if (!genre.empty()) joiner.Append(TAG_GENRE, genre, u";");
    }
  }
}

// The description, compared without regard to case, picks one of three replay gain tags; a frame
// with another description stores nothing.
void ReadUserText(const Id3FrameRecord& frame, MediaItem* item) {
  if (frame.size <= 3) return;
  const std::uint8_t* data = frame.data();
  const std::size_t extent = TagTextExtent(data, frame.size, frame.encoding);
  std::u16string description;
  DecodeTagText(data, frame.encoding, extent, &description);
  TagId tag = 0;
  if (!plat::text::CompareNoCase(description, u"replaygain_track_gain"))
    tag = TAG_REPLAYGAIN_TRACK_GAIN;
  else if (!plat::text::CompareNoCase(description, u"replaygain_track_peak"))
    tag = TAG_REPLAYGAIN_TRACK_PEAK;
  else if (!plat::text::CompareNoCase(description, u"replaygain_album_gain"))
    tag = TAG_REPLAYGAIN_ALBUM_GAIN;
  if (!tag || extent >= frame.size) return;
  std::u16string value = id3::FirstText(data + extent, frame.size - extent, frame.encoding);
  // A number written with a decimal comma: "0,98" is stored as "0.98".
  if (value.starts_with(u"0,")) value[1] = u'.';
  if (!value.empty()) item->SetString(tag, value.c_str());
}

// PRIV frames that carry a Windows Media attribute. False when the frame is not one of them.
bool ReadPrivate(const Id3FrameRecord& frame, MediaItem* item) {
  const std::uint8_t* data = frame.full.data();
  const std::size_t n = frame.fullSize();
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, n));
  if (!zero) return false;
  const std::size_t ownerLength = static_cast<std::size_t>(zero - data);
  // The frame starts with an owner name and its zero, and the rest is the value. Each byte of the
  // name becomes one character, and the name is looked up among the ASF attributes.
  std::u16string owner(data, data + ownerLength);
  const TagId tag = FindAsfAttributeTag(owner.c_str(), ProcessUnhandledTags());
  const std::uint8_t* value = zero + 1;
  const std::size_t size = n - ownerLength - 1;
  // The value must have the size its kind needs: 16 bytes for a GUID, an even number for UTF-16
  // text, 4 for an integer. A false answer, given for a failed store as well, sends the frame on
  // to StoreUnhandled.
  switch (TagKindExt(tag)) {
    case kKindGuid:
      if (size != 16) return false;
      {
        Guid g;
        static_assert(sizeof g == 16);
        std::memcpy(&g, value, 16);
        return Succeeded(item->SetGuid(tag, &g));
      }
    case kKindString: {
      if (size % 2) return false;
      std::u16string text;
      DecodeTagText(value, kTagTextUtf16Le, size, &text);
      return Succeeded(item->SetString(tag, text.c_str()));
    }
    case kKindInt:
      if (size != 4) return false;
      return Succeeded(item->SetInt(tag, static_cast<std::int32_t>(ReadLittleEndian(value, 4))));
    default: return false;
  }
}

// Keeps a frame that no reader took, when unhandled tags are wanted: its id, its first byte as the
// type and the bytes behind that, all at one instance. An empty frame leaves just its id.
void StoreUnhandled(const Id3FrameRecord& frame, MediaItem* item) {
  if (!ProcessUnhandledTags()) return;
  const std::int32_t n = FirstFreeInstance(item, TAG_UNHANDLED_TAG_NAME);
  if (n == kNoFreeInstance) return;
  std::u16string id(frame.id, frame.id + std::strlen(frame.id));
  SetExtendedText(item, TAG_UNHANDLED_TAG_NAME, n, id);
  if (frame.fullSize() == 0) return;
  SetExtendedInt(item, TAG_UNHANDLED_TAG_TYPE, n, frame.encoding);
  if (frame.size) item->SetValue(TAG_UNHANDLED_TAG_DATA, n, frame.data(), frame.size);
}

// The first switch serves kinds that read the frame in their own way and return. The remaining
// kinds share the decoding of one text below it, and the second switch decides how that text is
// stored.
void ReadTableFrame(const FrameRow& row, const Id3FrameRecord& frame, int version, MediaItem* item,
                    std::int32_t* pictureCounter) {
  const std::uint8_t* data = frame.data();
  switch (row.kind) {
    case Kind::Bytes:
      // These frames have no encoding byte, so the data is taken from full, and only when
      // unhandled tags are wanted.
      if (ProcessUnhandledTags() && frame.fullSize())
        item->SetBlob(row.tag, frame.full.data(), static_cast<std::uint32_t>(frame.fullSize()));
      return;
    case Kind::Comment: id3::ReadComment(frame, item); return;
    case Kind::Lyrics: id3::ReadLyrics(frame, item); return;
    case Kind::SyncLyrics: id3::ReadSyncLyrics(frame, item); return;
    case Kind::Rating: id3::ReadPopularity(frame, item); return;
    case Kind::Chapter: id3::ReadChapter(frame, version, item); return;
    case Kind::Toc: id3::ReadTableOfContents(frame, version, item); return;
    case Kind::Picture:
      // The first flag tells StorePicture whether the frame has a three-character id, that is,
      // comes from a version 2.2 tag.
      StorePicture(frame.encoding, data, frame.size, item, std::strlen(frame.id) == 3, false, pictureCounter,
                   frame.verbatim, frame.fileOffset);
      return;
    case Kind::Url: {
      // Links carry no encoding byte: they start at full[0] and are decoded with the tag code
      // page.
      const std::u16string url = DecodeCodePageText(TagCodePage(), frame.full.data(), frame.fullSize());
      if (!url.empty()) item->SetString(row.tag, url.c_str());
      return;
    }
    default: break;
  }
  if (frame.size == 0) return;
  const std::u16string text = id3::FirstText(data, frame.size, frame.encoding);
  if (text.empty()) return;
  switch (row.kind) {
    case Kind::TrackDisc: {
      std::int32_t number, count;
      ReadNumberPair(text, &number, &count);
      item->SetInt(row.tag, number);
      // A missing or zero count leaves the count tag as it was.
      if (count != 0) item->SetInt(row.tag == TAG_DISC_NUMBER ? TAG_DISC_COUNT : TAG_TRACK_COUNT, count);
      return;
    }
    case Kind::Number: item->SetInt(row.tag, plat::text::WcsToL(text)); return;
    default: item->SetString(row.tag, text.c_str()); return;
  }
}

// Frames with rules of their own are picked out before the table is searched, some of them only
// for certain versions. Whatever is left over, including a PRIV frame that ReadPrivate refuses,
// goes to StoreUnhandled.
void HandleFrame(const Id3FrameRecord& frame, int version, MediaItem* item, std::int32_t* pictureCounter,
                 TagTextJoiner& joiner) {
  const std::string_view id = frame.id;
  if (id == "TCON" || id == "TCO") return ReadGenre(frame, joiner);
  if (id == "RGAD") return id3::ReadReplayGainFrame(frame, item);
  if (id == "RVA2") return id3::ReadRelativeVolume2(frame, version, item);
  if ((id == "RVAD" && version == 3) || (id == "RVA" && version == 2))
    return id3::ReadRelativeVolumeOld(frame, version, item);
  if ((id == "TXXX" && version == 3) || (id == "TXX" && version == 2)) return ReadUserText(frame, item);
  if (const FrameRow* row = FindFrame(id)) return ReadTableFrame(*row, frame, version, item, pictureCounter);
  if (id == "PRIV" && version == 3 && ReadPrivate(frame, item)) return;
  StoreUnhandled(frame, item);
}

// Adds a range check to the plug-in's seek and read. `r` must be open already. With length 0, as
// when the plug-in has no getLength, every ReadAt fails.
struct Reader {
  ReaderRecord* r;
  std::int64_t length = 0;

  bool ReadAt(std::int64_t pos, void* buffer, std::size_t n) {
    // A negative pos is refused first, so the cast to unsigned keeps its value and the sum cannot
    // overflow.
    if (pos < 0 || n == 0 || static_cast<std::uint64_t>(pos) + n > static_cast<std::uint64_t>(length)) return false;
    return r->seek(r, 0, pos) >= 0 && r->read(r, buffer, static_cast<std::int32_t>(n), 1) == 1;
  }
};

// Length of a whole tag (header, frames, footer) from a header or footer, 0 when unusable.
std::size_t TagLength(const std::uint8_t* h) { return ReadSyncsafe32(h + 6) + 10 + ((h[5] & 0x10) ? 10 : 0); }

// The field ends at its first zero or at n, and blanks before that end are cut, since both are
// used as padding.
std::u16string Id3v1Field(const std::uint8_t* p, std::size_t n) {
  std::size_t end = 0;
  while (end < n && p[end]) ++end;
  while (end > 0 && p[end - 1] == ' ') --end;
  return DecodeCodePageText(TagCodePage(), p, end);
}

// Fills only tags the item lacks, so values set earlier from an ID3v2 tag stay. `b` must hold the
// whole 128-byte block; the fields lie at fixed offsets, each starting where the one before it
// ends.
void ReadId3v1(const std::uint8_t* b, MediaItem* item) {
  auto missing = [item](TagId tag) {
    std::int32_t pos = -1;
    return Failed(item->IndexOfTag(tag, &pos)) || pos < 0;
  };
  auto text = [&](TagId tag, std::size_t offset, std::size_t n) {
    if (!missing(tag)) return;
    const std::u16string value = Id3v1Field(b + offset, n);
    if (!value.empty()) item->SetString(tag, value.c_str());
  };
  text(TAG_TITLE, 3, 30);
  text(TAG_ARTIST, 33, 30);
  text(TAG_ALBUM, 63, 30);
  text(TAG_RELEASE_DATE, 93, 4);
  text(TAG_COMMENT, 97, 30);
  if (missing(TAG_GENRE)) {
    std::u16string genre;
    GenreName(&genre, b[127]);
    if (!genre.empty()) item->SetString(TAG_GENRE, genre.c_str());
  }
  // A zero at 125 followed by a nonzero byte marks a track number in place of the comment's last
  // two bytes: a 28-character comment fills 97 to 124, and track 7 is a 7 at 126.
  if (b[125] == 0 && b[126] != 0 && missing(TAG_TRACK_NUMBER)) item->SetInt(TAG_TRACK_NUMBER, b[126]);
}

// Taggers write the year as TYER or TDRC, a recording date; the year views read the release date, which
// the readers of every other format set. A release date of the file's own wins.
void ReleaseDateFromRecordingDate(MediaItem* item) {
  std::int32_t pos = -1;
  if (Succeeded(item->IndexOfTag(TAG_RELEASE_DATE, &pos)) && pos >= 0) return;
  SystemTime recorded{};
  if (Succeeded(item->GetSystemTime(TAG_RECORDING_DATE, &recorded))) item->SetSystemTime(TAG_RELEASE_DATE, &recorded);
}

}  // namespace

namespace id3 {

std::u16string FirstText(const std::uint8_t* data, std::size_t count, int encoding) {
  std::size_t extent = TagTextExtent(data, count, encoding);
  // Half a character at the end is left out: an extent of 7 is decoded as 6 bytes.
  if (IsUtf16(encoding)) extent -= extent % 2;
  std::u16string text;
  DecodeTagText(data, encoding, extent, &text);
  return text;
}

// Walks the frames one after another and copies each into a record of its own, so the records
// outlive `bytes`. The walk ends at padding, at a frame that does not fit, or when too few bytes
// remain for a header.
std::vector<Id3FrameRecord> ParseFrames(int version, const std::uint8_t* bytes, std::size_t count,
                                        std::int64_t fileOffset, bool verbatim, bool unsyncAll) {
  std::vector<Id3FrameRecord> frames;
  const std::size_t header = version == 2 ? 6 : 10;
  const std::size_t idLength = version == 2 ? 3 : 4;
  auto validAt = [&](std::size_t q) { return q + idLength <= count && IsValidFrameId(bytes + q, version); };
  // Says that a plain 32-bit size is tried first. Version 2.3 starts that way; a 2.4 tag switches
  // to it below once a frame shows it.
  bool plainSizes = version == 3;
  std::size_t pos = 0;
  while (pos + header <= count && IsAlnum(bytes[pos])) {
    std::size_t size;
    if (version == 2) {
      size = static_cast<std::size_t>(ReadBigEndian(bytes + pos + 3, 3));
    } else {
      // Sizes below 128 read the same both ways, larger ones do not: 00 00 01 00 is 128 as
      // syncsafe and 256 as plain. What follows the frame under each reading settles the choice.
      const std::size_t s = ReadSyncsafe32(bytes + pos + 4);
      const std::size_t p = static_cast<std::size_t>(ReadBigEndian(bytes + pos + 4, 4));
      const std::size_t start = pos + header;
      // The syncsafe value is never above the plain one, so when it already reaches the end, the
      // plain one cannot fit better.
      if (start + s >= count) {
        size = s;
      } else if (plainSizes && start + p <= count) {
        size = p;
      } else if (validAt(start + s)) {
        size = s;
      } else if (start + p <= count &&
                 (start + p == count || validAt(start + p) || OnlyZeros(bytes + start + p, count - start - p))) {
        size = p;
        plainSizes = true;  // a writer that ignored syncsafe sizes does so for every frame
      } else {
        size = s;
      }
    }
    const std::size_t start = pos + header;
    // A frame that claims more than the tag holds would take in the frames after it: it and
    // everything after it are dropped.
    if (size > count - start) break;
    Id3FrameRecord frame;
    std::memcpy(frame.id, bytes + pos, idLength);
    frame.verbatim = verbatim;
    std::size_t skip = 0;
    bool unsync = false;
    if (version >= 3) {
      const std::uint8_t format = bytes[pos + 9];
      // The flags announce extra fields ahead of the data, which skip steps over; a 2.4 frame with
      // both a group id and a data length has 5 such bytes.
      if (version == 4) {
        if (format & 0x0C) frame.verbatim = false;  // compressed or encrypted: kept as stored
        if (format & 0x40) skip += 1;               // group id
        if (format & 0x01) skip += 4;               // data length indicator
        unsync = (format & 0x02) || unsyncAll;
      } else {
        if (format & 0xC0)
          frame.verbatim = false;
        else if (format & 0x20)
          skip += 1;
      }
    }
    // A frame shorter than its announced fields becomes empty: size 3 with skip 5 gives skip 3.
    skip = std::min(skip, size);
    frame.full.assign(bytes + start + skip, bytes + start + size);
    // Done after the extra fields are cut off. The bytes held then differ from those in the file,
    // so the frame is no longer verbatim.
    if (unsync) {
      frame.full.resize(RestoreUnsync(frame.full.data(), frame.full.size()));
      frame.verbatim = false;
    }
    if (!frame.full.empty()) {
      // The first byte is taken as the encoding in every frame. Readers of frames that have none,
      // such as links, use full instead of data().
      frame.encoding = frame.full[0];
      frame.size = static_cast<std::uint32_t>(frame.full.size() - 1);
    }
    // Points behind the encoding byte. With the frame area at file position 10, the first 2.3
    // frame without extra fields gets 10 + 10 + 0 + 1 = 21.
    if (fileOffset >= 0) frame.fileOffset = fileOffset + static_cast<std::int64_t>(start + skip + 1);
    // Two zeros end the last string for one-byte and two-byte characters alike; size was set
    // before and does not count them.
    frame.full.push_back(0);
    frame.full.push_back(0);
    frames.push_back(std::move(frame));
    pos = start + size;
  }
  return frames;
}

}  // namespace id3

// The caller must provide 3 readable bytes for version 2, otherwise 4. The first must be a capital
// letter, the others may be digits too, as in "TT2".
bool IsValidFrameId(const std::uint8_t* bytes, int version) {
  const int n = version == 2 ? 3 : 4;
  if (bytes[0] < 'A' || bytes[0] > 'Z') return false;
  for (int i = 1; i < n; ++i)
    if (!((bytes[i] >= 'A' && bytes[i] <= 'Z') || (bytes[i] >= '0' && bytes[i] <= '9'))) return false;
  return true;
}

// Seven bits count in each byte: 00 00 02 01 is 2 * 128 + 1 = 257.
std::uint32_t ReadSyncsafe32(const std::uint8_t* b) {
  return (std::uint32_t{b[0] & 0x7Fu} << 21) | (std::uint32_t{b[1] & 0x7Fu} << 14) |
         (std::uint32_t{b[2] & 0x7Fu} << 7) | (b[3] & 0x7Fu);
}

// Needs 10 readable bytes. The result includes the header and a footer if flagged: a size field of
// 500 gives 510, or 520 with a footer.
std::size_t Id3v2TagLength(const std::uint8_t* h) { return std::memcmp(h, "ID3", 3) == 0 ? TagLength(h) : 0; }

namespace {

// Finds the header and returns the frame area (unsynchronisation of 2.2/2.3 tags restored).
struct TagArea {
  int version = 0;
  std::vector<std::uint8_t> frames;
  // File position of frames[0], or -1 when it is not known.
  std::int64_t fileOffset = -1;
  bool verbatim = true;
  bool unsyncAll = false;
};

// Takes the first plausible header anywhere in the bytes, so a caller may pass a block that merely
// contains a tag. A tag larger than the bytes held is cut to them.
bool LocateTag(const std::uint8_t* bytes, std::size_t count, std::int64_t filePosition, TagArea* out) {
  std::size_t at = 0;
  for (;; ++at) {
    // count is tested first, because count - 10 would wrap for a shorter block.
    if (count < 10 || at > count - 10) return false;
    if (IsHeader(bytes + at, "ID3")) break;
  }
  const std::uint8_t* h = bytes + at;
  out->version = h[3] <= 1 ? 4 : h[3];
  const std::uint8_t flags = h[5];
  const std::size_t start = at + 10;
  const std::size_t size = std::min<std::size_t>(ReadSyncsafe32(h + 6), count - start);
  out->frames.assign(bytes + start, bytes + start + size);
  std::size_t frameStart = 0;
  const bool unsync = (flags & 0x80) != 0;
  // Versions 2.2 and 2.3 are restored as a whole before the extended header and frame sizes are
  // read. In 2.4 ParseFrames restores each frame after cutting it out by its size.
  if (unsync && out->version <= 3) {
    out->frames.resize(RestoreUnsync(out->frames.data(), out->frames.size()));
    out->verbatim = false;
  }
  out->unsyncAll = unsync && out->version == 4;
  if (flags & 0x40) {
    const auto& f = out->frames;
    if (out->version == 2) return false;  // the flag means compression, which has no defined form
    if (f.size() < 4) return false;
    if (out->version == 3) {
      // Size of what follows the size field: 6 or 10.
      const std::uint64_t ext = ReadBigEndian(f.data(), 4);
      if (ext > f.size() - 4) return false;
      // The 2.3 size leaves out its own four bytes and the 2.4 size includes them: a value of 6
      // puts the first frame at 10 here but at 6 in the branch below.
      frameStart = 4 + static_cast<std::size_t>(ext);
    } else {
      // The whole extended header, its size field included.
      const std::size_t ext = ReadSyncsafe32(f.data());
      if (ext < 6 || ext > f.size()) return false;
      frameStart = ext;
    }
  }
  out->frames.erase(out->frames.begin(), out->frames.begin() + static_cast<std::ptrdiff_t>(frameStart));
  if (filePosition >= 0) out->fileOffset = filePosition + static_cast<std::int64_t>(start + frameStart);
  return true;
}

}  // namespace

// `filePosition` is where bytes[0] lies in the file, or negative when unknown. The answer is 1 as
// soon as one frame was parsed, whether or not it stored anything.
int ReadId3v2Tag(const std::uint8_t* bytes, std::size_t count, std::int64_t filePosition, MediaItem* item) {
  if (!bytes || !item) return 0;
  TagArea tag;
  if (!LocateTag(bytes, count, filePosition, &tag)) return 0;
  const std::vector<Id3FrameRecord> frames =
      id3::ParseFrames(tag.version, tag.frames.data(), tag.frames.size(), tag.fileOffset, tag.verbatim, tag.unsyncAll);
  // The counter and the joiner serve the whole tag, so pictures are numbered across frames and
  // genres from several frames are joined.
  std::int32_t pictureCounter = 0;
  TagTextJoiner joiner(item);
  for (const Id3FrameRecord& frame : frames) HandleFrame(frame, tag.version, item, &pictureCounter, joiner);
  return frames.empty() ? 0 : 1;
}

// Returns E_FAIL for missing arguments or a failed open, 0 when a tag was found or the reader
// cannot seek, and 1 when there was neither kind of tag.
std::int32_t ReadMp3Tags(ReaderRecord* reader, const char16_t* source, MediaItem* item) {
  if (!reader || !source || !*source || !item) return E_FAIL;
  if (!reader->canSeek || !reader->canSeek(reader)) return 0;
  reader->openFlags = READER_OPEN_QUICK;
  const std::int32_t opened = reader->open(reader, source);
  // Cleared before the result is checked, so a failed open does not leave the flag set for the
  // next one.
  reader->openFlags = 0;
  if (opened < 0) return E_FAIL;
  Reader in{reader, reader->getLength ? reader->getLength(reader) : 0};

  auto readTag = [&](std::int64_t pos, std::size_t length) {
    // The length comes from the file itself, so it is checked before it sizes the buffer.
    if (length == 0 || length >= kMaxId3v2TagBytes || static_cast<std::int64_t>(length) >= in.length) return 0;
    std::vector<std::uint8_t> buffer(length);
    if (!in.ReadAt(pos, buffer.data(), length)) return 0;
    return ReadId3v2Tag(buffer.data(), length, pos, item);
  };
  int found = 0;
  std::uint8_t h[10];
  if (in.length >= 10) {
    // A footer in the last 10 bytes gives the tag's length and so its start: in a file of 5000
    // bytes a size field of 990 makes 1010 with header and footer, and the tag starts at 3990. The
    // start of the file is tried only if this yields no frames.
    if (in.ReadAt(in.length - 10, h, 10) && IsHeader(h, "3DI")) {
      const std::size_t length = TagLength(h);
      found = readTag(in.length - static_cast<std::int64_t>(std::min<std::size_t>(length, in.length)), length);
    }
    if (!found && in.ReadAt(0, h, 10) && IsHeader(h, "ID3")) found = readTag(0, TagLength(h));
  }
  std::int32_t result = found ? 0 : 1;
  std::uint8_t v1[128];
  // Read even when an ID3v2 tag was found, since ReadId3v1 fills only the gaps.
  if (in.length >= 128 && in.ReadAt(in.length - 128, v1, 128) && std::memcmp(v1, "TAG", 3) == 0) {
    result = 0;
    ReadId3v1(v1, item);
  }
  // Must follow both tag readers, so that a release date from either is seen before the recording
  // date is used.
  ReleaseDateFromRecordingDate(item);
  reader->seek(reader, 0, 0);
  reader->close(reader);
  return result;
}

// Both targets need room for 128 characters, as the whole buffer is copied. The answer counts the
// title and artist frames met, including those whose text did not decode and left the target
// unchanged.
int ScanId3v2TitleArtist(const std::uint8_t* bytes, std::size_t count, char16_t* title, char16_t* artist) {
  TagArea tag;
  if (!bytes || !LocateTag(bytes, count, -1, &tag)) return 0;
  int met = 0;
  for (const Id3FrameRecord& frame :
       id3::ParseFrames(tag.version, tag.frames.data(), tag.frames.size(), -1, false, tag.unsyncAll)) {
    const std::string_view id = frame.id;
    char16_t* target = id == "TIT2" ? title : id == "TPE1" ? artist : nullptr;
    if (!target) continue;
    const std::uint8_t* data = frame.data();
    // Text with more than 128 bytes ahead of its first zero byte is passed over and not counted.
    if (std::find(data, data + frame.size, 0) - data > 128) continue;
    ++met;
    char16_t buffer[128];
    if (DecodeTagText(buffer, 128, data, frame.encoding, frame.size)) std::memcpy(target, buffer, sizeof buffer);
  }
  return met;
}

// Expects an open reader and leaves it open. The ID3v1 values are written first, and ID3v2 texts
// replace them where found. Each buffer must hold 128 characters.
void ReadId3TitleArtist(ReaderRecord* reader, char16_t* title, char16_t* artist) {
  if (!reader || !title || !artist || !reader->canSeek || !reader->canSeek(reader)) return;
  Reader in{reader, reader->getLength ? reader->getLength(reader) : 0};
  std::uint8_t v1[128];
  if (in.length >= 128 && in.ReadAt(in.length - 128, v1, 128) && std::memcmp(v1, "TAG", 3) == 0) {
    for (auto [offset, out] : {std::pair{3, title}, std::pair{33, artist}}) {
      const std::u16string text = Id3v1Field(v1 + offset, 30);
      if (text.empty()) continue;
      const std::size_t n = std::min<std::size_t>(text.size(), 127);
      std::memcpy(out, text.data(), n * 2);
      out[n] = 0;
    }
  }
  if (in.length >= 4096) {
    std::vector<std::uint8_t> block(4096);
    // The last 4096 bytes are searched first and the first 4096 only if no title or artist frame
    // was met there. Frames that reach beyond the block are not seen.
    if (!(in.ReadAt(in.length - 4096, block.data(), 4096) && ScanId3v2TitleArtist(block.data(), 4096, title, artist)) &&
        in.ReadAt(0, block.data(), 4096)) {
      ScanId3v2TitleArtist(block.data(), 4096, title, artist);
    }
  }
  reader->seek(reader, 2, 0);
  // The caller gets the reader back at its start.
  reader->seek(reader, 0, 0);
}

}  // namespace orv
