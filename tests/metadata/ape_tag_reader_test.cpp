/*
 * Builds APE tags byte by byte and checks what ReadApeTag stores from them in a media item.
 * ApeItem makes single items, and ApeFile puts them between an optional header and a footer after
 * dummy audio, with ApeLayout making chosen fields lie. ReadApe runs the reader over such bytes
 * and checks that the file was closed again. A real fixture covers the normal case; the other
 * tests cover key mapping, artwork references, damaged sizes and readers that cannot be used.
 */
#include <gtest/gtest.h>

#include "foundation/base/crc32.h"
#include "metadata/tag_helpers.h"
#include "metadata/tag_readers.h"
#include "support/memory_reader.h"
#include "tag_test_support.h"
#include "test_paths.h"

namespace orv::metadata_ape_tag_reader_test {
namespace {

using namespace tagtest;

constexpr TagId kTitle = 0x10007, kArtist = 0x10005, kAlbum = 0x10006, kTrack = 0x203E9, kTrackGain = 0x32712,
                kLyrics = 0x8001300F, kComposer = 0x10016;

// Integers in the tag are little-endian: 2000 becomes D0 07 00 00.
Bytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// An item is the value's size, the flags, the key, a zero byte and the value. The type sits above
// bit 0 of the flags, so type 1 (binary) is written as 2 and type 2 (link) as 4.
Bytes ApeItem(std::string_view key, const Bytes& value, std::uint32_t type = 0) {
  return Concat({Le32(static_cast<std::uint32_t>(value.size())), Le32(type << 1), Text(key), {0}, value});
}

// The defaults give a well-formed tag. Setting size or count writes that number into the header
// and footer without changing the items, which is how the damage cases are made.
struct ApeLayout {
  bool header = true;
  std::int64_t size = -1;   // -1: the true size
  std::int64_t count = -1;  // -1: the true count
  bool headerMark = true;
};

// Audio bytes, then a tag of `items`.
Bytes ApeFile(const std::vector<Bytes>& items, ApeLayout layout = {}) {
  Bytes body;
  for (const Bytes& i : items) body.insert(body.end(), i.begin(), i.end());
  // The size field counts the items and the 32-byte footer but not the header. One item "title" =
  // "t" takes 4 + 4 + 5 + 1 + 1 = 15 bytes, so the field holds 47.
  const std::uint32_t size =
      layout.size >= 0 ? static_cast<std::uint32_t>(layout.size) : static_cast<std::uint32_t>(body.size() + 32);
  const std::uint32_t count =
      layout.count >= 0 ? static_cast<std::uint32_t>(layout.count) : static_cast<std::uint32_t>(items.size());
  // Header and footer share one 32-byte layout. Bit 31 says that the tag has a header and bit 29
  // marks the header itself: 0xA0000000 in the header, 0x80000000 in its footer, and 0 in a footer
  // without header.
  auto head = [&](bool isHeader) {
    return Concat({Text(isHeader && !layout.headerMark ? "APETAGEY" : "APETAGEX"), Le32(2000), Le32(size), Le32(count),
                   Le32((layout.header ? 0x80000000u : 0) | (isHeader ? 0x20000000u : 0)), Bytes(8, 0)});
  };
  return Concat({Bytes(200, 0x55), layout.header ? head(true) : Bytes{}, body, head(false)});
}

// 128 bytes in all, the fixed size of an ID3v1 block.
Bytes Id3v1() { return Concat({Text("TAG"), Bytes(125, 0)}); }

// The check for a closed reader runs for successful and refused tags alike, so no test needs to
// repeat it.
std::unique_ptr<ReadResult> ReadApe(MemoryReader& reader) {
  auto r = std::make_unique<ReadResult>();
  r->hr = ReadApeTag(reader.get(), u"/music/a.mp3", r->item);
  EXPECT_FALSE(reader.isOpen());
  return r;
}

TEST(ApeTagReader, ReadsTheFixtureWithAndWithoutAnId3v1BlockAfterIt) {
  const Bytes file = ReadFixtureBytes(ORVANTO_FIXTURES "/tags/tagged.wv");
  ASSERT_FALSE(file.empty());
  // The appended block moves the APE footer 128 bytes away from the end of the file, where it must
  // still be found.
  for (const Bytes& bytes : {file, Concat({file, Id3v1()})}) {
    MemoryReader reader(bytes);
    auto r = ReadApe(reader);
    EXPECT_EQ(r->hr, S_OK);
    EXPECT_EQ(reader.openFlags(), READER_OPEN_QUICK);
    EXPECT_EQ(reader.opens(), 1);
    EXPECT_EQ(reader.closes(), 1);
    EXPECT_EQ(Str(r->item, kTitle), u"Ape Title");
    EXPECT_EQ(Str(r->item, kArtist), u"Ape Artist");
    EXPECT_EQ(Str(r->item, kAlbum), u"Ape Album");
    EXPECT_EQ(Int(r->item, kTrack), 5);
    EXPECT_NEAR(Real(r->item, kTrackGain), -7.43f, 1e-4);  // "Replaygain_Track_Gain", any case
  }
}

TEST(ApeTagReader, MapsKeysOfAnyCaseSkipsLinksAndKeepsTheLastValue) {
  MemoryReader reader(ApeFile(
      {
          ApeItem("TITLE", Text("first")), ApeItem("Title", Text("second")), ApeItem("tracknumber", Text("4/9")),
          ApeItem("LYRICS", Text("la la")), ApeItem("Composer", Text("")),                 // empty: ignored
          ApeItem("artist", Text("linked"), 2),                                            // a link to an external file
          ApeItem("Unknown Key", Text("x")), ApeItem("album", Text("\xc3\xa9t\xc3\xa9")),  // UTF-8
      },
      {.header = false}));
  auto r = ReadApe(reader);
  EXPECT_EQ(r->hr, S_OK);
  // "TITLE" and "Title" map to the same tag, so the later item replaces the earlier one.
  EXPECT_EQ(Str(r->item, kTitle), u"second");
  // From "4/9" only the number before the slash is kept.
  EXPECT_EQ(Int(r->item, kTrack), 4);
  EXPECT_EQ(ExtStr(r->item, kLyrics, 0), u"la la");
  EXPECT_FALSE(Has(r->item, kComposer));
  EXPECT_FALSE(Has(r->item, kArtist));
  EXPECT_EQ(Str(r->item, kAlbum), u"\u00e9t\u00e9");
}

TEST(ApeTagReader, FrontCoverIsAReferenceIntoTheFile) {
  // The bytes run from 0xA0 to 0xC7 without repeating, so an offset that is wrong by even one byte
  // fails the comparison.
  Bytes picture(40);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(0xA0 + i);
  // The value begins with a file name and a zero byte. The stored offset must skip those 10 bytes
  // and point at the picture itself.
  const Bytes cover = Concat({Text("front.jpg"), {0}, picture});
  // A header shifts the items by 32 bytes, and the offset, counted from the start of the file,
  // must shift with them.
  for (bool header : {true, false}) {
    const Bytes file = ApeFile({ApeItem("title", Text("t")), ApeItem("Cover Art (Front)", cover, 1),
                                ApeItem("Cover Art (front)", Concat({Text("small.jpg"), {0}, Bytes(15, 1)}), 1)},
                               {.header = header});
    MemoryReader reader(file);
    auto r = ReadApe(reader);
    ASSERT_EQ(r->hr, S_OK);
    EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_TYPE, 0), 3);
    const std::int32_t offset = ExtInt(r->item, TAG_ARTWORK_OFFSET, 0);
    ASSERT_GE(offset, 0);
    // The bounds are asserted first because the next line builds iterators from the offset.
    ASSERT_LE(static_cast<std::size_t>(offset) + picture.size(), file.size());
    EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + offset + picture.size()), picture) << header;
    EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_SIZE, 0), 40);
    std::uint32_t crc = 0;
    Crc32Update(crc, picture.data(), picture.size());
    // The CRC covers the picture bytes alone, without the file name. The tag holds it as a signed
    // integer, hence the cast.
    EXPECT_EQ(static_cast<std::uint32_t>(ExtInt(r->item, TAG_ARTWORK_CRC, 0)), crc);
    EXPECT_FALSE(Has(r->item, TAG_ARTWORK_DATA, 0));
    // Fewer than 16 picture bytes: the type, no reference.
    EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_TYPE, 1), 3);
    EXPECT_FALSE(Has(r->item, TAG_ARTWORK_OFFSET, 1));
  }
}

// Damage to the size or the header mark refuses the whole tag with E_FAIL. Damage inside an item
// only ends the walk: the result stays S_OK and the items before it are kept.
TEST(ApeTagReader, DamagedTagsAreRefusedOrCutAtTheDamage) {
  const std::vector<Bytes> two = {ApeItem("title", Text("t")), ApeItem("artist", Text("a"))};
  struct Case {
    const char* name;
    Bytes file;
    HRESULT hr;
    bool title;
    bool artist = false;
  };
  Bytes valuePastEnd = ApeFile({ApeItem("title", Text("t")), ApeItem("artist", Text("a"))});
  // The artist's value size claims more than the tag holds.
  const std::size_t artistSize = valuePastEnd.size() - 32 - ApeItem("artist", Text("a")).size();
  // The size becomes 240 where one value byte is left.
  valuePastEnd[artistSize] = 0xF0;
  // The second item's key runs to the end of the items without a zero byte, so the search for its
  // end must stop there and not go on into the footer.
  Bytes keyUnterminated =
      ApeFile({ApeItem("title", Text("t")), Concat({Le32(1), Le32(0), Text("artistxx")})}, {.header = false});
  // The count acts as an upper limit: a million stops after the two real items, and zero reads
  // none. A size of 31 is one less than the footer alone.
  const Case cases[] = {
      {"size below the footer", ApeFile(two, {.size = 31}), E_FAIL, false},
      {"size past the start of the file", ApeFile(two, {.size = 100000}), E_FAIL, false},
      {"size larger than any tag", ApeFile(two, {.size = 0xFFFFFFF0}), E_FAIL, false},
      {"header without its mark", ApeFile(two, {.headerMark = false}), E_FAIL, false},
      {"count beyond the items", ApeFile(two, {.count = 1000000}), S_OK, true, true},
      {"count of zero", ApeFile(two, {.count = 0}), S_OK, false},
      {"value past the end", valuePastEnd, S_OK, true},
      {"key without terminator", keyUnterminated, S_OK, true},
      {"no tag", Bytes(400, 0), E_FAIL, false},
      {"shorter than 160 bytes", Bytes(159, 0), E_FAIL, false},
      {"empty", Bytes{}, E_FAIL, false},
  };
  for (const Case& c : cases) {
    MemoryReader reader(c.file);
    auto r = ReadApe(reader);
    EXPECT_EQ(r->hr, c.hr) << c.name;
    EXPECT_EQ(Has(r->item, kTitle), c.title) << c.name;
    EXPECT_EQ(Has(r->item, kArtist), c.artist) << c.name;
    EXPECT_EQ(reader.opens(), reader.closes()) << c.name;
  }
}

TEST(ApeTagReader, ReaderStates) {
  MemoryMediaItem* item = CreateMemoryMediaItem();
  EXPECT_EQ(ReadApeTag(nullptr, u"/a.mp3", item), E_FAIL);
  MemoryReader unseekable(ApeFile({ApeItem("title", Text("t"))}), false);
  // A source that cannot seek is passed over with S_OK and is not even opened, whereas a null
  // reader is an error.
  EXPECT_EQ(ReadApeTag(unseekable.get(), u"/a.mp3", item), S_OK);
  EXPECT_EQ(unseekable.opens(), 0);
  MemoryReader failing(ApeFile({ApeItem("title", Text("t"))}));
  failing.FailOpen(true);
  EXPECT_EQ(ReadApeTag(failing.get(), u"/a.mp3", item), E_FAIL);
  // The flags set for opening are put back to 0 even though the open failed.
  EXPECT_EQ(failing.get()->openFlags, 0u);
  EXPECT_FALSE(Has(item, kTitle));
  item->Release();
}

}  // namespace
}  // namespace orv::metadata_ape_tag_reader_test
