/*
 * Turns raw tag bytes into text, numbers and pictures and stores them in a media item. Text goes
 * through one code-page decoder or a UTF-16 path, chosen by the tag's encoding value, and is cut
 * at its first zero. Values that can occur several times are stored under instance numbers: a free
 * number is looked up first, and all the parts of one picture or lyric are then stored under it.
 * Lengths come from the tag data, so the parsers compare them with the bytes at hand before they
 * use them.
 */
#include "metadata/tag_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/base/crc32.h"
#include "foundation/settings.h"
#include "foundation/text/codec.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/number.h"

namespace orv {
namespace {

bool IsUtf16Encoding(int encoding) {
  return encoding == kTagTextUtf16 || encoding == kTagTextUtf16Be || encoding == kTagTextUtf16Le;
}

// Copies UTF-16 units from possibly unaligned bytes; `swap` for big-endian data.
std::u16string Utf16FromBytes(const std::uint8_t* p, std::size_t units, bool bigEndian) {
  std::u16string s;
  s.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint8_t a = p[2 * i], b = p[2 * i + 1];
    s.push_back(bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a));
  }
  return s;
}

// Cuts a string at its first zero unit (the UTF-16 forms copy everything the count gives).
void CutAtZero(std::u16string* s) {
  const std::size_t z = s->find(u'\0');
  if (z != s->npos) s->resize(z);
}

// Always terminates dst when it has room for at least one unit, and returns the units copied
// without the terminator: 5 units into a buffer of 4 copy 3 and return 3.
int CopyOut(const std::u16string& text, char16_t* dst, std::size_t dstChars) {
  if (!dst || dstChars == 0) return 0;
  const std::size_t n = std::min(text.size(), dstChars - 1);
  std::copy_n(text.data(), n, dst);
  dst[n] = 0;
  return static_cast<int>(n);
}

float FloatFromBits(std::uint32_t bits) {
  float f;
  // Copies the bits instead of casting the pointer, which the aliasing rules of the language
  // forbid.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

std::uint32_t TagCodePage() {
  const Settings* s = PeekSettings();
  const std::int32_t setting = s ? s->tagDefEncoding : -1;
  // Missing settings count as -1, and a negative value selects the ANSI code page; 0 and above are
  // used as the code page number.
  return setting < 0 ? plat::text::kAnsiCodePage : static_cast<std::uint32_t>(setting);
}

bool ProcessUnhandledTags() {
  const Settings* s = PeekSettings();
  return s && s->processUnhandledTags == 1;
}

std::u16string DecodeCodePageText(std::uint32_t codePage, const std::uint8_t* src, std::size_t count) {
  if (!src) return {};
  // A zero ends the text early, but none is needed: without one, all count bytes are decoded.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(src, 0, count));
  const std::size_t n = end ? static_cast<std::size_t>(end - src) : count;
  // The upper bound keeps n within the int that the conversion call takes.
  if (n == 0 || n > 0x7FFFFFF0) return {};
  const char* bytes = reinterpret_cast<const char*>(src);
  // The first call asks for the length alone, and the second fills a string of exactly that size.
  const int need = MultiByteToWide(codePage, 0, bytes, static_cast<int>(n), nullptr, 0);
  if (need <= 0) return {};
  std::u16string out(static_cast<std::size_t>(need), u'\0');
  MultiByteToWide(codePage, 0, bytes, static_cast<int>(n), out.data(), need);
  CutAtZero(&out);
  return out;
}

int Utf8ToWide(char16_t* dst, std::size_t dstChars, const std::uint8_t* src, std::size_t srcCount) {
  return CopyOut(DecodeCodePageText(kCodePageUtf8, src, srcCount), dst, dstChars);
}

int TagTextToWide(char16_t* dst, std::size_t dstChars, const std::uint8_t* src, std::size_t srcCount) {
  return CopyOut(DecodeCodePageText(TagCodePage(), src, srcCount), dst, dstChars);
}

bool DecodeTagText(const std::uint8_t* data, int encoding, std::size_t count, std::u16string* out) {
  out->clear();
  if (!data) return false;
  switch (encoding) {
    case kTagTextUtf8: *out = DecodeCodePageText(kCodePageUtf8, data, count); return true;
    case kTagTextUtf16:
      // This form must begin with a byte order mark, so a mark with no text after it (2 bytes)
      // fails, as does an odd count.
      if (count < 3 || count % 2 != 0) return false;
      if (data[0] == 0xFF && data[1] == 0xFE) {
        *out = Utf16FromBytes(data + 2, (count - 2) / 2, false);
      } else if (data[0] == 0xFE && data[1] == 0xFF) {
        *out = Utf16FromBytes(data + 2, (count - 2) / 2, true);
      } else {
        return false;
      }
      CutAtZero(out);
      return true;
    case kTagTextUtf16Le:
    case kTagTextUtf16Be:
      // Too short or odd data is not an error here: it leaves the switch and is decoded with the
      // tag code page, as an unknown encoding is.
      if (count >= 2 && count % 2 == 0) {
        *out = Utf16FromBytes(data, count / 2, encoding == kTagTextUtf16Be);
        CutAtZero(out);
        return true;
      }
      break;
    default: break;
  }
  *out = DecodeCodePageText(TagCodePage(), data, count);
  return true;
}

int DecodeTagText(char16_t* dst, std::size_t dstChars, const std::uint8_t* data, int encoding, std::size_t count) {
  std::u16string text;
  // On failure dst is left untouched. A return of 1 means the text was decoded, even if it is
  // empty or was cut to fit.
  if (!DecodeTagText(data, encoding, count, &text)) return 0;
  CopyOut(text, dst, dstChars);
  return 1;
}

// Counts the units before the first zero unit, or all whole units if there is none; an odd last
// byte is ignored.
std::size_t Utf16UnitCount(const std::uint8_t* bytes, std::size_t count) {
  if (!bytes) return 0;
  std::size_t i = 0;
  while (i + 1 < count && (bytes[i] || bytes[i + 1])) i += 2;
  return i / 2;
}

// Returns the bytes the text takes up including its terminator, so the caller can add it to its
// position and land on the next field. For single-byte "ab", a zero and "cd" it is 3; without a
// terminator it is the whole count.
std::size_t TagTextExtent(const std::uint8_t* data, std::size_t count, int encoding, bool* terminated) {
  std::size_t i = 0;
  bool found = false;
  if (IsUtf16Encoding(encoding)) {
    // Steps by whole units, so two zero bytes that belong to neighbouring units are not taken for
    // the end.
    for (; i + 1 < count; i += 2) {
      if (!data[i] && !data[i + 1]) {
        i += 2;
        found = true;
        break;
      }
    }
  } else {
    for (; i < count; ++i) {
      if (!data[i]) {
        ++i;
        found = true;
        break;
      }
    }
  }
  if (terminated) *terminated = found;
  return found ? i : count;
}

std::uint64_t ReadBigEndian(const std::uint8_t* bytes, int n) {
  std::uint64_t v = 0;
  // Takes at most 8 bytes, the width of the result; for bytes 01 02 v goes from 1 to 0x102.
  for (int i = 0; i < std::min(n, 8); ++i) v = (v << 8) | bytes[i];
  return v;
}

std::uint32_t ReadLittleEndian(const std::uint8_t* bytes, int n) {
  std::uint32_t v = 0;
  for (int i = std::min(n, 4) - 1; i >= 0; --i) v = (v << 8) | bytes[i];
  return v;
}

// Bit 0 is the top bit of the first byte, and fields may cross bytes. The caller must supply
// enough bytes, as no length is passed.
std::uint32_t ReadBits(const std::uint8_t* bytes, std::uint32_t firstBit, std::uint32_t count) {
  std::uint32_t v = 0;
  for (std::uint32_t b = firstBit; b < firstBit + std::min(count, 32u); ++b)
    v = (v << 1) | ((bytes[b / 8] >> (7 - b % 8)) & 1u);
  return v;
}

double TextToFloat(const char16_t* text) { return text ? plat::text::WcsToD(text) : 0.0; }

Bstr MakeWideString(const void* units, std::uint32_t count) {
  // units may sit at an odd address, so the text is copied into aligned storage before it is used
  // as char16_t.
  std::vector<char16_t> aligned(count);
  if (count) std::memcpy(aligned.data(), units, count * sizeof(char16_t));
  return plat::text::SysAllocStringLen(aligned.data(), count);
}

void GenreName(std::u16string* dst, int number) {
  dst->clear();
  if (number < 0 || number >= static_cast<int>(kGenreCount)) return;
  // The strings must be registered before the look-up; a number out of range or a missing string
  // leaves dst empty.
  RegisterTagStrings();
  if (auto name =
          plat::resources::LoadString(plat::resources::kProgram, kGenreStringBase + static_cast<std::uint32_t>(number)))
    dst->assign(*name);
}

std::int32_t FirstFreeInstance(MediaItem* item, TagId tag, std::int32_t from) {
  auto taken = [&](std::int32_t n) {
    std::uint32_t size = 0;
    // A null buffer asks whether the instance exists without copying its value.
    return Succeeded(item->GetExtendedBlob(tag, n, nullptr, &size));
  };
  // The upper limit keeps start + kMaxTagInstances from overflowing.
  const std::int32_t start = std::clamp(from, 0, INT32_MAX - kMaxTagInstances);
  // Instances from 0 end at the bound, which is checked first so that every call after it is reached
  // costs one look-up; a range of its own (chapter pictures) holds as many.
  if (start < kMaxTagInstances && taken(kMaxTagInstances - 1)) return kNoFreeInstance;
  const std::int32_t end = start < kMaxTagInstances ? kMaxTagInstances : start + kMaxTagInstances;
  for (std::int32_t n = start; n < end; ++n)
    if (!taken(n)) return n;
  return kNoFreeInstance;
}

HRESULT SetExtendedText(MediaItem* item, TagId tag, std::int32_t instance, std::u16string_view text) {
  std::u16string copy(text);  // terminated
  // The size is in bytes and includes the terminator: "ab" gives (2 + 1) * 2 = 6.
  return item->SetValue(tag, instance, copy.c_str(), static_cast<std::uint32_t>((copy.size() + 1) * 2));
}

HRESULT SetExtendedInt(MediaItem* item, TagId tag, std::int32_t instance, std::int32_t value) {
  return item->SetValue(tag, instance, &value, 4);
}

HRESULT AppendTagText(MediaItem* item, TagId tag, std::u16string_view text, std::u16string_view separator) {
  // A text already past the bound takes nothing more; its size is known without copying it.
  std::uint32_t bytes = 0;
  if (Succeeded(item->GetBlob(tag, nullptr, &bytes)) && bytes / 2 > kMaxJoinedChars + 1) return S_OK;
  Bstr current = nullptr;
  if (Failed(item->GetString(tag, &current)) || !current) {
    plat::text::SysFreeString(current);
    return item->SetString(tag, std::u16string(text).c_str());
  }
  plat::text::BstrPtr owner(current);
  std::u16string_view old = plat::text::BstrView(current);
  // An equal text is not added twice. This compares with the whole stored string, so a text that
  // is one part of a joined value is still appended.
  if (old == text) return S_OK;
  const bool genre = tag == TAG_GENRE;
  // "Other", in any case, is treated as a placeholder genre: the new text replaces it instead of
  // being joined to it.
  const std::u16string_view kept = genre && plat::text::CompareNoCase(old, u"Other") == 0 ? u"" : old;
  const std::size_t between = !kept.empty() && !text.empty() ? separator.size() : 0;
  // A join that would pass the bound is dropped whole, before the genre collection is touched, and
  // still reports success. With nothing kept, the new text is not measured.
  if (!kept.empty() && kept.size() + between + text.size() > kMaxJoinedChars) return S_OK;
  if (genre) {
    std::uint32_t size = 0;
    // The existing genre goes into instance 0 before the new one looks for a place, otherwise the
    // new text would take 0 and the first genre would be missing from the collection.
    if (Failed(item->GetExtendedBlob(TAG_GENRE_COLLECTION, 0, nullptr, &size)))
      SetExtendedText(item, TAG_GENRE_COLLECTION, 0, old);
    const std::int32_t n = FirstFreeInstance(item, TAG_GENRE_COLLECTION);
    if (n != kNoFreeInstance) SetExtendedText(item, TAG_GENRE_COLLECTION, n, text);
  }
  std::u16string joined;
  joined.reserve(kept.size() + between + text.size());
  // "Rock", "; " and "Pop" give "Rock; Pop"; if either text is empty, between is 0 and no
  // separator is added.
  joined.append(kept).append(separator.substr(0, between)).append(text);
  const HRESULT hr = item->SetString(tag, joined.c_str());
  return Succeeded(hr) ? hr : item->SetString(tag, std::u16string(text).c_str());
}

HRESULT TagTextJoiner::Append(TagId tag, std::u16string_view text, std::u16string_view separator) {
  auto it = std::find_if(taken_.begin(), taken_.end(), [tag](const auto& t) { return t.first == tag; });
  if (it == taken_.end()) it = taken_.insert(taken_.end(), {tag, 0});
  // Counts attempts per tag, including those AppendTagText drops. Past the limit a value is
  // skipped with S_OK, so one tag repeated many times cannot keep costing a longer copy.
  if (it->second >= kMaxJoinedValues) return S_OK;
  ++it->second;
  return AppendTagText(item_, tag, text, separator);
}

void StoreEmbeddedPictureRef(MediaItem* item, std::int32_t instance, const std::uint8_t* picture, std::size_t count,
                             std::int64_t fileOffset) {
  // The header stored below needs 16 bytes, and the size must fit a signed 32-bit value.
  if (count < 16 || count > 0x7FFFFFFF) return;
  std::uint32_t crc = 0;
  Crc32Update(crc, picture, count);
  SetExtendedInt(item, TAG_ARTWORK_OFFSET, instance, static_cast<std::int32_t>(fileOffset));
  SetExtendedInt(item, TAG_ARTWORK_SIZE, instance, static_cast<std::int32_t>(count));
  SetExtendedInt(item, TAG_ARTWORK_CRC, instance, static_cast<std::int32_t>(crc));
  item->SetValue(TAG_ARTWORK_HEADER, instance, picture, 16);
}

HRESULT StorePicture(int encodingOrType, const std::uint8_t* data, std::size_t count, MediaItem* item, bool shortFormat,
                     bool asf, std::int32_t* instanceCounter, bool verbatim, std::int64_t fileOffset) {
  if (!data || !item || count < 5) return E_FAIL;
  // The artwork type decides which instance is free because it is stored for every picture that
  // passes the checks below. The counter receives n itself, so the next call starts there, finds
  // it taken and moves on.
  const std::int32_t n = FirstFreeInstance(item, TAG_ARTWORK_TYPE, instanceCounter ? *instanceCounter : 0);
  if (n == kNoFreeInstance) return E_FAIL;
  if (instanceCounter) *instanceCounter = n;

  std::size_t pos = 0;
  std::size_t limit = count;  // end of the picture bytes
  int textEncoding = encodingOrType;
  std::u16string mime;
  std::int32_t pictureType = 0;
  if (asf) {
    // This layout is a 4-byte picture length, a zero-terminated UTF-16 type, a description and the
    // picture; the picture type comes in through encodingOrType.
    const std::uint32_t length = ReadLittleEndian(data, 4);
    pos = 4;
    textEncoding = kTagTextUtf16Le;
    bool terminated = false;
    const std::size_t extent = TagTextExtent(data + pos, count - pos, textEncoding, &terminated);
    if (!terminated) return E_FAIL;
    // The extent includes the terminator, so one unit is taken off.
    mime = Utf16FromBytes(data + pos, extent / 2 - 1, false);
    pos += extent;
    pictureType = encodingOrType;
    // The length counts the picture bytes, which start after the description.
    limit = count;
    // A length of 0 leaves the limit at count, which means everything up to the end.
    if (length != 0) limit = static_cast<std::size_t>(length);
  } else {
    if (encodingOrType < 0 || encodingOrType > 3) return E_FAIL;
    if (shortFormat) {
      mime = u"image/" + DecodeCodePageText(TagCodePage(), data, 3);
      pos = 3;
    } else {
      const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, count));
      if (!zero) return E_FAIL;
      std::size_t end = static_cast<std::size_t>(zero - data);
      mime = DecodeCodePageText(TagCodePage(), data, end);
      pos = end + 1;
      // Some writers split the type in two ("image/" NUL "jpeg" NUL): join the halves when that reads as
      // a short image type.
      if (mime.size() < 11 && count > 16 && end < 15) {
        // The search stays within the first 16 bytes. For the split "image/jpeg" end is 6 and
        // secondEnd 11, the joined text has 10 bytes, and pos becomes 12, just after the second
        // zero.
        const auto* second = static_cast<const std::uint8_t*>(std::memchr(data + end + 1, 0, 16 - end - 1));
        const std::size_t secondEnd = second ? static_cast<std::size_t>(second - data) : 16;
        std::uint8_t joinedBytes[16] = {};
        std::memcpy(joinedBytes, data, end);
        std::memcpy(joinedBytes + end, data + end + 1, secondEnd - end - 1);
        const std::u16string longer = DecodeCodePageText(TagCodePage(), joinedBytes, secondEnd - 1);
        // Keeps an ordinary record from being joined: "image/png", a zero, type byte 3 and an
        // empty description would read as a longer image type, but the 3 is below 21.
        const bool clean = std::none_of(longer.begin(), longer.end(), [](char16_t c) { return c < 21; });
        if (second && longer.size() > mime.size() && longer.starts_with(u"image/") && longer.size() < 15 && clean) {
          mime = longer;
          pos = secondEnd + 1;
        }
      }
    }
    if (pos >= count) return E_FAIL;
    pictureType = data[pos++];
  }
  // Comes before the first store, so a record refused up to this point leaves the item as it was.
  if (std::any_of(mime.begin(), mime.end(), [](char16_t c) { return c >= 256; })) return E_FAIL;
  if (!mime.empty()) SetExtendedText(item, TAG_ARTWORK_MIMETYPE, n, mime);
  SetExtendedInt(item, TAG_ARTWORK_TYPE, n, pictureType);

  // Description. Writers that leave it out put the picture straight after the type.
  const std::uint8_t* desc = data + pos;
  const std::size_t left = count - pos;
  static constexpr std::uint8_t kPng[] = {0x89, 0x50, 0x4E, 0x47}, kGif[] = {0x47, 0x49, 0x46, 0x38},
                                kJpeg[] = {0xFF, 0xD8, 0xFF};
  const bool looksLikeImage =
      left >= 4 && (!std::memcmp(desc, kPng, 4) || !std::memcmp(desc, kGif, 4) || !std::memcmp(desc, kJpeg, 3));
  if (!looksLikeImage) {
    const int descEncoding = asf ? kTagTextUtf16Le : textEncoding;
    const std::size_t extent = TagTextExtent(desc, left, descEncoding);
    std::u16string caption;
    if (asf) {
      caption = Utf16FromBytes(desc, extent / 2, false);
      CutAtZero(&caption);
    } else {
      DecodeTagText(desc, descEncoding, extent, &caption);
    }
    // A longer caption is not stored and pos stays put, so those bytes are kept as part of the
    // picture. A short or empty one is skipped together with its terminator.
    if (caption.size() <= 256) {
      if (!caption.empty()) SetExtendedText(item, TAG_ARTWORK_CAPTION, n, caption);
      pos += extent;
    }
  }

  const std::uint8_t* picture = data + pos;
  std::size_t size = count - pos;
  if (asf && limit < size) size = limit;
  // A record without picture bytes still succeeds, with its type and any texts already stored.
  if (size == 0) return S_OK;
  // The bytes are copied into the item unless the data is verbatim and its file offset is known;
  // in that case a reference is enough.
  if (!verbatim || fileOffset == -1) {
    if (size > 0xFFFFFFFFu) return E_FAIL;
    return Succeeded(item->SetValue(TAG_ARTWORK_DATA, n, picture, static_cast<std::uint32_t>(size))) ? S_OK : E_FAIL;
  }
  // fileOffset belongs to the start of data, so pos is added: 1000 with 24 bytes before the
  // picture gives 1024.
  StoreEmbeddedPictureRef(item, n, picture, size, fileOffset + static_cast<std::int64_t>(pos));
  return S_OK;
}

HRESULT StoreSyncLyrics(MediaItem* item, TagId dataTag, const std::uint8_t* data, std::size_t count, int encoding,
                        bool asf) {
  if (!item || !data) return E_FAIL;
  const std::int32_t n = FirstFreeInstance(item, dataTag);
  if (n == kNoFreeInstance) return E_FAIL;
  std::size_t pos;
  std::uint32_t lyricsLength = 0;
  if (asf) {
    if (count < 8) return E_FAIL;
    SetExtendedInt(item, TAG_SYNC_LYRICS_TIME_FORMAT, n, -static_cast<std::int8_t>(data[0]));
    SetExtendedInt(item, TAG_SYNC_LYRICS_CONTENT_TYPE, n, static_cast<std::int8_t>(data[1]));
    SetExtendedInt(item, TAG_SYNC_LYRICS_ENCODING, n, encoding);
    lyricsLength = ReadLittleEndian(data + 2, 4);
    pos = 6;
  } else {
    if (count < 7) return E_FAIL;
    // This layout is 3 bytes of language, one of time format and one of content type, then the
    // description from byte 5 and the lyrics after it.
    const std::u16string language = DecodeCodePageText(TagCodePage(), data, 3);
    if (!language.empty()) SetExtendedText(item, TAG_SYNC_LYRICS_LANGUAGE, n, language);
    SetExtendedInt(item, TAG_SYNC_LYRICS_TIME_FORMAT, n, static_cast<std::int8_t>(data[3]));
    SetExtendedInt(item, TAG_SYNC_LYRICS_CONTENT_TYPE, n, static_cast<std::int8_t>(data[4]));
    SetExtendedInt(item, TAG_SYNC_LYRICS_ENCODING, n, encoding == kTagTextUtf16 ? kTagTextUtf16Be : encoding);
    pos = 5;
  }
  const std::size_t extent = TagTextExtent(data + pos, count - pos, encoding);
  std::u16string description;
  if (DecodeTagText(data + pos, encoding, extent, &description) && !description.empty())
    SetExtendedText(item, TAG_SYNC_LYRICS_DESCRIPTION, n, description);
  pos += extent;
  // Without lyrics a single zero byte is stored, so the instance counts as taken and the next call
  // does not write over the fields set above.
  if (pos >= count) {
    const std::uint8_t zero = 0;
    item->SetValue(dataTag, n, &zero, 1);
    return S_OK;
  }
  std::size_t size = count - pos;
  // A length of 0 means all remaining bytes, and a length larger than what is left is ignored.
  if (asf && lyricsLength != 0 && lyricsLength < size) size = lyricsLength;
  if (size > 0xFFFFFFFFu) return E_FAIL;
  return Succeeded(item->SetValue(dataTag, n, data + pos, static_cast<std::uint32_t>(size))) ? S_OK : E_FAIL;
}

void SetReplayGainTags(const std::uint8_t* record, std::size_t count, MediaItem* item) {
  // The record is a 4-byte peak followed by two 2-byte gain fields, 8 bytes in all.
  if (!record || !item || count < 8) return;
  item->SetReal(TAG_REPLAYGAIN_REFERENCE_VOLUME, 83.0f);
  const float peak = FloatFromBits(ReadLittleEndian(record, 4));
  // A peak of 0 or one that is not a number is left out.
  if (!std::isnan(peak) && peak != 0) item->SetReal(TAG_REPLAYGAIN_TRACK_PEAK, peak);
  for (int field = 0; field < 2; ++field) {
    const std::uint8_t* f = record + 4 + 2 * field;
    // The bytes 2E 41 give name 1 (track), originator 3, sign 1 and 65 tenths, which stores a
    // track gain of -6.5. Names other than 1 and 2 are skipped.
    const std::uint32_t name = ReadBits(f, 0, 3);
    if (name != 1 && name != 2) continue;
    const std::uint32_t originator = ReadBits(f, 3, 3);
    const bool negative = ReadBits(f, 6, 1) != 0;
    const std::uint32_t tenths = ReadBits(f, 7, 9);
    // The name doubles as the instance number, so the track and album originators do not overwrite
    // each other.
    SetExtendedInt(item, TAG_REPLAYGAIN_ORIGINATORS, static_cast<std::int32_t>(name),
                   static_cast<std::int32_t>(originator));
    float gain = static_cast<float>(tenths) * 0.1f;
    if (negative) gain = -gain;
    item->SetReal(name == 1 ? TAG_REPLAYGAIN_TRACK_GAIN : TAG_REPLAYGAIN_ALBUM_GAIN, gain);
  }
}

}  // namespace orv
