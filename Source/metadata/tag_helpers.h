#pragma once
// Routines the tag readers share to turn raw tag bytes into item values: text by tag encoding and code
// page, multi-valued text, genre names, pictures, synchronised lyrics, the replay-gain record and
// byte-order reads. Stateless; every value lands in the caller's item. Every routine is bounded by the
// byte count it is given and never reads past it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/media_item.h"

namespace orv {

// Text encodings of tag text (the ID3 bytes, and one value of our own for ASF texts).
inline constexpr int kTagTextLatin1 = 0;   // 8-bit text in the tag code page
inline constexpr int kTagTextUtf16 = 1;    // UTF-16 with a byte-order mark
inline constexpr int kTagTextUtf16Be = 2;  // UTF-16 big-endian, no mark
inline constexpr int kTagTextUtf8 = 3;
inline constexpr int kTagTextUtf16Le = 17;  // UTF-16 little-endian, no mark

// The settings the readers follow: `tagDefEncoding` (the code page of 8-bit tag text; the system ANSI
// code page when negative) and `processUnhandledTags`. Defaults when no settings object exists.
std::uint32_t TagCodePage();
bool ProcessUnhandledTags();

// 8-bit text up to its first zero byte (or `count`) in a code page.
std::u16string DecodeCodePageText(std::uint32_t codePage, const std::uint8_t* src, std::size_t count);

// Buffer forms: at most dstChars - 1 characters, always terminated; they return the characters written
// (0 for a null or empty destination).
int Utf8ToWide(char16_t* dst, std::size_t dstChars, const std::uint8_t* src, std::size_t srcCount);
int TagTextToWide(char16_t* dst, std::size_t dstChars, const std::uint8_t* src, std::size_t srcCount);
// 1 when text was produced (possibly cut to the destination), 0 when the bytes do not decode.
int DecodeTagText(char16_t* dst, std::size_t dstChars, const std::uint8_t* data, int encoding, std::size_t count);
// The same into a string, uncut.
bool DecodeTagText(const std::uint8_t* data, int encoding, std::size_t count, std::u16string* out);

// Units before the first zero pair at an even offset, looking at no more than `count` bytes.
std::size_t Utf16UnitCount(const std::uint8_t* bytes, std::size_t count);
// Bytes a text takes up to and including its terminator by encoding (a zero pair at an even offset for
// 1, 2 and 17, else a zero byte); `count` when there is no terminator, *terminated then false.
std::size_t TagTextExtent(const std::uint8_t* data, std::size_t count, int encoding, bool* terminated = nullptr);

// Byte-order reads; n above 8 (big endian) or 4 (little endian) reads that many bytes only.
std::uint64_t ReadBigEndian(const std::uint8_t* bytes, int n);
std::uint32_t ReadLittleEndian(const std::uint8_t* bytes, int n);
// `count` (at most 32) bits, most significant first, from bit `firstBit` (bit 0 = top bit of byte 0).
std::uint32_t ReadBits(const std::uint8_t* bytes, std::uint32_t firstBit, std::uint32_t count);
// A decimal number at the start of the text (0 when there is none); never depends on the C locale.
double TextToFloat(const char16_t* text);
// A new counted string of `count` units read from bytes that may be unaligned.
Bstr MakeWideString(const void* units, std::uint32_t count);

// The genre name of an ID3v1 genre number (0-147); empty for any other number.
void GenreName(std::u16string* dst, int number);

// Bounds that no real file reaches. A hostile file repeats a field many thousands of times; with these
// the values one file gives a tag, and the work they cost, stay in proportion to the file's size.
inline constexpr std::int32_t kMaxJoinedValues = 256;   // values one reader run joins into a text tag
inline constexpr std::size_t kMaxJoinedChars = 65536;   // characters of a joined text
inline constexpr std::int32_t kMaxTagInstances = 1024;  // instances of one extended tag
inline constexpr std::int32_t kNoFreeInstance = -1;

// Extended-tag values: the first instance from `from` at which `tag` has no value; kNoFreeInstance when
// the instances below kMaxTagInstances (or, from a higher `from`, the next kMaxTagInstances) are taken:
// callers then store nothing. Then the two common stores.
std::int32_t FirstFreeInstance(MediaItem* item, TagId tag, std::int32_t from = 0);
HRESULT SetExtendedText(MediaItem* item, TagId tag, std::int32_t instance, std::u16string_view text);
HRESULT SetExtendedInt(MediaItem* item, TagId tag, std::int32_t instance, std::int32_t value);

// Adds a value to a multi-valued text tag: joins it with `separator` unless it is already the whole text;
// for the genre tag also keeps every value in the genre collection and drops a joined "Other". A value
// that would make the joined text longer than kMaxJoinedChars is dropped (a single value is never cut).
HRESULT AppendTagText(MediaItem* item, TagId tag, std::u16string_view text, std::u16string_view separator);

// AppendTagText for one reader run over one item: takes at most kMaxJoinedValues values of each tag, so
// that each later one costs nothing.
class TagTextJoiner {
 public:
  explicit TagTextJoiner(MediaItem* item) : item_(item) {}
  HRESULT Append(TagId tag, std::u16string_view text, std::u16string_view separator);

 private:
  MediaItem* item_;
  std::vector<std::pair<TagId, std::int32_t>> taken_;  // few tags: a search beats a map
};

// Stores one picture (ID3 APIC/PIC frame data after its encoding byte, or an ASF "WM/Picture" value)
// under the artwork tags at the first instance from *instance on whose type is free; *instance receives
// it. A verbatim picture with a file offset (not -1) is stored as a reference to the file.
HRESULT StorePicture(int encodingOrType, const std::uint8_t* data, std::size_t count, MediaItem* item, bool shortFormat,
                     bool asf, std::int32_t* instance, bool verbatim, std::int64_t fileOffset);
void StoreEmbeddedPictureRef(MediaItem* item, std::int32_t instance, const std::uint8_t* picture, std::size_t count,
                             std::int64_t fileOffset);
// ID3 SYLT data after its encoding byte, or the ASF "WM/Lyrics_Synchronised" value.
HRESULT StoreSyncLyrics(MediaItem* item, TagId dataTag, const std::uint8_t* data, std::size_t count, int encoding,
                        bool asf);
// The 8-byte replay-gain record: little-endian float peak, then the track and album gain fields.
void SetReplayGainTags(const std::uint8_t* record, std::size_t count, MediaItem* item);

}  // namespace orv
