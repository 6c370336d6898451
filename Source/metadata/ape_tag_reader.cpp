// APE tags (versions 1 and 2) at the end of a file, before an optional ID3v1 block.
#include <cstring>
#include <string_view>
#include <vector>

#include "metadata/tag_helpers.h"
#include "metadata/tag_readers.h"
#include "metadata/tag_source.h"
#include "platform/text/case.h"

namespace orv {
namespace {

// The header and the footer have this size and the same layout as read below: the mark at 0, the
// tag size at 12, the item count at 16 and the flags at 20.
constexpr std::size_t kApeHeaderSize = 32;
constexpr std::size_t kId3v1Size = 128;
// One read of 160 bytes covers both places where a footer can lie: at index 0 when 128 bytes of
// ID3v1 follow it, at index 128 when it ends the file.
constexpr std::size_t kTailSize = kId3v1Size + kApeHeaderSize;
// Far above any real tag (pictures included); a larger claim is a damaged tag.
constexpr std::uint32_t kMaxApeTagSize = 64u << 20;
constexpr std::uint32_t kApeFlagHasHeader = 0x80000000u;

struct ApeKey {
  std::string_view key;
  TagId tag;
};

// Searched from the top without regard to case, so the mixed spelling of the entries has no
// effect. Several keys may lead to one tag.
constexpr ApeKey kApeKeys[] = {
    {"title", TAG_TITLE},
    {"artist", TAG_ARTIST},
    {"albumartist", TAG_ALBUM_ARTIST},
    {"album artist", TAG_ALBUM_ARTIST},
    {"album", TAG_ALBUM},
    {"comment", TAG_COMMENT},
    {"genre", TAG_GENRE},
    {"year", TAG_RELEASE_DATE},
    {"track", TAG_TRACK_NUMBER},
    {"tracknumber", TAG_TRACK_NUMBER},
    {"disc", TAG_DISC_NUMBER},
    {"discnumber", TAG_DISC_NUMBER},
    {"track number", TAG_TRACK_NUMBER},
    {"disc number", TAG_DISC_NUMBER},
    {"replaygain_track_gain", TAG_REPLAYGAIN_TRACK_GAIN},
    {"replaygain_track_peak", TAG_REPLAYGAIN_TRACK_PEAK},
    {"replaygain_album_gain", TAG_REPLAYGAIN_ALBUM_GAIN},
    {"replaygain_album_peak", TAG_REPLAYGAIN_ALBUM_PEAK},
    {"Notes", TAG_ITEM_DESCRIPTION},
    {"Lyrics", TAG_UNSYNC_LYRICS_TEXT},
    {"Copyright", TAG_COPYRIGHT},
    {"Buy URL", TAG_COMMERCIAL_URL},
    {"Artist URL", TAG_AUTHOR_URL},
    {"Publisher URL", TAG_SOURCE_URL},
    {"File URL", TAG_FILE_URL},
    {"Copyright URL", TAG_COPYRIGHT_URL},
    {"Peak Level", TAG_REPLAYGAIN_TRACK_PEAK},
    {"Replay Gain (radio)", TAG_REPLAYGAIN_TRACK_GAIN},
    {"Replay Gain (album)", TAG_REPLAYGAIN_ALBUM_GAIN},
    {"Composer", TAG_COMPOSER},
    {"Keywords", TAG_KEYWORDS},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && plat::text::CompareNoCaseA(a, b) == 0;
}

// A result of 0 means the key is not in the table, so no entry may use 0 as its tag.
TagId FindApeKey(std::string_view key) {
  for (const ApeKey& k : kApeKeys)
    if (EqualsNoCase(k.key, key)) return k.tag;
  return 0;
}

std::uint32_t Le32(const std::uint8_t* p) { return ReadLittleEndian(p, 4); }

bool IsApeMark(const std::uint8_t* p) { return std::memcmp(p, "APETAGEX", 8) == 0; }

// The value is a zero-terminated name followed by the picture bytes. A name of "a.jpg" takes 6
// bytes with its zero, so the picture starts at value + 6 and at fileOffset + 6. A value without a
// zero is dropped.
void StoreCoverArt(MediaItem* item, const std::uint8_t* value, std::size_t size, std::uint64_t fileOffset) {
  const void* end = std::memchr(value, 0, size);
  if (!end) return;
  const std::size_t nameBytes = static_cast<const std::uint8_t*>(end) - value + 1;
  // Taking a free instance keeps the artwork that the item already holds.
  const std::int32_t n = FirstFreeInstance(item, TAG_ARTWORK_TYPE);
  if (n == kNoFreeInstance) return;
  SetExtendedInt(item, TAG_ARTWORK_TYPE, n, 3);
  StoreEmbeddedPictureRef(item, n, value + nameBytes, size - nameBytes,
                          static_cast<std::int64_t>(fileOffset + nameBytes));
}

void StoreText(MediaItem* item, std::string_view key, const std::uint8_t* value, std::size_t size) {
  if (size == 0) return;
  const TagId tag = FindApeKey(key);
  if (tag == 0) return;
  // The value has no terminator of its own and the next item follows it directly, so the
  // conversion works on a copy with a zero added.
  std::vector<std::uint8_t> copy(value, value + size);
  copy.push_back(0);
  // A UTF-8 byte never yields more than one UTF-16 unit (four bytes make two units), so size + 1
  // units hold the text and its terminator.
  std::vector<char16_t> text(size + 1);
  Utf8ToWide(text.data(), text.size(), copy.data(), copy.size());
  if (text[0] == 0) return;
  if (tag == TAG_UNSYNC_LYRICS_TEXT)
    SetExtendedText(item, tag, 0, text.data());
  else
    item->SetString(tag, text.data());
}

// Walks the items of a tag read into `buf` (items from `pos` to `end`); `fileOffset` is where buf[0]
// lies in the file.
void WalkApeItems(MediaItem* item, const std::uint8_t* buf, std::size_t pos, std::size_t end, std::uint32_t count,
                  std::uint64_t fileOffset) {
  // The count comes from the file, so the bytes left also bound the loop. The subtraction cannot
  // wrap: pos starts at or below end, and the checks below keep it there.
  for (std::uint32_t i = 0; i < count && end - pos >= 8; ++i) {
    const std::uint32_t valueSize = Le32(buf + pos);
    const std::uint32_t flags = Le32(buf + pos + 4);
    const std::size_t keyStart = pos + 8;
    const void* keyEnd = std::memchr(buf + keyStart, 0, end - keyStart);
    if (!keyEnd) return;
    const std::size_t keyLength = static_cast<const std::uint8_t*>(keyEnd) - (buf + keyStart);
    const std::size_t valueStart = keyStart + keyLength + 1;
    // Comparing with the space left avoids a sum that could overflow. With pos 0, key "Title" and
    // a 3-byte value, the key starts at 8, the value at 14 and the next item at 17.
    if (valueSize > end - valueStart) return;
    const std::string_view key(reinterpret_cast<const char*>(buf + keyStart), keyLength);
    // Bits 1 and 2 hold the kind of value: flags of 2 give kind 1, binary data. Kinds 0 and 3 both
    // go to StoreText.
    switch ((flags >> 1) & 3) {
      case 1:
        if (EqualsNoCase(key, "Cover Art (front)"))
          StoreCoverArt(item, buf + valueStart, valueSize, fileOffset + valueStart);
        break;
      case 2:  // a link to an external file
        break;
      default: StoreText(item, key, buf + valueStart, valueSize); break;
    }
    pos = valueStart + valueSize;
  }
}

}  // namespace

// A reader that cannot seek gives S_OK with nothing stored, while a file without a tag gives
// E_FAIL.
HRESULT ReadApeTag(ReaderRecord* reader, const char16_t* source, MediaItem* item) {
  if (!reader) return E_FAIL;
  if (!ReaderCanSeek(reader)) return S_OK;
  if (!source || !item) return E_FAIL;
  TagSource file;
  if (!file.Open(reader, source, true)) return E_FAIL;
  const std::uint64_t length = file.Length();
  // Keeps the subtraction below from wrapping; a file under 160 bytes is refused even if it could
  // hold a bare tag.
  if (length < kTailSize) return E_FAIL;

  std::uint8_t tail[kTailSize];
  if (!file.ReadAt(length - kTailSize, tail, kTailSize)) return E_FAIL;
  std::uint64_t tagEnd;
  if (IsApeMark(tail))
    tagEnd = length - kId3v1Size;
  else if (IsApeMark(tail + kId3v1Size))
    tagEnd = length;
  else
    return E_FAIL;

  std::uint8_t footer[kApeHeaderSize];
  if (!file.ReadAt(tagEnd - kApeHeaderSize, footer, kApeHeaderSize) || !IsApeMark(footer)) return E_FAIL;
  std::uint32_t size = Le32(footer + 12);
  std::uint32_t count = Le32(footer + 16);
  const std::uint32_t flags = Le32(footer + 20);
  // The size counts the items and the footer.
  if (size < kApeHeaderSize || size > kMaxApeTagSize || size > tagEnd) return E_FAIL;

  std::vector<std::uint8_t> buf;
  std::uint64_t bufferOffset;
  std::size_t itemsStart, itemsEnd;
  if (flags & kApeFlagHasHeader) {
    // With a header the tag takes 32 bytes more than its size says, so this second check is needed
    // before the offset is computed.
    if (size + kApeHeaderSize > tagEnd) return E_FAIL;
    // Header and items: the same byte count, starting one header before the items.
    bufferOffset = tagEnd - size - kApeHeaderSize;
    // For tagEnd 1000 and size 232 the buffer covers 736 to 968: the header, then 200 bytes of
    // items from 768. The footer at 968 stays outside.
    buf.resize(size);
    if (!file.ReadAt(bufferOffset, buf.data(), size) || !IsApeMark(buf.data())) return E_FAIL;
    // From here the header's count replaces the one from the footer.
    count = Le32(buf.data() + 16);
    itemsStart = kApeHeaderSize;
    itemsEnd = size;
  } else {
    // Here the buffer starts with the items and ends with the footer, which itemsEnd cuts off. For
    // tagEnd 1000 and size 232 the items fill 768 to 968.
    bufferOffset = tagEnd - size;
    buf.resize(size);
    if (!file.ReadAt(bufferOffset, buf.data(), size)) return E_FAIL;
    itemsStart = 0;
    itemsEnd = size - kApeHeaderSize;
  }
  // A walk that stops at a damaged item still counts as success, and the items stored before it
  // stay.
  WalkApeItems(item, buf.data(), itemsStart, itemsEnd, count, bufferOffset);
  return S_OK;
}

}  // namespace orv
