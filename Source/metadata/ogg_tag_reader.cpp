// Ogg Vorbis: stream properties from the identification header and the pages, tags from the comment
// header. The pages are read by their own lengths; the comment header's lengths and counts are checked
// against the packet before anything is taken from it.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/tag_helpers.h"
#include "metadata/tag_readers.h"
#include "metadata/tag_source.h"
#include "platform/text/case.h"

namespace orv {
namespace {

constexpr std::size_t kPageHead = 27;
constexpr std::uint8_t kPageBos = 0x02;
// The comment packet holds old-style cover art too; larger ones are damaged or hostile.
constexpr std::size_t kMaxCommentPacket = 32u << 20;
// How far from the end the last page is looked for before the pages are walked one by one.
constexpr std::size_t kTailSearch = 64 * 1024;

enum class How { kJoined, kDecimal, kReal };

struct CommentKey {
  std::string_view key;
  TagId tag;
  How how;
};

constexpr CommentKey kCommentKeys[] = {
    {"title", TAG_TITLE, How::kJoined},
    {"artist", TAG_ARTIST, How::kJoined},
    {"album", TAG_ALBUM, How::kJoined},
    {"orchestra", TAG_ALBUM_ARTIST, How::kJoined},
    {"albumartist", TAG_ALBUM_ARTIST, How::kJoined},
    {"album artist", TAG_ALBUM_ARTIST, How::kJoined},
    {"genre", TAG_GENRE, How::kJoined},
    {"performer", TAG_CONDUCTOR, How::kJoined},
    {"composer", TAG_COMPOSER, How::kJoined},
    {"version", TAG_SUBTITLE, How::kJoined},
    {"contentgroup", TAG_GROUP_DESCRIPTION, How::kJoined},
    {"copyright", TAG_COPYRIGHT, How::kJoined},
    {"license", TAG_LICENSE, How::kJoined},
    {"organization", TAG_LABEL, How::kJoined},
    {"description", TAG_COMMENT, How::kJoined},
    {"location", TAG_LOCATION, How::kJoined},
    {"contact", TAG_DATA_PROVIDER, How::kJoined},
    {"tracknumber", TAG_TRACK_NUMBER, How::kDecimal},
    {"discnumber", TAG_DISC_NUMBER, How::kDecimal},
    {"rg_audiophile", TAG_REPLAYGAIN_ALBUM_GAIN, How::kReal},
    {"replaygain_album_gain", TAG_REPLAYGAIN_ALBUM_GAIN, How::kReal},
    {"rg_radio", TAG_REPLAYGAIN_TRACK_GAIN, How::kReal},
    {"replaygain_track_gain", TAG_REPLAYGAIN_TRACK_GAIN, How::kReal},
    {"replaygain_album_peak", TAG_REPLAYGAIN_ALBUM_PEAK, How::kReal},
    {"rg_peak", TAG_REPLAYGAIN_TRACK_PEAK, How::kReal},
    {"replaygain_track_peak", TAG_REPLAYGAIN_TRACK_PEAK, How::kReal},
    {"mediajukebox:peak level", TAG_REPLAYGAIN_TRACK_PEAK, How::kReal},
    {"mediajukebox:replay gain", TAG_REPLAYGAIN_TRACK_GAIN, How::kReal},
    {"date", TAG_RELEASE_DATE, How::kJoined},
    {"isrc", TAG_ISRC, How::kJoined},
};

std::uint32_t Le32(const std::uint8_t* p) { return ReadLittleEndian(p, 4); }
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

struct Page {
  std::uint64_t offset = 0;
  std::uint8_t flags = 0;
  std::uint64_t granule = 0;
  std::uint32_t serial = 0;
  std::uint8_t segmentCount = 0;
  std::uint8_t segments[255] = {};
  std::size_t bodySize = 0;
  std::uint64_t BodyOffset() const { return offset + kPageHead + segmentCount; }
  std::uint64_t End() const { return BodyOffset() + bodySize; }
};

// The page at `offset`, when its head and body lie inside the source.
bool ReadPage(TagSource& file, std::uint64_t offset, Page* page) {
  std::uint8_t head[kPageHead];
  if (!file.ReadAt(offset, head, kPageHead) || std::memcmp(head, "OggS", 4) != 0 || head[4] != 0) return false;
  page->offset = offset;
  page->flags = head[5];
  page->granule = Le64(head + 6);
  page->serial = Le32(head + 14);
  page->segmentCount = head[26];
  if (!file.ReadAt(offset + kPageHead, page->segments, page->segmentCount)) return false;
  page->bodySize = 0;
  for (int i = 0; i < page->segmentCount; ++i) page->bodySize += page->segments[i];
  return page->End() <= file.Length();
}

struct StreamInfo {
  std::uint32_t serial = 0;
  int channels = 0;
  std::uint32_t rate = 0;
  std::int32_t nominalBitRate = 0;
  std::vector<std::uint8_t> comment;  // the comment packet
  std::uint64_t dataOffset = 0;       // end of the page that ends the header packets
};

bool IsVorbisPacket(const std::uint8_t* p, std::size_t n, std::uint8_t type) {
  return n >= 7 && p[0] == type && std::memcmp(p + 1, "vorbis", 6) == 0;
}

// The three header packets of the first logical stream. False when the source is not Ogg Vorbis.
bool ReadHeaders(TagSource& file, StreamInfo* info) {
  Page page;
  if (!ReadPage(file, 0, &page) || !(page.flags & kPageBos)) return false;
  info->serial = page.serial;
  std::vector<std::uint8_t> packet;
  std::size_t packetSize = 0;  // bytes of the packet in hand (kept only for the first two)
  int packets = 0;
  std::vector<std::uint8_t> body;
  for (std::uint64_t offset = 0; packets < 3;) {
    if (!ReadPage(file, offset, &page)) return false;
    offset = page.End();
    if (page.serial != info->serial) continue;
    body.resize(page.bodySize);
    if (!file.ReadAt(page.BodyOffset(), body.data(), body.size())) return false;
    std::size_t pos = 0;
    for (int s = 0; s < page.segmentCount && packets < 3; ++s) {
      const std::size_t lace = page.segments[s];
      packetSize += lace;
      if (packets < 2) {
        if (packetSize > kMaxCommentPacket) return false;
        packet.insert(packet.end(), body.begin() + pos, body.begin() + pos + lace);
      }
      pos += lace;
      if (lace == 255) continue;
      // A whole packet.
      if (packets == 0) {
        if (!IsVorbisPacket(packet.data(), packet.size(), 1) || packet.size() < 30) return false;
        info->channels = packet[11];
        // A rate of 0 would leave the length undefined; 1 keeps it finite.
        info->rate = std::max<std::uint32_t>(Le32(packet.data() + 12), 1);
        info->nominalBitRate = static_cast<std::int32_t>(Le32(packet.data() + 20));
        if (info->channels == 0) return false;
      } else if (packets == 1) {
        // Vorbis has no stream without its comment header; the decoder would refuse this one too.
        if (!IsVorbisPacket(packet.data(), packet.size(), 3)) return false;
        info->comment = std::move(packet);
      }
      packet.clear();
      packetSize = 0;
      ++packets;
    }
    if (packets == 3) info->dataOffset = page.End();
  }
  return true;
}

// The last granule position of every logical stream in turn, with its rate, by walking all pages.
double TotalSecondsByWalk(TagSource& file, const StreamInfo& first) {
  double seconds = 0;
  std::uint32_t serial = first.serial;
  std::uint32_t rate = std::max<std::uint32_t>(first.rate, 1);
  std::uint64_t granule = 0;
  Page page;
  std::uint8_t ident[30];
  for (std::uint64_t offset = 0; ReadPage(file, offset, &page); offset = page.End()) {
    if ((page.flags & kPageBos) && page.offset != 0) {
      if (page.bodySize >= 30 && file.ReadAt(page.BodyOffset(), ident, 30) && IsVorbisPacket(ident, 30, 1)) {
        seconds += static_cast<double>(granule) / rate;
        serial = page.serial;
        rate = std::max<std::uint32_t>(Le32(ident + 12), 1);
        granule = 0;
      }
      continue;
    }
    if (page.serial == serial && page.granule != ~0ull) granule = page.granule;
  }
  return seconds + static_cast<double>(granule) / rate;
}

double TotalSeconds(TagSource& file, const StreamInfo& info) {
  const std::uint64_t length = file.Length();
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(length, kTailSearch));
  std::vector<std::uint8_t> buf(tail);
  if (tail >= kPageHead && file.ReadAt(length - tail, buf.data(), tail)) {
    for (std::size_t i = tail - kPageHead + 1; i-- > 0;) {
      if (std::memcmp(buf.data() + i, "OggS", 4) != 0) continue;
      Page page;
      if (!ReadPage(file, length - tail + i, &page)) continue;
      if (page.serial != info.serial) break;  // a chained file: every link counts
      if (page.granule == ~0ull) continue;
      return static_cast<double>(page.granule) / std::max<std::uint32_t>(info.rate, 1);
    }
  }
  return TotalSecondsByWalk(file, info);
}

// The comments of a comment packet, each "KEY=value"; false when a length or count runs past it.
bool SplitComments(const std::vector<std::uint8_t>& packet, std::vector<std::string_view>* out) {
  std::size_t pos = 7;
  const std::size_t end = packet.size();
  if (end - pos < 4) return false;
  const std::uint32_t vendorLength = Le32(packet.data() + pos);
  pos += 4;
  if (vendorLength > end - pos || end - pos - vendorLength < 4) return false;
  pos += vendorLength;
  const std::uint32_t count = Le32(packet.data() + pos);
  pos += 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (end - pos < 4) return false;
    const std::uint32_t n = Le32(packet.data() + pos);
    pos += 4;
    if (n > end - pos) return false;
    out->emplace_back(reinterpret_cast<const char*>(packet.data() + pos), n);
    pos += n;
  }
  return true;
}

bool HasKey(std::string_view comment, std::string_view key) {
  return comment.size() > key.size() && comment[key.size()] == '=' &&
         plat::text::CompareNoCaseNA(comment, key, key.size()) == 0;
}

std::u16string Utf8(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  std::vector<char16_t> wide(bytes.size());
  Utf8ToWide(wide.data(), wide.size(), bytes.data(), bytes.size());
  return std::u16string(wide.data());
}

// What the C library's atoi reads, without its overflow.
std::int32_t ParseDecimal(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), INT32_MAX);
  return static_cast<std::int32_t>(negative ? -v : v);
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 text to bytes; characters outside the alphabet are passed over, '=' ends the data.
std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = Base64Value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

// A picture block, the standard form of cover art in Vorbis comments (METADATA_BLOCK_PICTURE, Base64):
// type, MIME type, description, four numbers and the picture, each length checked against what is left.
struct PictureBlock {
  std::uint32_t type = 0;
  std::string_view mime;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

bool ParsePictureBlock(const std::vector<std::uint8_t>& block, PictureBlock* out) {
  std::size_t pos = 0;
  auto u32 = [&](std::uint32_t* v) {
    if (block.size() - pos < 4) return false;
    *v = static_cast<std::uint32_t>(ReadBigEndian(block.data() + pos, 4));
    pos += 4;
    return true;
  };
  std::uint32_t mimeLength = 0, descriptionLength = 0, number = 0;
  if (!u32(&out->type) || !u32(&mimeLength) || block.size() - pos < mimeLength) return false;
  out->mime = std::string_view(reinterpret_cast<const char*>(block.data() + pos), mimeLength);
  pos += mimeLength;
  if (!u32(&descriptionLength) || block.size() - pos < descriptionLength) return false;
  pos += descriptionLength;
  for (int i = 0; i < 4; ++i)
    if (!u32(&number)) return false;  // width, height, depth, colours
  if (!u32(&out->size) || out->size == 0 || block.size() - pos < out->size) return false;
  out->data = block.data() + pos;
  return true;
}

// The first instance at or after `from` that is free in every one of `tags`.
std::int32_t FirstFreeInAll(MediaItem* item, std::initializer_list<TagId> tags, std::int32_t from) {
  std::int32_t n = from;
  for (std::int32_t m = -1; m != n && n != kNoFreeInstance;) {
    m = n;
    for (TagId tag : tags) {
      n = FirstFreeInstance(item, tag, n);
      if (n == kNoFreeInstance) break;
    }
  }
  return n;
}

void StoreComments(MediaItem* item, const std::vector<std::string_view>& comments) {
  std::vector<std::string_view> used;
  TagTextJoiner joiner(item);
  for (const CommentKey& key : kCommentKeys) {
    bool found = false;
    for (std::string_view c : comments) {
      if (!HasKey(c, key.key)) continue;
      const std::string_view value = c.substr(key.key.size() + 1);
      found = true;
      if (key.how == How::kJoined) {
        const std::u16string text = Utf8(value);
        if (!text.empty()) joiner.Append(key.tag, text, u";");
        continue;
      }
      if (key.how == How::kDecimal)
        item->SetInt(key.tag, ParseDecimal(value));
      else
        item->SetReal(key.tag, static_cast<float>(TextToFloat(Utf8(value).c_str())));
      break;
    }
    if (found && std::find(used.begin(), used.end(), key.key) == used.end()) used.push_back(key.key);
  }
  const bool keepUnhandled = ProcessUnhandledTags();
  // Where the search for a free instance resumes: every instance below the last one found is taken.
  std::int32_t mimeFrom = 0, artFrom = 0, unhandledFrom = 0;
  for (std::string_view c : comments) {
    if (std::any_of(used.begin(), used.end(), [&](std::string_view k) { return HasKey(c, k); })) continue;
    if (HasKey(c, "coverartmime")) {
      const std::u16string mime = Utf8(c.substr(13));
      if (mime.empty()) continue;
      mimeFrom = FirstFreeInstance(item, TAG_ARTWORK_MIMETYPE, mimeFrom);
      if (mimeFrom != kNoFreeInstance) SetExtendedText(item, TAG_ARTWORK_MIMETYPE, mimeFrom, mime);
    } else if (HasKey(c, "coverart")) {
      artFrom = FirstFreeInstance(item, TAG_ARTWORK_TYPE, artFrom);
      if (artFrom == kNoFreeInstance) continue;
      const std::int32_t n = artFrom;
      SetExtendedInt(item, TAG_ARTWORK_TYPE, n, 3 + n);
      const std::vector<std::uint8_t> picture = DecodeBase64(c.substr(9));
      item->SetValue(TAG_ARTWORK_DATA, n, picture.data(), static_cast<std::uint32_t>(picture.size()));
    } else if (HasKey(c, "metadata_block_picture")) {
      const std::vector<std::uint8_t> block = DecodeBase64(c.substr(23));
      PictureBlock picture;
      // A damaged block stores nothing; a MIME type of "-->" says the data is a link, not a picture.
      if (!ParsePictureBlock(block, &picture) || picture.mime == "-->") continue;
      const std::int32_t n = FirstFreeInAll(item, {TAG_ARTWORK_TYPE, TAG_ARTWORK_MIMETYPE, TAG_ARTWORK_DATA}, artFrom);
      if (n == kNoFreeInstance) continue;
      artFrom = n;
      SetExtendedInt(item, TAG_ARTWORK_TYPE, n, static_cast<std::int32_t>(std::min<std::uint32_t>(picture.type, INT32_MAX)));
      const std::u16string mime = Utf8(picture.mime);
      if (!mime.empty()) SetExtendedText(item, TAG_ARTWORK_MIMETYPE, n, mime);
      item->SetValue(TAG_ARTWORK_DATA, n, picture.data, picture.size);
    } else if (keepUnhandled) {
      // The first instance free in both, so that a comment without a name never overwrites another's data.
      const std::int32_t n = FirstFreeInAll(item, {TAG_UNHANDLED_TAG_NAME, TAG_UNHANDLED_TAG_DATA}, unhandledFrom);
      unhandledFrom = n;
      if (n == kNoFreeInstance) continue;
      const std::size_t equals = c.find('=');
      const std::string_view name = equals == std::string_view::npos ? std::string_view() : c.substr(0, equals);
      const std::string_view data = equals == std::string_view::npos ? c : c.substr(equals + 1);
      const std::u16string wideName = Utf8(name);
      if (!wideName.empty()) SetExtendedText(item, TAG_UNHANDLED_TAG_NAME, n, wideName);
      std::vector<std::uint8_t> bytes(data.begin(), data.end());
      bytes.push_back(0);
      item->SetValue(TAG_UNHANDLED_TAG_DATA, n, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
  }
}

}  // namespace

HRESULT ReadOggTags(ReaderRecord* reader, const char16_t* source, MediaItem* item) {
  if (!reader || !source || !*source || !item) return E_FAIL;
  if (!ReaderCanSeek(reader)) return S_OK;
  TagSource file;
  if (!file.Open(reader, source, false)) return E_FAIL;
  StreamInfo info;
  if (!ReadHeaders(file, &info)) return E_FAIL;

  const double seconds = TotalSeconds(file, info);
  item->SetInt(TAG_LENGTH, static_cast<std::int32_t>(std::min(seconds * 1000, 2147483647.0)));
  item->SetInt(TAG_BITS_PER_SAMPLE, 16);
  std::int64_t bitRate = info.nominalBitRate;
  if (seconds > 0 && file.Length() > info.dataOffset)
    bitRate = static_cast<std::int64_t>((file.Length() - info.dataOffset) * 8 / seconds + 0.5);
  item->SetInt(TAG_BIT_RATE, static_cast<std::int32_t>(std::clamp<std::int64_t>(bitRate, 0, INT32_MAX)));
  item->SetInt(TAG_CHANNELS, info.channels);
  item->SetInt(TAG_SAMPLE_RATE, static_cast<std::int32_t>(std::min<std::uint32_t>(info.rate, INT32_MAX)));

  std::vector<std::string_view> comments;
  // A damaged comment header is a file whose tags cannot be read.
  if (!SplitComments(info.comment, &comments)) return E_FAIL;
  StoreComments(item, comments);
  item->SetInt(TAG_IS_VBR, 1);
  return S_OK;
}

}  // namespace orv
