/*
 * Assembles ASF headers from small builders and checks what the readers take from them.
 * Descriptor, MetadataRecord and the property builders fill object bodies, Object adds the GUID
 * and size, and Header wraps the objects into a file. ReadAsf then runs the full reader on it and
 * hands back the result code and the item. The damage tests patch single bytes at offsets that
 * follow from these layouts, so a change to a builder moves those offsets too. The last tests
 * cover ReadAsfHeader, which fills plain buffers and leaves large headers to the full reader.
 */
#include <gtest/gtest.h>

#include "foundation/base/crc32.h"
#include "foundation/settings.h"
#include "metadata/asf_reader.h"
#include "metadata/tag_helpers.h"
#include "metadata/tag_id.h"
#include "metadata/tag_readers.h"
#include "platform/text/format.h"
#include "support/env_guard.h"
#include "support/memory_reader.h"
#include "support/test_dir.h"
#include "tag_test_support.h"
#include "test_paths.h"

namespace orv::metadata_asf_reader_test {
namespace {

using namespace tagtest;

constexpr TagId kTitle = 0x10007, kArtist = 0x10005, kAlbum = 0x10006, kGenre = 0x1000B, kTrack = 0x203E9,
                kCopyright = 0x1000F, kComment = 0x10021, kLength = 0x203EC, kBitRate = 0x203ED, kChannels = 0x203F1,
                kSampleRate = 0x203F0, kFormatTag = 0x203F6, kProtected = 0x203EE, kLossless = 0x203F4, kMcdi = 0x50FA1,
                kUniqueId = 0x10026, kComposer = 0x10016, kUnhandledName = 0x80014A39, kUnhandledType = 0x80024A3A,
                kUnhandledData = 0x80054A3B, kBpm = 0x203F5, kEncodingTime = 0x407D1, kIsVbr = 0x203F3;

// Writes the low n bytes of v, lowest first: Le(0x161, 2) gives 61 01.
Bytes Le(std::uint64_t v, int n) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
// A GUID is stored with its first three fields little-endian and its last eight bytes in reading
// order, so kHeaderGuid starts 30 26 B2 75 8E 66 CF 11 and goes on with A6 D9.
Bytes G(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint64_t d4) {
  Bytes b = Concat({Le(d1, 4), Le(d2, 2), Le(d3, 2)});
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(d4 >> (8 * i)));
  return b;
}
const Bytes kHeaderGuid = G(0x75b22630, 0x668e, 0x11cf, 0xa6d900aa0062ce6cull);
const Bytes kCdGuid = G(0x75b22633, 0x668e, 0x11cf, 0xa6d900aa0062ce6cull);
const Bytes kEcdGuid = G(0xd2d0a440, 0xe307, 0x11d2, 0x97f000a0c95ea850ull);
const Bytes kFilePropsGuid = G(0x8cabdca1, 0xa947, 0x11cf, 0x8ee400c00c205365ull);
const Bytes kStreamPropsGuid = G(0xb7dc0791, 0xa9b7, 0x11cf, 0x8ee600c00c205365ull);
const Bytes kEncryptionGuid = G(0x2211b3fb, 0xbd23, 0x11d2, 0xb4b700a0c955fc6eull);
const Bytes kExtensionGuid = G(0x5fbf03b5, 0xa92e, 0x11cf, 0x8ee300c00c205365ull);
const Bytes kExtensionReserved = G(0xabd3d211, 0xa9ba, 0x11cf, 0x8ee600c00c205365ull);
const Bytes kMetadataGuid = G(0xc5f8cbea, 0x5baf, 0x4877, 0x8467aa8c44fa4ccaull);
const Bytes kMetadataLibraryGuid = G(0x44231c94, 0x9498, 0x49d1, 0xa1411d134e457054ull);
const Bytes kAudioGuid = G(0xf8699e40, 0x5b4d, 0x11cf, 0xa8fd00805f5c442bull);
const Bytes kVideoGuid = G(0xbc19efc0, 0x5b4d, 0x11cf, 0xa8fd00805f5c442bull);

// UTF-16 little-endian, normally with a two-byte terminator that callers count in their length
// fields: u"A" becomes 41 00 00 00.
Bytes Wide(std::u16string_view s, bool terminated = true) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminated) b.insert(b.end(), {0, 0});
  return b;
}
// The size field includes the 24 bytes of GUID and size in front of the body, so an empty object
// has size 24.
Bytes Object(const Bytes& guid, const Bytes& body) { return Concat({guid, Le(24 + body.size(), 8), body}); }
// The header's own head is 16 + 8 + 4 + 2 = 30 bytes, so the first object starts at offset 30. A
// count of 0 or more replaces the true number of objects. The 50 bytes at the end lie outside the
// declared size, so running past the header meets foreign bytes before the end of the file.
Bytes Header(const std::vector<Bytes>& objects, std::int64_t count = -1) {
  Bytes body;
  for (const Bytes& o : objects) body.insert(body.end(), o.begin(), o.end());
  return Concat({kHeaderGuid,
                 Le(30 + body.size(), 8),
                 Le(count >= 0 ? count : objects.size(), 4),
                 {1, 2},
                 body,
                 Bytes(50, 0xDD)});  // the data object would follow
}

// Used for descriptors and metadata records alike, though the two lay it out differently. Nothing
// ties the type to the value's length, which lets tests pair them wrongly.
struct Attribute {
  std::u16string name;
  int type;
  Bytes value;
};
// All lengths are in bytes. The value's length takes two bytes here and stands after the name,
// directly before the value.
Bytes Descriptor(const Attribute& a) {
  const Bytes name = Wide(a.name);
  return Concat({Le(name.size(), 2), name, Le(a.type, 2), Le(a.value.size(), 2), a.value});
}
// The attribute count takes the first two body bytes, so the first descriptor starts 26 bytes into
// the object.
Bytes Ecd(const std::vector<Attribute>& attributes) {
  Bytes body = Le(attributes.size(), 2);
  for (const Attribute& a : attributes) body = Concat({body, Descriptor(a)});
  return Object(kEcdGuid, body);
}
Bytes Cd(std::u16string_view title, std::u16string_view author, std::u16string_view copyright = u"") {
  const Bytes t = Wide(title), a = Wide(author), c = copyright.empty() ? Bytes{} : Wide(copyright);
  return Object(kCdGuid, Concat({Le(t.size(), 2), Le(a.size(), 2), Le(c.size(), 2), Le(0, 2), Le(0, 2), t, a, c}));
}
Bytes FileProps(std::uint64_t duration100ns, std::uint64_t prerollMs, std::uint32_t maxBitRate) {
  Bytes body(80, 0);
  // Offsets are given from the start of the object, as a reader meets them, and the 24 bytes of
  // its head are taken off: 64 lands at body byte 40. The field at 100 fills the last four of the
  // 80 body bytes.
  auto put = [&](std::size_t at, const Bytes& v) { std::copy(v.begin(), v.end(), body.begin() + (at - 24)); };
  put(64, Le(duration100ns, 8));
  put(80, Le(prerollMs, 8));
  put(100, Le(maxBitRate, 4));
  return Object(kFilePropsGuid, body);
}
// The wave format is 18 bytes long and starts 78 bytes into the object. Its 8000 bytes per second
// are the source of the 64000 bit rate expected further down. The same block is written for video
// streams, where only the type differs.
Bytes StreamProps(const Bytes& type, std::uint16_t formatTag = 0x161) {
  const Bytes wave = Concat({Le(formatTag, 2), Le(2, 2), Le(44100, 4), Le(8000, 4), Le(4, 2), Le(16, 2), Le(0, 2)});
  return Object(kStreamPropsGuid,
                Concat({type, Bytes(16, 0), Bytes(8, 0), Le(wave.size(), 4), Le(0, 4), Le(1, 2), Le(0, 4), wave}));
}
// Unlike a descriptor, a record puts all its lengths before the name, and the value's length takes
// four bytes.
Bytes MetadataRecord(std::uint16_t first, std::uint16_t stream, const Attribute& a) {
  const Bytes name = Wide(a.name);
  return Concat({Le(first, 2), Le(stream, 2), Le(name.size(), 2), Le(a.type, 2), Le(a.value.size(), 4), name, a.value});
}
// A reserved GUID, a two-byte field and the data size come before the sub-objects, which therefore
// start 46 bytes into the object. dataSize replaces only the size field, not the data.
Bytes Extension(const std::vector<Bytes>& subObjects, std::int64_t dataSize = -1) {
  Bytes data;
  for (const Bytes& o : subObjects) data.insert(data.end(), o.begin(), o.end());
  return Object(kExtensionGuid,
                Concat({kExtensionReserved, Le(6, 2), Le(dataSize >= 0 ? dataSize : data.size(), 4), data}));
}

std::unique_ptr<ReadResult> ReadAsf(const Bytes& file) { return ReadWith(&ReadAsfTags, file, u"/music/a.wma"); }

TEST(AsfReader, ReadsTheFixture) {
  const Bytes file = ReadFixtureBytes(ORVANTO_FIXTURES "/tags/tagged.wma");
  ASSERT_FALSE(file.empty());
  auto r = ReadAsf(file);
  EXPECT_EQ(r->hr, S_OK);
  EXPECT_EQ(Str(r->item, kTitle), u"Wma Title");
  EXPECT_EQ(Str(r->item, kArtist), u"Wma Artist");
  EXPECT_EQ(Str(r->item, kAlbum), u"Wma Album");
  EXPECT_EQ(Str(r->item, kGenre), u"Rock");
  EXPECT_EQ(Int(r->item, kTrack), 7);
  EXPECT_EQ(Str(r->item, kCopyright), u"Wma Copyright");
  EXPECT_EQ(Str(r->item, kComment), u"Wma Comment");
  EXPECT_EQ(Int(r->item, kChannels), 2);
  EXPECT_EQ(Int(r->item, kSampleRate), 44100);
  EXPECT_EQ(Int(r->item, kFormatTag), 0x161);
  EXPECT_GT(Int(r->item, kLength), 0);
  EXPECT_GT(Int(r->item, kBitRate), 0);
  Guid type;
  ASSERT_EQ(r->item->GetGuid(TAG_MEDIATYPE, &type), S_OK);
  // The item holds the media type as a GUID, so it is turned back into an index before comparing.
  EXPECT_EQ(GuidToMediaIndex(TAG_MEDIATYPE, type), kMediaTypeAudio);
}

TEST(AsfReader, TrackNumberFromStringAndZeroBasedDwordInEitherOrder) {
  const Attribute asString{u"WM/TrackNumber", kAsfString, Wide(u"3")};
  // WM/Track counts from 0, so 2 means track 3, the same as the string "3". Both orders are tried
  // because a reader that forgot the offset would be right in only one of them.
  const Attribute asDword{u"WM/Track", kAsfDword, Le(2, 4)};
  for (const auto& order : {std::vector<Attribute>{asString, asDword}, std::vector<Attribute>{asDword, asString}}) {
    auto r = ReadAsf(Header({Ecd(order)}));
    EXPECT_EQ(r->hr, S_OK);
    EXPECT_EQ(Int(r->item, kTrack), 3);
  }
}

TEST(AsfReader, RepeatedGenresAreJoinedAndCollected) {
  // The two names map to one genre tag. The values are joined with a semicolon in file order, and
  // each is also kept on its own in the collection.
  auto r = ReadAsf(Header({Ecd({{u"WM/Genre", kAsfString, Wide(u"Rock")}, {u"Genre", kAsfString, Wide(u"Pop")}})}));
  EXPECT_EQ(Str(r->item, kGenre), u"Rock;Pop");
  EXPECT_EQ(ExtStr(r->item, TAG_GENRE_COLLECTION, 0), u"Rock");
  EXPECT_EQ(ExtStr(r->item, TAG_GENRE_COLLECTION, 1), u"Pop");
}

TEST(AsfReader, RepeatedAttributesKeepABoundedNumberOfValues) {
  std::vector<Attribute> attributes;
  std::u16string expected;
  // Forty more values are written than may be joined, while the expected text stops at the limit:
  // the first values are kept and the rest dropped.
  for (int i = 0; i < kMaxJoinedValues + 40; ++i) {
    const std::u16string name = u"A" + plat::text::Format(u"%d", i);
    attributes.push_back({u"Author", kAsfString, Wide(name)});
    if (i < kMaxJoinedValues) expected += (i ? u";" : u"") + name;
  }
  auto r = ReadAsf(Header({Ecd(attributes)}));
  EXPECT_EQ(Str(r->item, 0x10133), expected);
}

TEST(AsfReader, StreamFileAndProtectionProperties) {
  auto r = ReadAsf(Header({FileProps(123'450'000, 3000, 128000), StreamProps(kAudioGuid, 1), StreamProps(kVideoGuid),
                           Object(kEncryptionGuid, {})}));
  EXPECT_EQ(r->hr, S_OK);  // no description or attributes: a file without tags, whose properties are read
  // 123,450,000 units of 100 ns are 12345 ms. Taking off the 3000 ms preroll leaves 9345, and 999
  // more gives 10344, so cutting to whole seconds yields 10, which is 9.345 rounded up.
  EXPECT_EQ(Int(r->item, kLength), 12345 - 3000 + 999);
  // 8000 bytes per second times 8.
  EXPECT_EQ(Int(r->item, kBitRate), 64000);  // the audio stream's, set after the file's maximum
  // Follows from format tag 1, plain PCM, in the audio stream.
  EXPECT_EQ(Int(r->item, kLossless), 1);
  EXPECT_EQ(Int(r->item, kProtected), 1);
  Guid type;
  ASSERT_EQ(r->item->GetGuid(TAG_MEDIATYPE, &type), S_OK);
  // Both stream kinds are present, and the file counts as video.
  EXPECT_EQ(GuidToMediaIndex(TAG_MEDIATYPE, type), kMediaTypeVideo);
}

TEST(AsfReader, HeaderExtensionMetadataAndLibraryRecords) {
  const Bytes metadata =
      Object(kMetadataGuid, Concat({Le(3, 2), MetadataRecord(0, 1, {u"WM/Composer", kAsfString, Wide(u"Bach")}),
                                    MetadataRecord(0, 2, {u"WM/BeatsPerMinute", kAsfDword, Le(99, 4)}),
                                    MetadataRecord(0, 1, {u"IsVBR", kAsfBool, Le(1, 2)})}));
  // The second record has 1 in its first field and must not be stored either, or the kIsVbr check
  // below would fail.
  const Bytes library =
      Object(kMetadataLibraryGuid,
             Concat({Le(2, 2), MetadataRecord(0, 0, {u"WM/EncodingTime", kAsfQword, Le(130604389193740000ull, 8)}),
                     MetadataRecord(1, 0, {u"IsVBR", kAsfBool, Le(1, 2)})}));
  // The first sub-object has a GUID the test expects nothing from. It is stepped over by its size,
  // and the two after it are still read.
  auto r = ReadAsf(Header(
      {Extension({Object(G(0x1806d474, 0xcadf, 0x4509, 0xa4ba9aabcb96aae8ull), Bytes(10, 0)), metadata, library})}));
  EXPECT_EQ(r->hr, S_OK);
  EXPECT_EQ(Str(r->item, kComposer), u"Bach");
  EXPECT_FALSE(Has(r->item, kBpm));    // a record of stream 2 ends the object
  EXPECT_FALSE(Has(r->item, kIsVbr));  // and hides the records after it
  FileTime t = 0;
  ASSERT_EQ(r->item->GetFileTime(kEncodingTime, &t), S_OK);
  EXPECT_EQ(t, 130604389193740000ull);
}

TEST(AsfReader, PictureIsAReferenceIntoTheFile) {
  Bytes jpeg(32);
  // Falling values without repeats, so a shifted offset cannot match by chance.
  for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<std::uint8_t>(0xF0 - i);
  // The value is a type byte, the picture's size, two terminated strings and the picture. The
  // image therefore starts 1 + 4 + 22 + 12 = 39 bytes into the value, and the stored offset must
  // include that.
  const Bytes value = Concat({{3}, Le(jpeg.size(), 4), Wide(u"image/jpeg"), Wide(u"cover"), jpeg});
  const Bytes file = Header({Ecd({{u"WM/Picture", kAsfBytes, value}})});
  auto r = ReadAsf(file);
  EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_TYPE, 0), 3);
  EXPECT_EQ(ExtStr(r->item, TAG_ARTWORK_MIMETYPE, 0), u"image/jpeg");
  const std::int32_t offset = ExtInt(r->item, TAG_ARTWORK_OFFSET, 0);
  ASSERT_GT(offset, 0);
  ASSERT_LE(offset + jpeg.size(), file.size());
  EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + offset + jpeg.size()), jpeg);
  EXPECT_FALSE(Has(r->item, TAG_ARTWORK_DATA, 0));
}

TEST(AsfReader, UnhandledAttributesFollowTheSetting) {
  const Bytes file = Header({Ecd({{u"WM/MCDI", kAsfBytes, Bytes{1, 2, 3}},
                                  {u"WM/UniqueFileIdentifier", kAsfString, Wide(u"AMG_p_id=1")},
                                  {u"MyOwnName", kAsfDword, Le(42, 4)}})});
  {
    // Each block has its own UnhandledTags object, so the first setting ends before the second
    // begins. The file is the same in both.
    UnhandledTags off(0);
    auto r = ReadAsf(file);
    EXPECT_FALSE(Has(r->item, kMcdi));
    EXPECT_FALSE(Has(r->item, kUniqueId));
    EXPECT_FALSE(Has(r->item, kUnhandledName, 0));
  }
  {
    UnhandledTags on(1);
    auto r = ReadAsf(file);
    EXPECT_TRUE(Has(r->item, kMcdi));
    EXPECT_EQ(Str(r->item, kUniqueId), u"AMG_p_id=1");
    // An attribute with an unknown name is kept as three tags that share an index: its name, its
    // type and its raw bytes.
    EXPECT_EQ(ExtStr(r->item, kUnhandledName, 0), u"MyOwnName");
    EXPECT_EQ(ExtInt(r->item, kUnhandledType, 0), kAsfDword);
    EXPECT_EQ(Ext(r->item, kUnhandledData, 0), Le(42, 4));
  }
}

TEST(AsfReader, AttributeValuesOfTheWrongSizeFailAlone) {
  struct Case {
    Attribute a;
    HRESULT hr;
  };
  // The short numbers and the short GUID each lack one byte. A bool passes with one byte here and
  // with two in other tests, but not with five. Type 7 is refused even for a name that is known.
  const Case cases[] = {
      {{u"IsVBR", kAsfBool, Bytes(5, 0)}, E_FAIL},
      {{u"IsVBR", kAsfBool, Bytes{1}}, S_OK},
      {{u"WM/BeatsPerMinute", kAsfDword, Bytes(3, 0)}, E_FAIL},
      {{u"WM/BeatsPerMinute", kAsfWord, Bytes(1, 0)}, E_FAIL},
      {{u"WM/EncodingTime", kAsfQword, Bytes(7, 0)}, E_FAIL},
      {{u"WM/WMContentID", kAsfGuid, Bytes(15, 0)}, E_FAIL},
      {{u"WM/WMContentID", kAsfGuid, Bytes(16, 7)}, S_OK},
      {{u"Title", 7, Bytes(4, 0)}, E_FAIL},
      {{u"EncodedBy", kAsfString, Wide(u"x")}, S_OK},
  };
  for (const Case& c : cases) {
    // Each case gets a new item, so no value carries over from the case before.
    MemoryMediaItem* item = CreateMemoryMediaItem();
    EXPECT_EQ(StoreAsfAttribute(item, c.a.name.c_str(), c.a.value.data(), c.a.type, c.a.value.size(), 100), c.hr)
        << plat::text::Utf16ToUtf8(c.a.name) << " " << c.a.value.size();
    item->Release();
  }
  // A null item is refused before the other arguments matter.
  EXPECT_EQ(StoreAsfAttribute(nullptr, u"Title", nullptr, 0, 0, 0), E_FAIL);
  // One bad attribute does not stop the others.
  auto r = ReadAsf(Header({Ecd({{u"IsVBR", kAsfBool, Bytes(5, 0)}, {u"Title", kAsfString, Wide(u"after")}})}));
  EXPECT_EQ(Str(r->item, kTitle), u"after");
}

TEST(AsfReader, DamagedSizesEndTheWalkAndKeepWhatWasRead) {
  // The intact description comes first in the files below, so its title shows that the walk got
  // that far. The next object starts at 30 + good.size(), and its size field 16 bytes later.
  const Bytes good = Cd(u"kept", u"");
  Bytes objectSizeZero = Header({good, Object(kEcdGuid, {}), Ecd({{u"WM/AlbumTitle", kAsfString, Wide(u"lost")}})});
  // A size of 0 would leave the walk standing on the same object, so it has to end there and the
  // album behind it is not reached.
  std::fill_n(objectSizeZero.begin() + 30 + good.size() + 16, 8, 0);
  Bytes objectPastHeader = Header({good, Ecd({{u"WM/AlbumTitle", kAsfString, Wide(u"lost")}})});
  objectPastHeader[30 + good.size() + 16 + 2] = 0x10;  // size + 0x100000
  Bytes descriptorCountTooLarge = Header({good, Ecd({{u"WM/AlbumTitle", kAsfString, Wide(u"A")}})});
  // Raises the descriptor count from 1 to 255. The one real descriptor is still read before the
  // data runs out.
  descriptorCountTooLarge[30 + good.size() + 24] = 0xFF;
  Bytes nameLengthPastObject = Header({good, Ecd({{u"WM/AlbumTitle", kAsfString, Wide(u"A")}})});
  // Sets the high byte of the first name's length: 28 bytes become 0x7F1C, or 32540.
  nameLengthPastObject[30 + good.size() + 26 + 1] = 0x7F;
  Bytes valueLengthPastObject = Header({good, Ecd({{u"WM/AlbumTitle", kAsfString, Wide(u"A")}})});
  // Counted from the end: 50 bytes after the header, 4 bytes of value, then the high byte of the
  // value's length, which turns 4 into 0x7F04.
  valueLengthPastObject[valueLengthPastObject.size() - 50 - 4 - 1] = 0x7F;
  Bytes cdLengthPastObject = Header({Cd(u"kept", u"author")});
  // The title is still kept, since its own length is intact and its text comes before the
  // author's.
  cdLengthPastObject[30 + 24 + 2 + 1] = 0x7F;  // the author's length
  Bytes headerPastFile = Header({good});
  // Adds 0x10000 to the header's size, far more than the file holds. Here even the intact title is
  // not read.
  headerPastFile[16 + 2] = 0x01;
  Bytes headerTooSmall = Header({good});
  std::fill_n(headerTooSmall.begin() + 16, 8, 0);
  // A size of 30 covers the header's own head only, so the object behind it lies outside and is
  // ignored.
  headerTooSmall[16] = 30;

  struct Case {
    const char* name;
    Bytes file;
    HRESULT hr;
    bool title;
    bool album = false;
  };
  // The result 1 is expected only where the file does not begin with the header GUID. Damage
  // behind that GUID still gives S_OK, with whatever was read up to it.
  const Case cases[] = {
      {"object size 0", objectSizeZero, S_OK, true},
      {"object past the header", objectPastHeader, S_OK, true},
      {"descriptor count too large", descriptorCountTooLarge, S_OK, true, true},
      {"name length past the object", nameLengthPastObject, S_OK, true},
      {"value length past the object", valueLengthPastObject, S_OK, true},
      {"content description length past the object", cdLengthPastObject, S_OK, true},
      {"object count larger than the objects", Header({good}, 1000000), S_OK, true},
      {"extension data size past the object", Header({good, Extension({Object(kMetadataGuid, Le(5, 2))}, 0x7FFFFFFF)}),
       S_OK, true},
      {"metadata record past the object",
       Header({good, Extension({Object(kMetadataGuid,
                                       Concat({Le(1, 2), Le(0, 2), Le(1, 2), Le(200, 2), Le(0, 2), Le(500, 4)}))})}),
       S_OK, true},
      {"header past the end of the file", headerPastFile, S_OK, false},
      {"header of its own head only", headerTooSmall, S_OK, false},
      {"not an ASF file", Bytes(100, 0x30), 1, false},
      {"only attributes not stored",
       Header({Ecd({{u"WMFSDKVersion", kAsfString, Wide(u"1")}, {u"Unknown", kAsfString, Wide(u"x")}})}), S_OK, false},
      {"empty", Bytes{}, 1, false},
  };
  for (const Case& c : cases) {
    auto r = ReadAsf(c.file);
    EXPECT_EQ(r->hr, c.hr) << c.name;
    EXPECT_EQ(Has(r->item, kTitle), c.title) << c.name;
    // The album sits behind the damage in the patched files, so it shows where the walk ended; it
    // survives only the count that is too large.
    EXPECT_EQ(Has(r->item, kAlbum), c.album) << c.name;
  }
}

TEST(AsfReader, ReaderStates) {
  MemoryMediaItem* item = CreateMemoryMediaItem();
  MemoryReader unseekable(Header({Cd(u"t", u"a")}), false);
  // A source that cannot seek gets the same 1 as a file of another format, and is not opened. A
  // failed open is an error instead.
  EXPECT_EQ(ReadAsfTags(unseekable.get(), u"/a.wma", item), 1);
  EXPECT_EQ(unseekable.opens(), 0);
  MemoryReader failing(Header({Cd(u"t", u"a")}));
  failing.FailOpen(true);
  EXPECT_EQ(ReadAsfTags(failing.get(), u"/a.wma", item), E_FAIL);
  EXPECT_EQ(ReadAsfTags(nullptr, u"/a.wma", item), E_FAIL);
  // One reader serves the two refused calls and then the successful one, which shows that a
  // refusal leaves it usable.
  MemoryReader ok(Header({Cd(u"t", u"a")}));
  EXPECT_EQ(ReadAsfTags(ok.get(), u"/a.wma", nullptr), E_FAIL);
  EXPECT_EQ(ReadAsfTags(ok.get(), u"", item), E_FAIL);
  EXPECT_EQ(ReadAsfTags(ok.get(), u"/a.wma", item), S_OK);
  // The reader's own flags are back at 0 after the call, while the test reader remembers those in
  // force at the open.
  EXPECT_EQ(ok.get()->openFlags, 0u);
  EXPECT_EQ(ok.openFlags(), READER_OPEN_QUICK);
  item->Release();
}

TEST(AsfHeader, LightWalkGivesTitleAuthorProtectionLengthAndBitRate) {
  // 300 characters are meant to overrun the title buffer.
  const std::u16string longTitle(300, u'x');
  MemoryReader reader(
      Header({FileProps(50'000'000, 0, 96000), Object(kEncryptionGuid, {}), Cd(longTitle, u"Someone")}));
  char16_t title[kAsfHeaderTextChars], author[kAsfHeaderTextChars];
  std::int32_t isProtected = 0, length = 0, bitRate = 0;
  EXPECT_EQ(ReadAsfHeader(reader.get(), u"/a.wma", title, author, &isProtected, &length, &bitRate), 1);
  // The text is cut so that the last place stays free for the terminator.
  EXPECT_EQ(std::u16string(title), longTitle.substr(0, kAsfHeaderTextChars - 1));
  EXPECT_EQ(std::u16string(author), u"Someone");
  EXPECT_EQ(isProtected, 1);
  // 50,000,000 units of 100 ns are 5000 ms, with no preroll to take off, and the same 999 is
  // added.
  EXPECT_EQ(length, 5000 + 999);
  // There is no stream object here to replace it, so the file's maximum stands.
  EXPECT_EQ(bitRate, 96000);
  // Every output may be null; the walk still reports success.
  EXPECT_EQ(ParseAsfHeader(reader.get(), u"/a.wma", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(reader.opens(), reader.closes());
}

TEST(AsfHeader, LargeHeadersAreLeftToTheFullReader) {
  // The unknown object alone brings 16384 body bytes, which makes the header too large for the
  // light walk. The description stands before it, so the refusal does not depend on where the
  // title is.
  const Bytes file = Header({Cd(u"big", u"a"), Object(G(1, 2, 3, 4), Bytes(0x4000, 0))});
  MemoryReader reader(file);
  char16_t title[kAsfHeaderTextChars] = u"unchanged";
  EXPECT_EQ(ReadAsfHeader(reader.get(), u"/a.wma", title, nullptr, nullptr, nullptr, nullptr), 0);
  // A refused header must leave the caller's buffer as it was, not half filled.
  EXPECT_EQ(std::u16string(title), u"unchanged");
  auto r = ReadAsf(file);
  EXPECT_EQ(Str(r->item, kTitle), u"big");
}

}  // namespace
}  // namespace orv::metadata_asf_reader_test
