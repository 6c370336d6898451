// ID3v2 frames that hold several values: comments, lyrics, popularity, chapters and tables of contents,
// replay gain and relative volume. Each frame becomes a group of extended tags at one instance.
#include <cmath>
#include <cstring>

#include "metadata/id3_internal.h"
#include "metadata/tag_helpers.h"

namespace orv::id3 {
namespace {

// Each chapter's walk starts its picture counter here, away from the tag's own pictures, whose
// counter starts at 0 in ReadId3v2Tag.
constexpr std::int32_t kChapterPictureBase = 10000;

std::u16string Latin(const std::uint8_t* p, std::size_t n) { return DecodeCodePageText(TagCodePage(), p, n); }

// Asks twice, first for the size and then for the bytes. `present` tells a missing value from an
// empty one, as both give an empty string. The size is in bytes, so 10 bytes make 5 characters,
// and the text is cut at its first zero.
std::u16string ExtText(MediaItem* item, TagId tag, std::int32_t instance, bool* present) {
  std::uint32_t size = 0;
  *present = Succeeded(item->GetExtendedBlob(tag, instance, nullptr, &size));
  if (!*present || size < 2) return {};
  std::u16string s(size / 2, u'\0');
  if (Failed(item->GetExtendedBlob(tag, instance, s.data(), &size))) return {};
  const std::size_t z = s.find(u'\0');
  if (z != s.npos) s.resize(z);
  return s;
}

// Empty text leaves the tag absent at that instance, which is why ReadComment probes three tags
// before it calls an instance free.
void SetText(MediaItem* item, TagId tag, std::int32_t instance, const std::u16string& text) {
  if (!text.empty()) SetExtendedText(item, tag, instance, text);
}

// Text of an 8-bit string ending at a zero byte inside [p, p + n): its length with the zero, or 0.
std::size_t ZeroTerminated(const std::uint8_t* p, std::size_t n) {
  const auto* z = static_cast<const std::uint8_t*>(std::memchr(p, 0, n));
  return z ? static_cast<std::size_t>(z - p) + 1 : 0;
}

// Title, description and links of the frames embedded in a chapter or table of contents; true when
// another kind of frame was among them.
template <class Handle>
bool WalkEmbedded(const Id3FrameRecord& frame, int version, std::size_t offset, Handle handle) {
  const std::uint8_t* p = frame.full.data() + offset;
  const std::size_t n = frame.fullSize() - offset;
  // ParseFrames sets fileOffset one past the frame's first byte, so 1 comes off again. With
  // fileOffset 501 and offset 20 the embedded frames begin at 520.
  const std::int64_t fileOffset = frame.fileOffset < 0 ? -1 : frame.fileOffset - 1 + static_cast<std::int64_t>(offset);
  bool other = false;
  // unsyncAll is false because the outer frame's bytes, embedded frames included, were restored
  // when it was parsed; a second pass would drop real zeros after FF. A refused frame only sets
  // the mark, and the walk goes on.
  for (const Id3FrameRecord& sub : ParseFrames(version, p, n, fileOffset, frame.verbatim, false))
    if (!handle(sub)) other = true;
  return other;
}

}  // namespace

// Layout behind the encoding byte: three language characters, the description, the text. The
// comment goes to the first instance with the same language and description, else to the first
// free one, so a repeated comment does not take a second instance.
void ReadComment(const Id3FrameRecord& frame, MediaItem* item) {
  if (frame.size < 4) return;
  const std::uint8_t* data = frame.data();
  const std::u16string language = Latin(data, 3);
  const std::size_t extent = TagTextExtent(data + 3, frame.size - 3, frame.encoding);
  const std::u16string description = FirstText(data + 3, extent, frame.encoding);
  // The extent takes in the description's terminator, so the text starts right behind it: an 8-bit
  // description "abc" has extent 4, and the text starts at 7.
  const std::size_t at = 3 + extent;
  const std::u16string text = at < frame.size ? FirstText(data + at, frame.size - at, frame.encoding) : u"";
  // A frame with nothing to store changes nothing; it is not worth a search of the comments so far.
  if (language.empty() && description.empty() && text.empty()) return;
  std::int32_t n = 0;
  for (;; ++n) {
    if (n == kMaxTagInstances) return;
    bool hasText, hasLanguage, hasShort;
    ExtText(item, TAG_MORE_COMMENTS, n, &hasText);
    const std::u16string l = ExtText(item, TAG_MORE_COMMENTS_LANGUAGE, n, &hasLanguage);
    const std::u16string d = ExtText(item, TAG_MORE_COMMENTS_SHORT, n, &hasShort);
    if (!hasText && !hasLanguage && !hasShort) break;  // the first free instance
    if (l == language && d == description) break;
  }
  SetText(item, TAG_MORE_COMMENTS_LANGUAGE, n, language);
  SetText(item, TAG_MORE_COMMENTS_SHORT, n, description);
  SetText(item, TAG_MORE_COMMENTS, n, text);
}

void ReadLyrics(const Id3FrameRecord& frame, MediaItem* item) {
  if (frame.size < 4) return;
  const std::uint8_t* data = frame.data();
  // The language, description and text of one frame share instance n, which is chosen by the
  // language tag alone.
  const std::int32_t n = FirstFreeInstance(item, TAG_UNSYNC_LYRICS_LANGUAGE);
  if (n == kNoFreeInstance) return;
  SetText(item, TAG_UNSYNC_LYRICS_LANGUAGE, n, Latin(data, 3));
  const std::size_t extent = TagTextExtent(data + 3, frame.size - 3, frame.encoding);
  SetText(item, TAG_UNSYNC_LYRICS_DESCRIPTION, n, FirstText(data + 3, extent, frame.encoding));
  const std::size_t at = 3 + extent;
  if (at < frame.size) SetText(item, TAG_UNSYNC_LYRICS_TEXT, n, FirstText(data + at, frame.size - at, frame.encoding));
}

void ReadSyncLyrics(const Id3FrameRecord& frame, MediaItem* item) {
  // Language (3 bytes), time stamp format and content type fill 5 bytes; a frame with no more than
  // that holds no lyrics.
  if (frame.size <= 5) return;
  StoreSyncLyrics(item, TAG_SYNC_LYRICS_DATA, frame.data(), frame.size, frame.encoding, false);
}

// There is no encoding byte here, so reading starts at full[0]: an e-mail address with its zero,
// then the rating byte. A rating byte of 0 means unrated and stores nothing.
void ReadPopularity(const Id3FrameRecord& frame, MediaItem* item) {
  const std::uint8_t* p = frame.full.data();
  const std::size_t n = frame.fullSize();
  const std::size_t email = ZeroTerminated(p, n);
  if (!email || email >= n || p[email] == 0) return;
  const std::uint8_t r = p[email];
  // Five steps: 1 to 63 gives 1, 64 to 127 gives 25, 128 to 195 gives 50, 196 to 254 gives 75, and
  // 255 gives 99.
  const std::int32_t rating = r < 64 ? 1 : r < 128 ? 25 : r < 196 ? 50 : r < 255 ? 75 : 99;
  item->SetInt(TAG_RATING, rating);
}

// Layout: element id with its zero, four 4-byte big-endian numbers (start and end time, start and
// end offset), then embedded frames. The id is stored first and every value of the chapter goes to
// the same instance c. A frame that is cut short keeps what was stored before the cut.
void ReadChapter(const Id3FrameRecord& frame, int version, MediaItem* item) {
  const std::uint8_t* p = frame.full.data();
  const std::size_t n = frame.fullSize();
  const std::size_t idLength = ZeroTerminated(p, n);
  if (!idLength) return;
  const std::int32_t c = FirstFreeInstance(item, TAG_ID3_CHAPTER_ID);
  if (c == kNoFreeInstance) return;
  const std::u16string id = Latin(p, idLength);
  SetText(item, TAG_ID3_CHAPTER_ID, c, id);
  // The subtraction cannot wrap, since ZeroTerminated returns at most n.
  if (n - idLength < 16) return;
  std::int32_t times[4];
  for (int i = 0; i < 4; ++i) times[i] = static_cast<std::int32_t>(ReadBigEndian(p + idLength + 4 * i, 4));
  item->SetValue(TAG_ID3_CHAPTER_TIMES, c, times, sizeof times);
  const std::size_t embedded = idLength + 16;
  if (embedded >= n) return;
  std::int32_t pictureCounter = kChapterPictureBase;
  const bool other = WalkEmbedded(frame, version, embedded, [&](const Id3FrameRecord& sub) {
    const std::string_view sid = sub.id;
    if (sid == "TIT2") {
      SetText(item, TAG_ID3_CHAPTER_TITLE, c, FirstText(sub.data(), sub.size, sub.encoding));
    } else if (sid == "TIT3") {
      SetText(item, TAG_ID3_CHAPTER_DESCRIPTION, c, FirstText(sub.data(), sub.size, sub.encoding));
    } else if (sid == "WXXX") {
      // The description follows the frame's encoding, but the link behind it is always 8-bit text.
      // Other W frames have no encoding byte at all, so the next branch reads them from full.
      const std::size_t extent = TagTextExtent(sub.data(), sub.size, sub.encoding);
      SetText(item, TAG_ID3_CHAPTER_LINK_TEXT, c, FirstText(sub.data(), extent, sub.encoding));
      if (extent < sub.size) SetText(item, TAG_ID3_CHAPTER_URL, c, Latin(sub.data() + extent, sub.size - extent));
      SetText(item, TAG_ID3_CHAPTER_LINK_ID, c, u"WXXX");
    } else if (!sid.empty() && sid[0] == 'W') {
      SetText(item, TAG_ID3_CHAPTER_LINK_TEXT, c, Latin(sub.full.data(), sub.fullSize()));
      SetText(item, TAG_ID3_CHAPTER_LINK_ID, c, std::u16string(sid.begin(), sid.end()));
    } else if (sid == "APIC") {
      // StorePicture gets the counter by pointer and can change it, so the number is recorded
      // after the call, and only when the picture was stored.
      if (Succeeded(StorePicture(sub.encoding, sub.data(), sub.size, item, false, false, &pictureCounter, sub.verbatim,
                                 sub.fileOffset))) {
        SetExtendedInt(item, TAG_ID3_CHAPTER_PICTURE, c, pictureCounter);
        ++pictureCounter;
      }
    } else {
      return false;
    }
    return true;
  });
  // When a frame was refused, the whole chapter, id included, is kept as raw bytes too, so the
  // content that got no tag of its own is still there.
  if (other) {
    item->SetValue(TAG_ID3_CHAPTER_BLOCK, c, p, static_cast<std::uint32_t>(n));
    SetExtendedInt(item, TAG_ID3_CHAPTER_HAS_OTHER, c, 1);
  }
}

// Layout: id with its zero, a flags byte, the entry count, that many zero-terminated child ids,
// then embedded frames. The child ids of all tables share one run of instances; each table records
// where its part starts. If an earlier table filled 0 to 2, the next one starts at 3.
void ReadTableOfContents(const Id3FrameRecord& frame, int version, MediaItem* item) {
  const std::uint8_t* p = frame.full.data();
  const std::size_t n = frame.fullSize();
  const std::size_t idLength = ZeroTerminated(p, n);
  if (!idLength) return;
  const std::int32_t t = FirstFreeInstance(item, TAG_ID3_TOC_ID);
  if (t == kNoFreeInstance) return;
  const std::u16string id = Latin(p, idLength);
  SetText(item, TAG_ID3_TOC_ID, t, id);
  if (n - idLength < 2) return;
  SetExtendedInt(item, TAG_ID3_TOC_FLAGS, t, p[idLength]);
  const std::uint8_t entries = p[idLength + 1];
  // This is the count the frame claims; it can exceed the ids stored below when the frame ends
  // early.
  SetExtendedInt(item, TAG_ID3_TOC_CHILD_COUNT, t, entries);
  std::size_t pos = idLength + 2;
  const std::int32_t first = FirstFreeInstance(item, TAG_ID3_TOC_CHILD_ID);
  if (first == kNoFreeInstance) return;
  SetExtendedInt(item, TAG_ID3_TOC_CHILD_INSTANCE, t, first);
  for (std::int32_t i = 0; i < entries && pos < n; ++i) {
    const std::size_t len = ZeroTerminated(p + pos, n - pos);
    // Without its zero the end of this id is unknown, so embedded frames behind it cannot be
    // located either.
    if (!len) return;
    const std::u16string child = Latin(p + pos, len);
    SetText(item, TAG_ID3_TOC_CHILD_ID, first + i, child);
    pos += len;
  }
  if (pos >= n) return;
  const bool other = WalkEmbedded(frame, version, pos, [&](const Id3FrameRecord& sub) {
    const std::string_view sid = sub.id;
    if (sid == "TIT2")
      SetText(item, TAG_ID3_TOC_NAME, t, FirstText(sub.data(), sub.size, sub.encoding));
    else if (sid == "TIT3")
      SetText(item, TAG_ID3_TOC_DESCRIPTION, t, FirstText(sub.data(), sub.size, sub.encoding));
    else
      return false;
    return true;
  });
  if (other) {
    item->SetValue(TAG_ID3_TABLE_OF_CONTENTS_BLOCK, t, p, static_cast<std::uint32_t>(n));
    SetExtendedInt(item, TAG_ID3_TOC_HAS_OTHER_TAGS, t, 1);
  }
}

void ReadReplayGainFrame(const Id3FrameRecord& frame, MediaItem* item) {
  if (frame.fullSize() < 8) return;
  std::uint8_t record[8];
  std::memcpy(record, frame.full.data(), 8);
  // The frame holds the peak as a big-endian float, while SetReplayGainTags is given it little
  // endian. Only the first four bytes are rewritten; the other four pass unchanged.
  const std::uint32_t bits = static_cast<std::uint32_t>(ReadBigEndian(record, 4));
  float peak;
  std::memcpy(&peak, &bits, 4);
  if (std::isnan(peak)) {
    // Some writers store a fixed-point peak, little endian, with 23 fraction bits.
    const double fixed = ReadLittleEndian(record, 4) / 8388608.0;
    peak = fixed >= 0 && fixed <= 1 ? static_cast<float>(fixed) : 0.0f;
  }
  std::uint32_t out;
  std::memcpy(&out, &peak, 4);
  for (int i = 0; i < 4; ++i) record[i] = static_cast<std::uint8_t>(out >> (8 * i));
  SetReplayGainTags(record, 8, item);
}

// Layout: identification with its zero, then for each channel a type byte, a 2-byte adjustment in
// 1/512 dB, the number of peak bits and the peak itself. The raw frame is stored beside the
// decoded values.
void ReadRelativeVolume2(const Id3FrameRecord& frame, int version, MediaItem* item) {
  const std::uint8_t* p = frame.full.data();
  const std::size_t n = frame.fullSize();
  const std::size_t idLength = ZeroTerminated(p, n);
  if (!idLength) return;
  const std::int32_t r = FirstFreeInstance(item, TAG_ID3_VOLUME_IDENTIFICATION);
  if (r == kNoFreeInstance) return;
  const std::u16string id = Latin(p, idLength);
  SetText(item, TAG_ID3_VOLUME_IDENTIFICATION, r, id);
  item->SetValue(TAG_ID3_VOLUME_RVA2_BLOCK, r, p, static_cast<std::uint32_t>(n));
  std::size_t pos = idLength;
  while (n - pos >= 4) {
    const std::uint8_t channel = p[pos];
    const auto big = static_cast<std::int16_t>((p[pos + 1] << 8) | p[pos + 2]);
    const auto little = static_cast<std::int16_t>((p[pos + 2] << 8) | p[pos + 1]);
    const std::uint8_t peakBits = p[pos + 3];
    const std::size_t peakBytes = (peakBits + 7u) / 8u;
    auto inRange = [](std::int16_t v) { return v / 512 >= -40 && v / 512 <= 40; };
    // Version 2.3 tries little endian first, other versions big endian; the other order is used
    // when the first lies beyond 40 dB. In a 2.3 tag, bytes 00 60 read little endian as 24576,
    // which is 48 dB, so big endian 96, or 0.1875 dB, is taken.
    const std::int16_t value = version == 3 ? (inRange(little) ? little : big) : (inRange(big) ? big : little);
    // Keeps the channels of several frames apart: channel 1 of the frame at r = 1 becomes instance
    // 65537.
    const std::int32_t instance = channel + r * 65536;
    const float db = static_cast<float>(value) / 512.0f;
    item->SetValue(TAG_ID3_VOLUME_ADJUSTMENT, instance, &db, 4);
    // A peak wider than 4 bytes is not stored, but its length still counts below, so the next
    // channel is found.
    if (peakBytes >= 1 && peakBytes <= 4 && pos + 4 + peakBytes <= n) {
      const auto peak = static_cast<std::int32_t>(ReadBigEndian(p + pos + 4, static_cast<int>(peakBytes)));
      SetExtendedInt(item, TAG_ID3_VOLUME_PEAK, instance, peak);
    }
    pos += 4 + peakBytes;
    // pos is unsigned, so without this the loop's n - pos would wrap when a peak claims more bytes
    // than remain.
    if (pos > n) break;
  }
}

void ReadRelativeVolumeOld(const Id3FrameRecord& frame, int version, MediaItem* item) {
  // Increment bits (set: louder), bits per field, then volume changes and peaks in channel pairs.
  const std::uint8_t* p = frame.full.data();
  const std::size_t n = frame.fullSize();
  if (n < 2) return;
  const std::uint8_t increments = p[0];
  // Bits are rounded up to whole bytes: 16 gives 2, and 12 gives 2 as well.
  const std::size_t width = (p[1] + 7u) / 8u;
  if (width < 1 || width > 4) return;
  std::size_t pos = 2;
  auto field = [&](std::int64_t* out) {
    if (pos + width > n) return false;
    *out = static_cast<std::int64_t>(ReadBigEndian(p + pos, static_cast<int>(width)));
    pos += width;
    return true;
  };
  // Channel instances, with their increment bits: right 2, left 3, right back 4, left back 5, centre 6,
  // bass 8.
  struct Channel {
    std::int32_t instance;
    int bit;
  };
  // All changes of a group stand before its peaks, hence two loops. values has room for two
  // channels, so a group may not list more.
  auto group = [&](std::initializer_list<Channel> channels) {
    std::int64_t values[2];
    std::size_t i = 0;
    for (const Channel& ch : channels) {
      if (!field(&values[i])) return false;
      // The field holds only the amount and the increment bit gives the sign: 512 with its bit
      // clear is stored as -512.
      const float change = static_cast<float>((increments >> ch.bit) & 1 ? values[i] : -values[i]);
      item->SetValue(TAG_ID3_VOLUME_ADJUSTMENT, ch.instance, &change, 4);
      ++i;
    }
    i = 0;
    for (const Channel& ch : channels) {
      std::int64_t peak;
      if (!field(&peak)) return false;
      SetExtendedInt(item, TAG_ID3_VOLUME_PEAK, ch.instance, static_cast<std::int32_t>(peak));
      ++i;
    }
    return true;
  };
  // Version 2.2 stops after right and left. In 2.3 the later groups may be missing, and the first
  // one that runs out of bytes ends the reading.
  if (!group({{2, 0}, {3, 1}}) || version != 3) return;
  if (!group({{4, 2}, {5, 3}})) return;
  if (!group({{6, 4}})) return;
  group({{8, 5}});
}

}  // namespace orv::id3
