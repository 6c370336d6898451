// MP4/M4A: the atom tree from the start of the file, the iTunes-style item list, the track length, the
// audio sample description and the media data size. Every atom is checked against its parent before it
// is entered or read.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/crc32.h"
#include "metadata/tag_helpers.h"
#include "metadata/tag_readers.h"
#include "metadata/tag_source.h"

namespace orv {
namespace {

// Fills a media item from the atom tree of an MP4 file. ReadMp4Tags checks the leading ftyp atom,
// then starts one Walker at offset 0. Walk reads atom heads and hands each body to Atom, which
// either goes one level down through Enter or decodes a leaf straight into the item. The stack of
// open atoms ties a "data" leaf to the item it belongs to. The bit rate comes last, because it
// needs both the track length and the media bytes summed over the whole walk.
constexpr std::uint32_t Fourcc(const char (&s)[5]) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3]));
}
// The "©" items: 0xA9 and three letters.
constexpr std::uint32_t CopyrightItem(const char (&s)[4]) {
  // The top byte is fixed and the letters fill the other three: "nam" gives 0xA96E616D.
  return 0xA9000000u | (static_cast<std::uint32_t>(s[0]) << 16) | (static_cast<std::uint32_t>(s[1]) << 8) |
         static_cast<std::uint32_t>(s[2]);
}

constexpr int kLeaf = 0, kContainer = 1, kItem = 3;
// Walk refuses to run at depth 62, so Enter never writes past the end of the stack, however deeply
// a file nests its atoms.
constexpr int kMaxDepth = 63;
constexpr std::uint32_t kMaxFtypSize = 0x10000;
// Lyrics run to a few kilobytes; a value of 64 KiB or more is passed over, never cut.
constexpr std::size_t kMaxValue = 64 * 1024;
constexpr std::size_t kCrcBlock = 8192;

// Atoms whose children start at the first byte of the body. "meta" and "stsd" have fields before
// their children, so Atom handles them itself. A "data" atom directly under one of these is
// ignored, since only kItem parents pass values on.
constexpr std::uint32_t kContainers[] = {
    Fourcc("moov"), Fourcc("trak"), Fourcc("mdia"), Fourcc("minf"), Fourcc("dinf"), Fourcc("stbl"), Fourcc("udta"),
    Fourcc("ilst"), Fourcc("edts"), Fourcc("tref"), Fourcc("traf"), Fourcc("moof"), Fourcc("cmov"), Fourcc("rmda"),
    Fourcc("rmrs"), Fourcc("hnti"), Fourcc("hinf"), Fourcc("gmhd"), Fourcc("pinf"), Fourcc("sinf"), Fourcc("schi"),
    Fourcc("matt"), Fourcc("clip"), Fourcc("cprt"), Fourcc("stik"), Fourcc("rtng"),
};
// Items without the 0xA9 prefix. Being listed only lets their "data" child reach Data; "cpil" and
// "tmpo" have no tag in kItemTags, so their values are dropped there.
constexpr std::uint32_t kItems[] = {Fourcc("aART"), Fourcc("gnre"), Fourcc("covr"), Fourcc("cpil"),
                                    Fourcc("disk"), Fourcc("trkn"), Fourcc("tmpo")};

struct ItemTag {
  std::uint32_t item;
  TagId tag;
};
// Text items only. Data handles "gnre", "trkn", "disk" and "covr" before it looks here.
constexpr ItemTag kItemTags[] = {
    {CopyrightItem("nam"), TAG_TITLE},        {Fourcc("aART"), TAG_ALBUM_ARTIST},
    {CopyrightItem("ART"), TAG_ARTIST},       {CopyrightItem("art"), TAG_ARTIST},
    {CopyrightItem("alb"), TAG_ALBUM},        {CopyrightItem("ope"), TAG_COMPOSER},
    {CopyrightItem("wrt"), TAG_WRITER},       {CopyrightItem("lyr"), TAG_UNSYNC_LYRICS_TEXT},
    {CopyrightItem("day"), TAG_RELEASE_DATE}, {CopyrightItem("cpy"), TAG_COPYRIGHT},
    {CopyrightItem("gen"), TAG_GENRE},
};

// Every type starting with 0xA9 counts as an item, even one that kItemTags does not know.
int Mp4AtomKind(std::uint32_t type) {
  if (std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers)) return kContainer;
  if ((type >> 24) == 0xA9 || std::find(std::begin(kItems), std::end(kItems), type) != std::end(kItems)) return kItem;
  return kLeaf;
}

// 0 means that no tag is kept for the item.
TagId Mp4ItemTag(std::uint32_t item) {
  for (const ItemTag& t : kItemTags)
    if (t.item == item) return t.tag;
  return 0;
}

std::uint32_t Be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(ReadBigEndian(p, 2)); }
std::uint32_t Be32(const std::uint8_t* p) { return static_cast<std::uint32_t>(ReadBigEndian(p, 4)); }
std::uint64_t Be64(const std::uint8_t* p) { return ReadBigEndian(p, 8); }

std::int32_t ClampToInt32(unsigned __int128 v) { return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v); }

struct Walker {
  TagSource& file;
  MediaItem* item;
  struct Entry {
    std::uint32_t type;
    int kind;
  } stack[kMaxDepth] = {};
  // Number of open atoms; the innermost is stack[depth - 1].
  int depth = 0;
  // Media bytes without their atom heads, summed over all mdat atoms met.
  std::uint64_t mdatBytes = 0;
  bool numericGenre = false;  // a "gnre" item gave the genre

  std::uint32_t Parent() const { return depth > 0 ? stack[depth - 1].type : 0; }

  // The atoms of the `size` bytes at `base`.
  HRESULT Walk(std::uint64_t base, std::uint64_t size) {
    if (depth >= kMaxDepth - 1) return E_FAIL;
    // Offset never passes size, so size - offset cannot wrap. Sizes are compared with that
    // remainder rather than added to offset, where a huge 64-bit size could overflow.
    for (std::uint64_t offset = 0; offset < size;) {
      std::uint8_t head[16];
      if (size - offset < 8 || !file.ReadAt(base + offset, head, 8)) return E_FAIL;
      std::uint64_t atomSize = Be32(head);
      const std::uint32_t type = Be32(head + 4);
      std::uint64_t headSize = 8;
      if (atomSize == 1) {  // a 64-bit size follows the type
        if (size - offset < 16 || !file.ReadAt(base + offset + 8, head + 8, 8)) return E_FAIL;
        atomSize = Be64(head + 8);
        headSize = 16;
      } else if (atomSize == 0) {
        // Runs to the end of its parent: only media data is written that way; nothing follows it.
        if (type == Fourcc("mdat")) {
          mdatBytes += size - offset - headSize;
          return S_OK;
        }
        return E_FAIL;
      }
      // Keeps atomSize - headSize from wrapping and makes every round move forward.
      if (atomSize < headSize) return E_FAIL;
      if (type == Fourcc("mdat")) {
        // An mdat cut short counts only what is there: 1000 bytes claimed with 600 left and an
        // 8-byte head adds 592.
        mdatBytes += std::min(atomSize, size - offset) - headSize;
      } else if (type != Fourcc("wide") && type != Fourcc("free") && type != Fourcc("skip") &&
                 atomSize <= size - offset) {
        const HRESULT hr = Atom(type, base + offset + headSize, atomSize - headSize);
        if (hr < 0) return hr;
      }
      // This still returns S_OK, so the parent's own walk goes on with its next atom.
      if (atomSize > size - offset) break;  // past its parent: passed over
      offset += atomSize;
    }
    return S_OK;
  }

  // The entry is popped on failure too, so Parent() stays right for the caller.
  HRESULT Enter(std::uint32_t type, int kind, std::uint64_t base, std::uint64_t size) {
    stack[depth++] = {type, kind};
    const HRESULT hr = Walk(base, size);
    --depth;
    return hr;
  }

  HRESULT Atom(std::uint32_t type, std::uint64_t body, std::uint64_t size) {
    const int kind = Mp4AtomKind(type);
    if (kind != kLeaf) return Enter(type, kind, body, size);
    switch (type) {
      // Four bytes of version and flags come before the children.
      case Fourcc("meta"): return size > 4 ? Enter(type, kContainer, body + 4, size - 4) : S_OK;
      // Version, flags and the entry count take eight bytes before the first sample entry.
      case Fourcc("stsd"): return size > 8 ? Enter(type, kContainer, body + 8, size - 8) : S_OK;
      case Fourcc("mp4a"):
        // The entry's children (the decoder configuration) hold nothing that is read.
        if (size >= 27 && Parent() == Fourcc("stsd")) AudioSampleEntry(body);
        return S_OK;
      case Fourcc("mdhd"): MediaHeader(body, size); return S_OK;
      case Fourcc("drms"):
        if (size > 0) item->SetInt(TAG_PROTECTED, 1);
        return S_OK;
      case Fourcc("pcst"):
        if (size > 0) item->SetInt(TAG_ITUNES_PODCAST_FLAG, 1);
        return S_OK;
      // The eight bytes are the type code and the field after it, which Data checks before the
      // value.
      case Fourcc("data"):
        if (size >= 8 && depth > 0 && stack[depth - 1].kind == kItem) Data(body, size);
        return S_OK;
      default: return S_OK;
    }
  }

  // The sample rate is 16.16 fixed point, and only its whole part at byte 24 is read: AC 44 00 00
  // gives 44100.
  void AudioSampleEntry(std::uint64_t body) {
    std::uint8_t b[26];
    if (!file.ReadAt(body, b, sizeof b) || Be32(b + 12) != 0) return;
    item->SetInt(TAG_CHANNELS, static_cast<std::int32_t>(Be16(b + 16)));
    item->SetInt(TAG_BITS_PER_SAMPLE, static_cast<std::int32_t>(Be16(b + 18)));
    item->SetInt(TAG_SAMPLE_RATE, static_cast<std::int32_t>(Be16(b + 24)));
  }

  // Versions 0 (32-bit times) and 1 (64-bit times).
  void MediaHeader(std::uint64_t body, std::uint64_t size) {
    std::uint8_t b[32];
    std::uint32_t scale;
    std::uint64_t duration;
    // The first byte is the version, which decides how long the header must be and where its
    // fields lie.
    if (size < 24 || !file.ReadAt(body, b, 1)) return;
    if (b[0] == 1) {
      if (size < 32 || !file.ReadAt(body, b, 32)) return;
      scale = Be32(b + 20);
      duration = Be64(b + 24);
      if (duration == ~0ull) return;  // unknown
    } else {
      if (size < 24 || !file.ReadAt(body, b, 24)) return;
      scale = Be32(b + 12);
      duration = Be32(b + 16);
      if (duration == 0xFFFFFFFFu) return;
    }
    if (scale == 0) return;
    // The product may not fit 64 bits when the duration is a 64-bit one. A duration of 13230000 at
    // scale 44100 gives 300000 ms.
    const unsigned __int128 ms = static_cast<unsigned __int128>(duration) * 1000 / scale;
    if (ms <= INT32_MAX) item->SetInt(TAG_LENGTH, static_cast<std::int32_t>(ms));
  }

  void Data(std::uint64_t body, std::uint64_t size) {
    std::uint8_t head[8];
    if (!file.ReadAt(body, head, 8)) return;
    const std::uint32_t typeCode = Be32(head) & 0xFFFFFF;
    if (Be32(head + 4) != 0) return;
    // Other type codes are passed over. From here on the parent item, not the code, decides how
    // the value is decoded.
    if (typeCode != 0 && typeCode != 1 && typeCode != 13 && typeCode != 14 && typeCode != 21) return;
    const std::uint32_t parent = Parent();
    const std::uint64_t valueOffset = body + 8;
    const std::uint64_t length = size - 8;
    // Taken before the kMaxValue check, because pictures are often larger and are read in blocks.
    if (parent == Fourcc("covr")) {
      if (length > 0) CoverPicture(valueOffset, length);
      return;
    }
    if (length >= kMaxValue) return;
    const std::size_t n = static_cast<std::size_t>(length);
    // The extra zero byte ends the text for Utf8ToWide.
    std::vector<std::uint8_t> bytes(n + 1, 0);
    if (!file.ReadAt(valueOffset, bytes.data(), n)) return;
    const std::uint8_t* value = bytes.data();
    if (parent == Fourcc("gnre")) {
      // The stored number counts from 1 and GenreName from 0: a last byte of 18 asks for genre 17.
      // Zero means no genre.
      if (n == 0 || value[n - 1] == 0) return;
      std::u16string name;
      GenreName(&name, value[n - 1] - 1);
      if (name.empty()) return;
      item->SetString(TAG_GENRE, name.c_str());
      // Set only once a name was stored, so an unknown number leaves the text genre usable.
      numericGenre = true;
    } else if (parent == Fourcc("trkn") || parent == Fourcc("disk")) {
      // The number is in bytes 2-3 and the total in 4-5: 00 00 00 03 00 0C is 3 of 12. A total of
      // 0 is not stored.
      if (n < 4) return;
      const bool track = parent == Fourcc("trkn");
      item->SetInt(track ? TAG_TRACK_NUMBER : TAG_DISC_NUMBER, static_cast<std::int32_t>(Be16(value + 2)));
      if (n >= 6 && Be16(value + 4) != 0)
        item->SetInt(track ? TAG_TRACK_COUNT : TAG_DISC_COUNT, static_cast<std::int32_t>(Be16(value + 4)));
    } else {
      const TagId tag = Mp4ItemTag(parent);
      // Taggers write the text genre (©gen) beside or instead of the numbered one; the number wins.
      if (tag == 0 || (tag == TAG_GENRE && numericGenre)) return;
      // UTF-8 never needs more UTF-16 units than it has bytes, so n + 1 is enough with the
      // terminator.
      std::vector<char16_t> text(n + 1);
      Utf8ToWide(text.data(), text.size(), value, n + 1);
      if (text[0] == 0) return;
      if (tag == TAG_UNSYNC_LYRICS_TEXT)
        SetExtendedText(item, tag, 0, text.data());
      else
        item->SetString(tag, text.data());
    }
  }

  // A reference to the picture in the file (offset, size, CRC-32 and its first 16 bytes), never its bytes.
  void CoverPicture(std::uint64_t offset, std::uint64_t length) {
    // One instance number ties together all the values of a picture.
    const std::int32_t n = FirstFreeInstance(item, TAG_ARTWORK_TYPE);
    if (n == kNoFreeInstance) return;
    SetExtendedInt(item, TAG_ARTWORK_TYPE, n, 3);
    // Both are stored as 32-bit signed values. A picture beyond that range keeps only its type
    // entry.
    if (offset > INT32_MAX || length > INT32_MAX) return;
    // Zero-filled, so a picture under 16 bytes leaves the rest as zeros.
    std::uint8_t header[16] = {};
    std::uint32_t crc = 0;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCrcBlock)));
    // A picture of 20000 bytes is read as 8192, 8192 and 3616, so memory use does not grow with
    // its size.
    for (std::uint64_t done = 0; done < length;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kCrcBlock));
      if (!file.ReadAt(offset + done, block.data(), piece)) return;
      if (done < sizeof header)
        std::memcpy(header + done, block.data(), std::min<std::size_t>(piece, sizeof header - done));
      Crc32Update(crc, block.data(), piece);
      done += piece;
    }
    // Reached only after the whole picture was read, so the reference never describes a partial
    // CRC.
    SetExtendedInt(item, TAG_ARTWORK_OFFSET, n, static_cast<std::int32_t>(offset));
    SetExtendedInt(item, TAG_ARTWORK_SIZE, n, static_cast<std::int32_t>(length));
    SetExtendedInt(item, TAG_ARTWORK_CRC, n, static_cast<std::int32_t>(crc));
    item->SetValue(TAG_ARTWORK_HEADER, n, header, sizeof header);
  }
};

}  // namespace

// Returns 1 when the source cannot be seeked or is not an MP4 file, E_FAIL for missing arguments
// or a source that does not open, and S_OK otherwise, even if the walk stopped early.
HRESULT ReadMp4Tags(ReaderRecord* reader, const char16_t* source, MediaItem* item) {
  if (!reader || !source || !*source || !item) return E_FAIL;
  if (!ReaderCanSeek(reader)) return 1;
  TagSource file;
  if (!file.Open(reader, source, true)) return E_FAIL;
  std::uint8_t head[8];
  // Not an MP4 file: nothing of this kind.
  if (!file.ReadAt(0, head, 8) || Be32(head + 4) != Fourcc("ftyp")) return 1;
  const std::uint32_t ftypSize = Be32(head);
  // The 32-bit size is taken as it stands, so the special values 0 and 1 are refused here.
  if (ftypSize < 8 || ftypSize > kMaxFtypSize || ftypSize > file.Length()) return 1;

  Walker walker{file, item};
  walker.Walk(0, file.Length());  // a damaged atom ends the walk; what was read stays
  std::int32_t lengthMs = 0;
  // Bytes times 8000 over milliseconds gives bits per second: 4800000 bytes in 300000 ms is
  // 128000. The length is read back from the item, where MediaHeader put it.
  if (item->GetInt(TAG_LENGTH, &lengthMs) >= 0 && lengthMs > 0 && walker.mdatBytes > 0)
    item->SetInt(TAG_BIT_RATE, ClampToInt32(static_cast<unsigned __int128>(walker.mdatBytes) * 8000 / lengthMs));
  return S_OK;
}

}  // namespace orv
