// The ASF Header Object of Windows Media files: attributes, content description, file and stream
// properties. Every object and record is checked against the bytes of the header before it is read.
#include "metadata/asf_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "metadata/asf_names.h"
#include "metadata/tag_helpers.h"
#include "metadata/tag_id.h"
#include "metadata/tag_readers.h"
#include "metadata/tag_source.h"
#include "platform/text/case.h"

namespace orv {
namespace {

// A GUID in the byte order ASF files keep it (the first three fields little-endian).
struct GuidBytes {
  std::uint8_t b[16];
};
// The last eight bytes are written from the top down, unlike the fields before them: d1 0x75b22630
// becomes 30 26 b2 75, while a d4 beginning with 0xa6d9 puts a6 at b[8] and d9 at b[9].
constexpr GuidBytes MakeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint64_t d4) {
  GuidBytes g{};
  for (int i = 0; i < 4; ++i) g.b[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
  for (int i = 0; i < 2; ++i) g.b[4 + i] = static_cast<std::uint8_t>(d2 >> (8 * i));
  for (int i = 0; i < 2; ++i) g.b[6 + i] = static_cast<std::uint8_t>(d3 >> (8 * i));
  for (int i = 0; i < 8; ++i) g.b[8 + i] = static_cast<std::uint8_t>(d4 >> (8 * (7 - i)));
  return g;
}

constexpr GuidBytes kHeaderObject = MakeGuid(0x75b22630, 0x668e, 0x11cf, 0xa6d900aa0062ce6cull);
constexpr GuidBytes kContentDescription = MakeGuid(0x75b22633, 0x668e, 0x11cf, 0xa6d900aa0062ce6cull);
constexpr GuidBytes kExtendedContentDescription = MakeGuid(0xd2d0a440, 0xe307, 0x11d2, 0x97f000a0c95ea850ull);
constexpr GuidBytes kFileProperties = MakeGuid(0x8cabdca1, 0xa947, 0x11cf, 0x8ee400c00c205365ull);
constexpr GuidBytes kStreamProperties = MakeGuid(0xb7dc0791, 0xa9b7, 0x11cf, 0x8ee600c00c205365ull);
constexpr GuidBytes kContentEncryption = MakeGuid(0x2211b3fb, 0xbd23, 0x11d2, 0xb4b700a0c955fc6eull);
constexpr GuidBytes kHeaderExtension = MakeGuid(0x5fbf03b5, 0xa92e, 0x11cf, 0x8ee300c00c205365ull);
constexpr GuidBytes kHeaderExtensionReserved = MakeGuid(0xabd3d211, 0xa9ba, 0x11cf, 0x8ee600c00c205365ull);
constexpr GuidBytes kMetadata = MakeGuid(0xc5f8cbea, 0x5baf, 0x4877, 0x8467aa8c44fa4ccaull);
constexpr GuidBytes kMetadataLibrary = MakeGuid(0x44231c94, 0x9498, 0x49d1, 0xa1411d134e457054ull);
constexpr GuidBytes kMarker = MakeGuid(0xf487cd01, 0xa951, 0x11cf, 0x8ee600c00c205365ull);
constexpr GuidBytes kAudioStream = MakeGuid(0xf8699e40, 0x5b4d, 0x11cf, 0xa8fd00805f5c442bull);
constexpr GuidBytes kVideoStream = MakeGuid(0xbc19efc0, 0x5b4d, 0x11cf, 0xa8fd00805f5c442bull);

bool IsGuid(const std::uint8_t* p, const GuidBytes& g) { return std::memcmp(p, g.b, 16) == 0; }

constexpr std::size_t kHeaderHead = 30;  // GUID, size, object count, two reserved bytes
constexpr std::size_t kObjectHead = 24;  // GUID, size
// ReadHeader requires a size below its limit, so these two values also bound how much memory a
// size claimed by the file can make it allocate. The larger one serves ReadAsfTags, the smaller
// one ReadAsfHeader.
constexpr std::uint64_t kMaxTagHeader = 0x1FFC00;
constexpr std::uint64_t kMaxLightHeader = 0x4000;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) { return ReadLittleEndian(p, 4); }
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// UTF-16LE text of `bytes` bytes, cut at its first zero unit.
std::u16string Utf16Text(const std::uint8_t* p, std::size_t bytes) {
  // An odd last byte is ignored: 5 bytes give at most two units.
  std::u16string text;
  text.reserve(bytes / 2);
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const char16_t c = Le16(p + i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Play duration (100 ns) less the preroll (ms), rounded up to whole milliseconds.
std::int32_t PlayLengthMs(const std::uint8_t* object) {
  const std::uint64_t duration = Le64(object + 64);
  const std::uint64_t preroll = Le64(object + 80);
  // Capping the preroll keeps its cast from turning negative and the subtraction within 64 bits. A
  // preroll longer than the duration can make the result negative, which the clamp lets through
  // within the int32 range.
  const std::int64_t ms = static_cast<std::int64_t>(duration / 10000) -
                          static_cast<std::int64_t>(std::min<std::uint64_t>(preroll, INT64_MAX / 2)) + 999;
  return ClampToInt32(ms);
}

// The last field read from this object is the bit rate at 100 to 103, so callers check for 104
// bytes before they use PlayLengthMs.
constexpr std::size_t kFilePropertiesSize = 104;

// Leaves the item as it is when the index has no GUID.
void SetMediaType(MediaItem* item, std::uint32_t index) {
  Guid g;
  if (MediaIndexToGuid(TAG_MEDIATYPE, index, &g) >= 0) item->SetGuid(TAG_MEDIATYPE, &g);
}

// What the attributes of one header have stored so far: a header may repeat an attribute many thousand
// times, and each one must cost no more than its own bytes.
struct AttributeRun {
  explicit AttributeRun(MediaItem* item) : joiner(item) {}
  // Text attributes of one header go through this one joiner, so values that repeat a tag can be
  // put together instead of each being handled alone.
  TagTextJoiner joiner;
  std::int32_t pictureFrom = 0;    // every artwork instance below it is taken
  std::int32_t unhandledFrom = 0;  // likewise for unhandled attributes
};

// Declared ahead because HeaderWalk calls it and the definition comes after the class.
HRESULT StoreAttribute(MediaItem* item, AttributeRun& run, const char16_t* name, const std::uint8_t* value, int type,
                       std::size_t length, std::int64_t fileOffset);

// Walks the objects in file order and hands each to the handler for its GUID, which writes
// straight to the item. The buffer is borrowed and must outlive the walk; it has to start right
// after the 30-byte head, or the file offsets come out wrong.
class HeaderWalk {
 public:
  HeaderWalk(MediaItem* item, const std::uint8_t* buf, std::size_t size)
      : item_(item),
        buf_(buf),
        size_(size),
        run_(item) {}

  // Both the count and the sizes come from the file. A size below 24 would stall or misread the
  // walk and one beyond the bytes left would run out of the buffer, so either ends it. What was
  // stored before stays.
  void Walk(std::uint32_t objectCount) {
    std::size_t pos = 0;
    for (std::uint32_t i = 0; i < objectCount && size_ - pos >= kObjectHead; ++i) {
      const std::uint64_t objectSize = Le64(buf_ + pos + 16);
      if (objectSize < kObjectHead || objectSize > size_ - pos) return;
      Object(buf_ + pos, static_cast<std::size_t>(objectSize));
      pos += static_cast<std::size_t>(objectSize);
    }
  }

 private:
  // File offset of a byte of the buffer (the buffer starts after the header object's own head).
  std::int64_t FileOffset(const std::uint8_t* p) const { return static_cast<std::int64_t>(p - buf_ + kHeaderHead); }

  // Only the 24-byte head is known to be there, so each handler that reads further checks the size
  // for itself. Objects with other GUIDs are skipped. The mere presence of a content encryption
  // object marks the item as protected.
  void Object(const std::uint8_t* o, std::size_t size) {
    if (IsGuid(o, kExtendedContentDescription))
      ExtendedContentDescription(o, size);
    else if (IsGuid(o, kFileProperties))
      FileProperties(o, size);
    else if (IsGuid(o, kStreamProperties))
      StreamProperties(o, size);
    else if (IsGuid(o, kContentEncryption))
      item_->SetInt(TAG_PROTECTED, 1);
    else if (IsGuid(o, kHeaderExtension))
      HeaderExtension(o, size);
    else if (IsGuid(o, kMarker)) {
      // The blob leaves out the object's GUID and size.
      if (ProcessUnhandledTags())
        item_->SetBlob(TAG_WMA_MARKER_OBJECT, o + kObjectHead, static_cast<std::uint32_t>(size - kObjectHead));
    } else if (IsGuid(o, kContentDescription))
      ContentDescription(o, size);
  }

  // The result is dropped on purpose of the walk: one attribute that cannot be stored does not
  // stop those after it.
  void Attribute(const std::u16string& name, const std::uint8_t* value, int type, std::size_t length) {
    StoreAttribute(item_, run_, name.c_str(), value, type, length, FileOffset(value));
  }

  void ExtendedContentDescription(const std::uint8_t* o, std::size_t size) {
    // 24 bytes of object head and the two-byte record count.
    if (size < 26) return;
    const std::uint16_t count = Le16(o + 24);
    std::size_t pos = 26;
    for (std::uint16_t i = 0; i < count; ++i) {
      if (size - pos < 2) return;
      const std::size_t nameBytes = Le16(o + pos);
      // The 4 bytes are the type and the value length that follow the name. The check above has
      // made sure of the 2 bytes subtracted here.
      if (size - pos - 2 < nameBytes + 4) return;
      const std::uint8_t* name = o + pos + 2;
      const int type = Le16(name + nameBytes);
      const std::size_t valueBytes = Le16(name + nameBytes + 2);
      const std::uint8_t* value = name + nameBytes + 4;
      // With pos 26 and a 12-byte name the value starts at 26 + 2 + 12 + 4 = 44; if it has 8
      // bytes, the next record starts at 52.
      if (valueBytes > size - (value - o)) return;
      Attribute(Utf16Text(name, nameBytes), value, type, valueBytes);
      pos = (value - o) + valueBytes;
    }
  }

  // StreamProperties writes TAG_BIT_RATE too, so of the two objects the one later in the header
  // writes it last.
  void FileProperties(const std::uint8_t* o, std::size_t size) {
    if (size < kFilePropertiesSize) return;
    item_->SetInt(TAG_BIT_RATE, static_cast<std::int32_t>(Le32(o + 100)));
    item_->SetInt(TAG_LENGTH, PlayLengthMs(o));
  }

  void StreamProperties(const std::uint8_t* o, std::size_t size) {
    // The stream type GUID is at 24, the length of the format data at 64 and the format data
    // itself at 78.
    if (size < 78) return;
    if (IsGuid(o + 24, kAudioStream)) {
      const std::uint32_t formatBytes = Le32(o + 64);
      // The 16 bytes read below must be both claimed by the length field and present in the
      // object.
      if (formatBytes < 16 || size - 78 < 16) return;
      const std::uint8_t* w = o + 78;
      const std::uint16_t formatTag = Le16(w);
      item_->SetInt(TAG_FORMAT_TAG, formatTag);
      // The field counts bytes per second: 16000 becomes 128000 bits. The product is formed in 64
      // bits so that a large value is clamped rather than wrapped.
      item_->SetInt(TAG_BIT_RATE, ClampToInt32(static_cast<std::int64_t>(Le32(w + 8)) * 8));
      item_->SetInt(TAG_CHANNELS, Le16(w + 2));
      item_->SetInt(TAG_SAMPLE_RATE, ClampToInt32(Le32(w + 4)));
      item_->SetInt(TAG_BITS_PER_SAMPLE, Le16(w + 14));
      // For other formats the tag is left untouched, not set to 0.
      if (formatTag == 1 || formatTag == 0x163) item_->SetInt(TAG_IS_LOSSLESS, 1);
      Guid existing;
      // Audio gives way to a type that is already set, while a video stream sets its type
      // regardless. A file with both therefore ends up as video in either order of its streams.
      if (item_->GetGuid(TAG_MEDIATYPE, &existing) < 0) SetMediaType(item_, kMediaTypeAudio);
    } else if (IsGuid(o + 24, kVideoStream)) {
      SetMediaType(item_, kMediaTypeVideo);
    }
  }

  void HeaderExtension(const std::uint8_t* o, std::size_t size) {
    // The fixed part is the 24-byte head, a 16-byte GUID, a two-byte word and the four-byte data
    // size, 46 bytes in all. The size test must come first because the others read inside that
    // part.
    if (size < 46 || !IsGuid(o + 24, kHeaderExtensionReserved) || Le16(o + 40) != 6) return;
    const std::uint32_t dataSize = Le32(o + 42);
    if (dataSize == 0) return;
    // A data size larger than the object is cut to it: 500 claimed in an object of 246 bytes gives
    // an end of 246, and the whole sub-objects inside are still read.
    const std::size_t end = 46 + std::min<std::size_t>(dataSize, size - 46);
    std::size_t pos = 46;
    // There is no object count here, so the space left alone ends the loop. The minimum of 24 for
    // subSize guarantees that pos advances.
    while (end - pos >= kObjectHead) {
      const std::uint8_t* sub = o + pos;
      const std::uint64_t subSize = Le64(sub + 16);
      if (subSize < kObjectHead || subSize > end - pos) return;
      if (IsGuid(sub, kMetadata))
        MetadataRecords(sub, static_cast<std::size_t>(subSize), false);
      else if (IsGuid(sub, kMetadataLibrary))
        MetadataRecords(sub, static_cast<std::size_t>(subSize), true);
      pos += static_cast<std::size_t>(subSize);
    }
  }

  // Metadata: records of stream 1 with the reserved word 0; Metadata Library: records of language 0
  // and stream 0. Both end at the first record that is not.
  void MetadataRecords(const std::uint8_t* o, std::size_t size, bool library) {
    if (size < 26) return;
    const std::uint16_t count = Le16(o + 24);
    std::size_t pos = 26;
    for (std::uint16_t i = 0; i < count; ++i) {
      if (size - pos < 12) return;
      const std::uint8_t* r = o + pos;
      // The library test reads both leading words as one number, so zero means that both are zero.
      if (library ? Le32(r) != 0 : (Le16(r) != 0 || Le16(r + 2) != 1)) return;
      const std::size_t nameBytes = Le16(r + 4);
      const int type = Le16(r + 6);
      // The data length has 32 bits here, against 16 in the extended content description, so
      // larger values such as pictures fit.
      const std::uint32_t dataBytes = Le32(r + 8);
      // Taken in two steps so that nothing is added up: each subtraction is covered by the
      // comparison before it, even for a dataBytes near the 32-bit limit.
      if (size - pos - 12 < nameBytes || size - pos - 12 - nameBytes < dataBytes) return;
      const std::uint8_t* name = r + 12;
      const std::uint8_t* data = name + nameBytes;
      Attribute(Utf16Text(name, nameBytes), data, type, dataBytes);
      // From pos 26, a 10-byte name and 4 bytes of data lead to 26 + 12 + 10 + 4 = 52.
      pos += 12 + nameBytes + dataBytes;
    }
  }

  void ContentDescription(const std::uint8_t* o, std::size_t size) {
    static constexpr TagId kTags[5] = {TAG_TITLE, TAG_ARTIST, TAG_COPYRIGHT, TAG_COMMENT, TAG_PROVIDER_RATING};
    if (size < 34) return;
    std::size_t pos = 34;
    for (int i = 0; i < 5; ++i) {
      const std::size_t bytes = Le16(o + 24 + 2 * i);
      if (bytes > size - pos) return;
      if (bytes != 0) {
        const std::u16string text = Utf16Text(o + pos, bytes);
        // An empty text does not replace a value that the item already has.
        if (!text.empty()) item_->SetString(kTags[i], text.c_str());
      }
      pos += bytes;
    }
  }

  MediaItem* item_;
  const std::uint8_t* buf_;
  std::size_t size_;
  // Lives as long as the walk, so joined texts and instance searches carry over from one header
  // object to the next.
  AttributeRun run_;
};

// Reads the objects of the header object when the source starts with one of fewer than `limit` bytes.
enum class HeaderRead { kNone, kTooLarge, kShort, kRead };

// On kRead, `objects` holds the bytes after the 30-byte head: a header size of 5030 gives 5000
// bytes. A failed first read also counts as kNone, and `count` is set as soon as the GUID has
// matched.
HeaderRead ReadHeader(TagSource& file, std::uint64_t limit, std::vector<std::uint8_t>* objects, std::uint32_t* count) {
  std::uint8_t head[kHeaderHead];
  if (!file.ReadAt(0, head, kHeaderHead) || !IsGuid(head, kHeaderObject)) return HeaderRead::kNone;
  const std::uint64_t size = Le64(head + 16);
  *count = Le32(head + 24);
  // kTooLarge covers a size of 30 or less as well, which leaves no room for objects and would make
  // the resize below wrap or be empty.
  if (size <= kHeaderHead || size >= limit) return HeaderRead::kTooLarge;
  objects->resize(static_cast<std::size_t>(size - kHeaderHead));
  if (!file.ReadAt(kHeaderHead, objects->data(), objects->size())) return HeaderRead::kShort;
  return HeaderRead::kRead;
}

// `out` must have room for kAsfHeaderTextChars units; longer text is cut so that the terminator
// fits. A null `out` means the caller does not want the text.
void CopyHeaderText(char16_t* out, const std::u16string& text) {
  if (!out) return;
  const std::size_t n = std::min(text.size(), kAsfHeaderTextChars - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

// Finds the tag by name first, then lets the attribute's type decide how the bytes are checked and
// stored. Attributes that are ignored or dropped give S_OK; a value whose length does not suit its
// type gives E_FAIL.
HRESULT StoreAttribute(MediaItem* item, AttributeRun& run, const char16_t* name, const std::uint8_t* value, int type,
                       std::size_t length, std::int64_t fileOffset) {
  if (!item || !name) return E_FAIL;
  // With a length of 0 the checks below keep a null value from being read: a number fails, a
  // string becomes empty and a bool becomes 0.
  if (!value) length = 0;
  const bool keepUnhandled = ProcessUnhandledTags();
  const TagId tag = FindAsfAttributeTag(name, keepUnhandled);
  const bool isPicture = plat::text::EqualsNoCase(name, u"WM/Picture");
  // "WM/Picture" has tag 0 in the table, so it is let through by name, but only as bytes. With
  // another type it is treated like an unknown name.
  if (tag == 0 && !(type == kAsfBytes && isPicture)) {
    if (keepUnhandled) {
      // The search resumes at the last instance found, so many unknown attributes do not each scan
      // from 0. Name, type and data share the instance n, which is what ties them together.
      const std::int32_t n = run.unhandledFrom = FirstFreeInstance(item, TAG_UNHANDLED_TAG_NAME, run.unhandledFrom);
      if (n == kNoFreeInstance) return S_OK;
      SetExtendedText(item, TAG_UNHANDLED_TAG_NAME, n, name);
      SetExtendedInt(item, TAG_UNHANDLED_TAG_TYPE, n, type);
      item->SetValue(TAG_UNHANDLED_TAG_DATA, n, value, static_cast<std::uint32_t>(length));
    }
    return S_OK;
  }
  if (tag == kAsfNotStored) return S_OK;

  switch (type) {
    case kAsfString: {
      const std::u16string text = Utf16Text(value, length);
      // Lyrics go to instance 0 directly and are not joined; other text goes to the joiner with
      // ";" as separator.
      if (tag == TAG_UNSYNC_LYRICS_TEXT) return SetExtendedText(item, tag, 0, text);
      return run.joiner.Append(tag, text, u";");
    }
    case kAsfBytes:
      if (isPicture) {
        // The first byte is passed on by itself and the rest as a block, so the length must be at
        // least 1 and the file offset moves by one too. A negative offset stays -1, for a value
        // with no known place in a file.
        if (length < 1) return E_FAIL;
        return StorePicture(value[0], value + 1, length - 1, item, false, true, &run.pictureFrom, true,
                            fileOffset < 0 ? -1 : fileOffset + 1);
      }
      if (tag == TAG_SYNC_LYRICS_DATA) return StoreSyncLyrics(item, tag, value, length, kTagTextUtf16Le, true);
      return item->SetBlob(tag, value, static_cast<std::uint32_t>(length));
    case kAsfBool: {
      if (length > 4) return E_FAIL;
      // Shorter values are padded with zeros at the high end, so a bool of two bytes 01 00 and one
      // of four bytes 01 00 00 00 both give 1.
      std::uint8_t bytes[4] = {};
      if (length) std::memcpy(bytes, value, length);
      return item->SetInt(tag, static_cast<std::int32_t>(Le32(bytes)));
    }
    case kAsfDword: {
      if (length < 4) return E_FAIL;
      std::uint32_t number = Le32(value);
      // "WM/Track" counts from 0.
      if (plat::text::EqualsNoCase(name, u"WM/Track")) ++number;
      return item->SetInt(tag, static_cast<std::int32_t>(number));
    }
    case kAsfQword: {
      if (length < 8) return E_FAIL;
      // All 64-bit values are stored as a file time, with the number unchanged.
      const FileTime time = Le64(value);
      return item->SetFileTime(tag, &time);
    }
    case kAsfWord:
      if (length < 2) return E_FAIL;
      return item->SetInt(tag, Le16(value));
    case kAsfGuid: {
      if (length != 16) return E_FAIL;
      Guid g;
      // The first three fields are little-endian in the file and are built from bytes; the last
      // eight bytes are copied in order.
      g.Data1 = Le32(value);
      g.Data2 = Le16(value + 4);
      g.Data3 = Le16(value + 6);
      std::memcpy(g.Data4, value + 8, 8);
      return item->SetGuid(tag, &g);
    }
    default: return E_FAIL;
  }
}

}  // namespace

// Each call has a fresh AttributeRun, so instance searches start from 0 and no text is carried
// over from an earlier call. Reading a whole header goes through HeaderWalk, which keeps one run.
HRESULT StoreAsfAttribute(MediaItem* item, const char16_t* name, const std::uint8_t* value, int type,
                          std::size_t length, std::int64_t fileOffset) {
  AttributeRun run(item);
  return StoreAttribute(item, run, name, value, type, length, fileOffset);
}

// Returns 1 when the reader cannot seek or the source is not ASF, and E_FAIL for missing arguments
// or a source that does not open. Damage inside the objects does not show in the result.
HRESULT ReadAsfTags(ReaderRecord* reader, const char16_t* source, MediaItem* item) {
  if (!reader || !source || !*source || !item) return E_FAIL;
  if (!ReaderCanSeek(reader)) return 1;
  TagSource file;
  if (!file.Open(reader, source, false)) return E_FAIL;
  std::vector<std::uint8_t> objects;
  std::uint32_t count = 0;
  // Not ASF at all: nothing of this kind. A header that is there counts as read even when it is cut short.
  const HeaderRead read = ReadHeader(file, kMaxTagHeader, &objects, &count);
  if (read == HeaderRead::kNone) return 1;
  if (read != HeaderRead::kRead) return S_OK;
  HeaderWalk walk(item, objects.data(), objects.size());
  walk.Walk(count);
  return S_OK;
}

// Returns 1 only when a content description with a title or an author was copied. Length, bit rate
// and protection may be filled in even when it returns 0. Each output may be null, and one whose
// object is absent keeps the caller's value, so callers should set defaults first.
int ReadAsfHeader(ReaderRecord* reader, const char16_t* source, char16_t* title, char16_t* author,
                  std::int32_t* isProtected, std::int32_t* lengthMs, std::int32_t* maxBitRate) {
  if (!reader || !source || !ReaderCanSeek(reader)) return 0;
  TagSource file;
  if (!file.Open(reader, source, false)) return 0;
  std::vector<std::uint8_t> objects;
  std::uint32_t count = 0;
  if (ReadHeader(file, kMaxLightHeader, &objects, &count) != HeaderRead::kRead) return 0;
  int result = 0;
  const std::uint8_t* buf = objects.data();
  const std::size_t size = objects.size();
  std::size_t pos = 0;
  for (std::uint32_t i = 0; i < count && size - pos >= kObjectHead; ++i) {
    const std::uint8_t* o = buf + pos;
    const std::uint64_t objectSize = Le64(o + 16);
    // Leaves the loop instead of returning 0, so a title found before the damaged object still
    // counts.
    if (objectSize < kObjectHead || objectSize > size - pos) break;
    const std::size_t n = static_cast<std::size_t>(objectSize);
    if (IsGuid(o, kFileProperties) && n >= kFilePropertiesSize) {
      if (maxBitRate) *maxBitRate = static_cast<std::int32_t>(Le32(o + 100));
      if (lengthMs) *lengthMs = PlayLengthMs(o);
    } else if (IsGuid(o, kContentEncryption)) {
      if (isProtected) *isProtected = 1;
    } else if (IsGuid(o, kContentDescription) && n >= 34) {
      const std::size_t titleBytes = Le16(o + 24), authorBytes = Le16(o + 26);
      // Only the two texts used here must fit after the 34 fixed bytes; the lengths of the other
      // three are not looked at. With 10 title bytes the author starts at 44.
      if ((titleBytes || authorBytes) && titleBytes + authorBytes <= n - 34) {
        CopyHeaderText(title, Utf16Text(o + 34, titleBytes));
        CopyHeaderText(author, Utf16Text(o + 34 + titleBytes, authorBytes));
        result = 1;
      }
    }
    pos += n;
  }
  return result;
}

int ParseAsfHeader(ReaderRecord* reader, const char16_t* source, char16_t* title, char16_t* author,
                   std::int32_t* isProtected, std::int32_t* lengthMs, std::int32_t* maxBitRate) {
  return ReadAsfHeader(reader, source, title, author, isProtected, lengthMs, maxBitRate);
}

}  // namespace orv
