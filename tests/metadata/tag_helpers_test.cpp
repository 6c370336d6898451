/*
 * Checks the helpers that turn raw tag bytes into item values: text decoding, number and bit
 * reads, genre names, joined text, pictures, synchronised lyrics, replay gain and the search for a
 * free instance. The storing tests pass a hand-built frame or value to a helper and read the
 * result back from a memory item by tag id and instance. Refused input is expected to leave the
 * item as it was. Several helpers pick the next free instance themselves, so the order of calls on
 * one item decides where a value is found.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/base/crc32.h"
#include "foundation/settings.h"
#include "metadata/tag_helpers.h"
#include "platform/text/format.h"
#include "support/env_guard.h"
#include "support/test_dir.h"
#include "tag_test_support.h"

namespace orv::metadata_tag_helpers_test {
namespace {

using namespace tagtest;

// One row for both forms of DecodeTagText. When decodes is false, text is not compared.
struct DecodeCase {
  const char* name;
  int encoding;
  Bytes bytes;
  bool decodes;
  std::u16string text;
};

TEST(TagText, DecodesEveryEncoding) {
  // Encodings 0 to 3 are numbered as in ID3v2, and 17 selects little-endian UTF-16 without a byte
  // order mark. Encoding 1 fails without a mark, with nothing after it or with an odd length,
  // whereas an odd length under encoding 2 is read as 8-bit text. A zero terminator ends the text,
  // so the 'x' after it is lost.
  const DecodeCase cases[] = {
      {"bom big endian", 1, {0xFE, 0xFF, 0x00, 0x41}, true, u"A"},
      {"bom little endian", 1, {0xFF, 0xFE, 0x41, 0x00}, true, u"A"},
      {"bom with terminator", 1, {0xFF, 0xFE, 0x41, 0x00, 0, 0, 0x42, 0}, true, u"A"},
      {"no bom", 1, {0x41, 0x00}, false, u""},
      {"too short", 1, {0xFF, 0xFE}, false, u""},
      {"odd with bom", 1, {0xFF, 0xFE, 0x41}, false, u""},
      {"big endian", 2, {0x00, 0x41, 0x04, 0x10}, true, u"A\u0410"},
      {"big endian odd falls back", 2, {0x41, 0x42, 0x43}, true, u"ABC"},
      {"little endian", 17, {0x41, 0x00, 0x10, 0x04}, true, u"A\u0410"},
      {"utf-8", 3, {0xC3, 0xA9, 't', 0xC3, 0xA9, 0}, true, u"\u00e9t\u00e9"},
      {"latin-1", 0, {'c', 'a', 'f', 0xE9, 0, 'x'}, true, u"caf\u00e9"},
      {"unknown encoding is 8-bit", 9, {'a', 'b'}, true, u"ab"},
  };
  for (const DecodeCase& c : cases) {
    std::u16string out;
    EXPECT_EQ(DecodeTagText(c.bytes.data(), c.encoding, c.bytes.size(), &out), c.decodes) << c.name;
    if (c.decodes) {
      EXPECT_EQ(out, c.text) << c.name;
    }
    // The buffer form cuts and always terminates.
    char16_t small[2] = {u'x', u'x'};
    // Both units start as 'x', so the one-character comparison holds only if the call writes the
    // terminator itself. "ABC" comes back as "A" with a result of 1, and a failed decode returns
    // 0.
    EXPECT_EQ(DecodeTagText(small, 2, c.bytes.data(), c.encoding, c.bytes.size()), c.decodes ? 1 : 0) << c.name;
    if (c.decodes) {
      EXPECT_EQ(std::u16string(small), c.text.substr(0, 1)) << c.name;
    }
  }
}

TEST(TagText, TagCodePageFollowsTheSetting) {
  TestDir dir;
  EnvGuard env;
  env.Set("ORVANTO_HOME", dir.path());
  // This is a reference to the settings the decoder reads, so an assignment below takes effect
  // with the next call. The home directory is redirected beforehand.
  Settings& settings = GetSettings();
  const std::uint8_t c0[] = {0xC0, 0};
  // Byte C0 is a Cyrillic capital A in code page 1251 and a Latin A with grave in 1252, so one
  // byte tells the two apart.
  settings.tagDefEncoding = 1251;
  std::u16string out;
  ASSERT_TRUE(DecodeTagText(c0, 0, 2, &out));
  EXPECT_EQ(out, u"\u0410");
  settings.tagDefEncoding = -1;  // the system code page (1252)
  ASSERT_TRUE(DecodeTagText(c0, 0, 2, &out));
  EXPECT_EQ(out, u"\u00C0");
}

TEST(TagText, Utf16UnitCountStopsAtEvenZeroPairAndAtTheEnd) {
  const Bytes b = {0x41, 0x00, 0x00, 0x42, 0x00, 0x00, 0x43, 0x00};
  EXPECT_EQ(Utf16UnitCount(b.data(), b.size()), 2u);  // 00 42 is a unit, the pair at offset 1 is not
  // Three bytes hold one whole unit, and the odd byte is not counted.
  EXPECT_EQ(Utf16UnitCount(b.data(), 3), 1u);
  EXPECT_EQ(Utf16UnitCount(nullptr, 4), 0u);
}

TEST(ByteOrder, ReadsValuesAndBits) {
  const Bytes b = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(ReadBigEndian(b.data(), 3), 0x123456u);
  EXPECT_EQ(ReadBigEndian(b.data(), 0), 0u);
  EXPECT_EQ(ReadLittleEndian(b.data(), 4), 0x78563412u);
  EXPECT_EQ(ReadLittleEndian(b.data(), 2), 0x3412u);
  const Bytes g = {0x2A, 0x6F};
  // Bits are numbered from the top of the first byte. 2A 6F is 00101010 01101111, which splits
  // into 001, 010, 1 and 001101111, or 1, 2, 1 and 111; the last field crosses the byte boundary.
  EXPECT_EQ(ReadBits(g.data(), 0, 3), 1u);
  EXPECT_EQ(ReadBits(g.data(), 3, 3), 2u);
  EXPECT_EQ(ReadBits(g.data(), 6, 1), 1u);
  EXPECT_EQ(ReadBits(g.data(), 7, 9), 111u);
  // The number is read up to the first character that does not belong to it, and text without a
  // number gives 0.
  EXPECT_DOUBLE_EQ(TextToFloat(u"-6.25 dB"), -6.25);
  EXPECT_EQ(TextToFloat(u"x"), 0.0);
}

TEST(Genres, NamesFollowTheListAndStopAt147) {
  std::u16string name = u"old";
  // One string is reused for every row, so the empty result for 148, right after "Synthpop", shows
  // that an unknown number clears the old name. Names are compared letter for letter.
  const std::pair<int, std::u16string> cases[] = {{0, u"Blues"},  {17, u"Rock"},      {67, u"Psychadelic"},
                                                  {85, u"Bebob"}, {147, u"Synthpop"}, {148, u""},
                                                  {255, u""},     {-1, u""}};
  for (const auto& [n, want] : cases) {
    GenreName(&name, n);
    EXPECT_EQ(name, want) << n;
  }
}

TEST(AppendText, GenreJoinsKeepsCollectionAndDropsOther) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  // A lone genre is stored as plain text. The collection starts only when a second, different
  // value arrives.
  ASSERT_EQ(AppendTagText(item.get(), TAG_GENRE, u"Other", u";"), S_OK);
  EXPECT_FALSE(Has(item.get(), TAG_GENRE_COLLECTION, 0));
  // The second value creates the collection with both genres, but replaces "Other" in the text
  // instead of joining it.
  AppendTagText(item.get(), TAG_GENRE, u"Rock", u";");
  EXPECT_EQ(Str(item.get(), TAG_GENRE), u"Rock");
  EXPECT_EQ(ExtStr(item.get(), TAG_GENRE_COLLECTION, 0), u"Other");
  EXPECT_EQ(ExtStr(item.get(), TAG_GENRE_COLLECTION, 1), u"Rock");
  AppendTagText(item.get(), TAG_GENRE, u"Rock", u";");  // the same text changes nothing
  EXPECT_FALSE(Has(item.get(), TAG_GENRE_COLLECTION, 2));
  // "Rock" is a real genre, so this one is joined, and the collection grows by one entry.
  AppendTagText(item.get(), TAG_GENRE, u"Eurodance", u";");
  EXPECT_EQ(Str(item.get(), TAG_GENRE), u"Rock;Eurodance");
  EXPECT_EQ(ExtStr(item.get(), TAG_GENRE_COLLECTION, 2), u"Eurodance");

  // Other tags join without a collection.
  AppendTagText(item.get(), TAG_ARTIST, u"A", u"; ");
  AppendTagText(item.get(), TAG_ARTIST, u"B", u"; ");
  EXPECT_EQ(Str(item.get(), TAG_ARTIST), u"A; B");
}

// Twenty bytes that open like a JPEG and contain no zero, so no part of the picture can pass for a
// terminator. The length exceeds 16, which lets the stored header differ from the whole picture.
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(Pictures, Id3PictureWithCaptionIsStoredAsData) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  // The layout is MIME type, zero, picture type, description, zero, picture. The text encoding is
  // not in these bytes but is passed as the first argument.
  const Bytes frame = Concat({Text("image/jpeg"), {0, 3}, Text("Cover"), {0}, kJpeg});
  std::int32_t counter = 0;
  ASSERT_EQ(StorePicture(0, frame.data(), frame.size(), item.get(), false, false, &counter, true, -1), S_OK);
  // The counter receives the instance that was used: 0 here and 1 after the second store. The
  // tests below pass null when they don't need it.
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(ExtStr(item.get(), TAG_ARTWORK_MIMETYPE, 0), u"image/jpeg");
  EXPECT_EQ(ExtInt(item.get(), TAG_ARTWORK_TYPE, 0), 3);
  EXPECT_EQ(ExtStr(item.get(), TAG_ARTWORK_CAPTION, 0), u"Cover");
  EXPECT_EQ(Ext(item.get(), TAG_ARTWORK_DATA, 0), kJpeg);
  // The next picture takes the next instance.
  ASSERT_EQ(StorePicture(0, frame.data(), frame.size(), item.get(), false, false, &counter, true, -1), S_OK);
  EXPECT_EQ(counter, 1);
}

TEST(Pictures, DescriptionThatIsImageBytesIsNoCaption) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  // No description stands between the type and the picture. The bytes after the type must be
  // recognised as an image, or the start of the picture would be lost as a caption.
  const Bytes frame = Concat({Text("image/jpeg"), {0, 3}, kJpeg});
  ASSERT_EQ(StorePicture(0, frame.data(), frame.size(), item.get(), false, false, nullptr, false, 100), S_OK);
  EXPECT_FALSE(Has(item.get(), TAG_ARTWORK_CAPTION, 0));
  EXPECT_EQ(Ext(item.get(), TAG_ARTWORK_DATA, 0), kJpeg);
}

TEST(Pictures, VerbatimPictureIsAReferenceToTheFile) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  const Bytes frame = Concat({Text("PNG"), {0}, Text("x"), {0}, kJpeg});  // short format: "PNG" then type
  // With the fifth argument true the picture itself is not stored, only its place, size, checksum
  // and first bytes. The last argument is the frame's position in the file.
  ASSERT_EQ(StorePicture(0, frame.data(), frame.size(), item.get(), true, false, nullptr, true, 1000), S_OK);
  EXPECT_EQ(ExtStr(item.get(), TAG_ARTWORK_MIMETYPE, 0), u"image/PNG");
  EXPECT_FALSE(Has(item.get(), TAG_ARTWORK_DATA, 0));
  // The picture starts 6 bytes into the frame: 3 for "PNG", 1 for the type and 2 for "x" with its
  // zero.
  EXPECT_EQ(ExtInt(item.get(), TAG_ARTWORK_OFFSET, 0), 1000 + 6);
  EXPECT_EQ(ExtInt(item.get(), TAG_ARTWORK_SIZE, 0), static_cast<int>(kJpeg.size()));
  std::uint32_t crc = 0;
  Crc32Update(crc, kJpeg.data(), kJpeg.size());
  // The tag holds a signed 32-bit number, so it is cast back before the comparison. The checksum
  // covers all 20 bytes, the stored header only the first 16.
  EXPECT_EQ(static_cast<std::uint32_t>(ExtInt(item.get(), TAG_ARTWORK_CRC, 0)), crc);
  EXPECT_EQ(Ext(item.get(), TAG_ARTWORK_HEADER, 0), Bytes(kJpeg.begin(), kJpeg.begin() + 16));
}

TEST(Pictures, SplitMimeTypeIsJoinedAndBadFramesAreRefused) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  // A zero byte splits the MIME type after the slash. Stopping at that zero would leave "image/"
  // and misread the 'p' as the picture type.
  const Bytes split = Concat({Text("image/"), {0}, Text("png"), {0, 3, 0}, kJpeg});
  ASSERT_EQ(StorePicture(0, split.data(), split.size(), item.get(), false, false, nullptr, false, -1), S_OK);
  EXPECT_EQ(ExtStr(item.get(), TAG_ARTWORK_MIMETYPE, 0), u"image/png");
  EXPECT_EQ(Ext(item.get(), TAG_ARTWORK_DATA, 0), kJpeg);

  ComPtr<MemoryMediaItem> other(CreateMemoryMediaItem());
  // With no zero anywhere, the end of the MIME type cannot be found.
  const Bytes noTerminator = Text("image/jpegimage/jpeg");
  EXPECT_EQ(StorePicture(0, noTerminator.data(), noTerminator.size(), other.get(), false, false, nullptr, false, -1),
            E_FAIL);
  const Bytes frame = Concat({Text("image/jpeg"), {0, 3, 0}, kJpeg});
  // Encoding 4 is refused for pictures, although DecodeTagText reads an unknown encoding as 8-bit
  // text. The next call passes only the first 4 bytes of the same frame.
  EXPECT_EQ(StorePicture(4, frame.data(), frame.size(), other.get(), false, false, nullptr, false, -1), E_FAIL);
  EXPECT_EQ(StorePicture(0, frame.data(), 4, other.get(), false, false, nullptr, false, -1), E_FAIL);
  std::int32_t count = 0;
  other->GetCount(&count);
  // None of the three refusals may leave part of a picture behind, such as a MIME type without
  // data.
  EXPECT_EQ(count, 0);
}

TEST(Pictures, AsfPictureHonoursItsLength) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  // The value starts with the little-endian picture length, followed by the MIME type and
  // description as zero-terminated UTF-16. It has no type field; the expected type 3 is the call's
  // first argument.
  const Bytes value = Concat({{4, 0, 0, 0}, {'i', 0, '/', 0, 0, 0}, {'d', 0, 0, 0}, {1, 2, 3, 4, 5, 6}});
  ASSERT_EQ(StorePicture(3, value.data(), value.size(), item.get(), false, true, nullptr, false, -1), S_OK);
  EXPECT_EQ(ExtStr(item.get(), TAG_ARTWORK_MIMETYPE, 0), u"i/");
  EXPECT_EQ(ExtInt(item.get(), TAG_ARTWORK_TYPE, 0), 3);
  EXPECT_EQ(ExtStr(item.get(), TAG_ARTWORK_CAPTION, 0), u"d");
  // Six bytes follow the description, but the length says 4, so the last two are left out.
  EXPECT_EQ(Ext(item.get(), TAG_ARTWORK_DATA, 0), (Bytes{1, 2, 3, 4}));
}

TEST(SyncLyrics, Id3LayoutStoresFieldsAndData) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  // Language, time format 2 and content type 1 come first, then a UTF-16 description with its mark
  // and terminator. The rest is stored unparsed: "la", a zero and four bytes of time.
  const Bytes frame = Concat({Text("eng"), {2, 1}, {0xFF, 0xFE, 'D', 0, 0, 0}, Text("la"), {0, 0, 0, 0, 0x10}});
  ASSERT_EQ(StoreSyncLyrics(item.get(), TAG_SYNC_LYRICS_DATA, frame.data(), frame.size(), 1, false), S_OK);
  EXPECT_EQ(ExtStr(item.get(), TAG_SYNC_LYRICS_LANGUAGE, 0), u"eng");
  EXPECT_EQ(ExtInt(item.get(), TAG_SYNC_LYRICS_TIME_FORMAT, 0), 2);
  EXPECT_EQ(ExtInt(item.get(), TAG_SYNC_LYRICS_CONTENT_TYPE, 0), 1);
  EXPECT_EQ(ExtInt(item.get(), TAG_SYNC_LYRICS_ENCODING, 0), 2);
  EXPECT_EQ(ExtStr(item.get(), TAG_SYNC_LYRICS_DESCRIPTION, 0), u"D");
  EXPECT_EQ(Ext(item.get(), TAG_SYNC_LYRICS_DATA, 0), (Bytes{'l', 'a', 0, 0, 0, 0, 0x10}));

  // A description that runs to the end leaves one zero byte as data, at the next instance.
  const Bytes bare = Concat({Text("eng"), {2, 1}, Text("desc")});
  ASSERT_EQ(StoreSyncLyrics(item.get(), TAG_SYNC_LYRICS_DATA, bare.data(), bare.size(), 0, false), S_OK);
  EXPECT_EQ(Ext(item.get(), TAG_SYNC_LYRICS_DATA, 1), Bytes{0});
  // Six bytes leave a single byte after the fixed fields, which is refused.
  EXPECT_EQ(StoreSyncLyrics(item.get(), TAG_SYNC_LYRICS_DATA, bare.data(), 6, 0, false), E_FAIL);
}

TEST(ReplayGain, RecordSetsPeakGainsAndOriginators) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  const float peak = 0.5f;
  Bytes rec(8);
  std::memcpy(rec.data(), &peak, 4);
  // The 16 bits of a gain are 3 for its kind, 3 for the originator, 1 for the sign and 9 for
  // tenths of a dB. 2A6F gives 1, 2, minus and 111, so -11.1; 4414 gives 2, 1, plus and 20, so
  // +2.0.
  rec[4] = 0x2A;
  rec[5] = 0x6F;  // track, originator 2, -11.1 dB
  rec[6] = 0x44;
  rec[7] = 0x14;  // album, originator 1, +2.0 dB
  SetReplayGainTags(rec.data(), rec.size(), item.get());
  // The record has no field for this value; the helper sets it itself.
  EXPECT_FLOAT_EQ(Real(item.get(), TAG_REPLAYGAIN_REFERENCE_VOLUME), 83.0f);
  EXPECT_FLOAT_EQ(Real(item.get(), TAG_REPLAYGAIN_TRACK_PEAK), 0.5f);
  EXPECT_NEAR(Real(item.get(), TAG_REPLAYGAIN_TRACK_GAIN), -11.1f, 1e-4);
  EXPECT_NEAR(Real(item.get(), TAG_REPLAYGAIN_ALBUM_GAIN), 2.0f, 1e-4);
  // The originator is stored at the instance given by the gain's kind, 1 for track and 2 for
  // album, so instance 0 is not used.
  EXPECT_EQ(ExtInt(item.get(), TAG_REPLAYGAIN_ORIGINATORS, 1), 2);
  EXPECT_EQ(ExtInt(item.get(), TAG_REPLAYGAIN_ORIGINATORS, 2), 1);
  // The record holds one peak, which goes to the track only.
  EXPECT_FALSE(Has(item.get(), TAG_REPLAYGAIN_ALBUM_PEAK));

  ComPtr<MemoryMediaItem> empty(CreateMemoryMediaItem());
  // One byte short, the record is ignored as a whole, even though the peak is complete. The count
  // starts at -1 to show that GetCount really wrote the 0.
  SetReplayGainTags(rec.data(), 7, empty.get());
  std::int32_t count = -1;
  empty->GetCount(&count);
  EXPECT_EQ(count, 0);
}

TEST(AppendTagText, JoinedTextStopsAtItsBound) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  const std::u16string big(40000, u'a'), second(30000, u'b');
  AppendTagText(item.get(), TAG_ARTIST, big, u";");
  AppendTagText(item.get(), TAG_ARTIST, second, u";");  // would pass the bound: dropped
  EXPECT_EQ(Str(item.get(), TAG_ARTIST), big);
  // Joining "b" would have made 40000 + 1 + 30000 = 70001 characters. Dropping it does not close
  // the tag, so a shorter value still fits afterwards.
  AppendTagText(item.get(), TAG_ARTIST, u"c", u";");
  EXPECT_EQ(Str(item.get(), TAG_ARTIST), big + u";c");
  // A single value is never cut, and nothing is joined to it.
  const std::u16string huge(kMaxJoinedChars + 10, u'h');
  // The bound applies to joining only, so a first value longer than it is stored whole.
  AppendTagText(item.get(), TAG_ALBUM, huge, u";");
  AppendTagText(item.get(), TAG_ALBUM, u"x", u";");
  EXPECT_EQ(Str(item.get(), TAG_ALBUM), huge);
}

TEST(AppendTagText, JoinerTakesABoundedNumberOfValuesPerTag) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  TagTextJoiner joiner(item.get());
  std::u16string expected;
  for (int i = 0; i < kMaxJoinedValues + 50; ++i) {
    const std::u16string value = u"v" + plat::text::Format(u"%d", i);
    // The two tags are filled in turn and each must reach the full bound, which shows that the
    // joiner counts values per tag and not in total.
    joiner.Append(TAG_ARTIST, value, u";");
    joiner.Append(TAG_GENRE, value, u";");
    if (i < kMaxJoinedValues) expected += (i ? u";" : u"") + value;
  }
  EXPECT_EQ(Str(item.get(), TAG_ARTIST), expected);
  EXPECT_EQ(Str(item.get(), TAG_GENRE), expected);
  // The genre collection ends with the joined text, so its last entry is at kMaxJoinedValues - 1.
  EXPECT_EQ(ExtStr(item.get(), TAG_GENRE_COLLECTION, kMaxJoinedValues - 1),
            u"v" + plat::text::Format(u"%d", kMaxJoinedValues - 1));
  EXPECT_FALSE(Has(item.get(), TAG_GENRE_COLLECTION, kMaxJoinedValues));
}

TEST(FirstFreeInstance, EndsAtTheBound) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  // Fills every instance but the last, so the search first finds that one and then, once it is
  // taken, reports that none is free.
  for (std::int32_t n = 0; n < kMaxTagInstances - 1; ++n) SetExtendedInt(item.get(), TAG_ARTWORK_TYPE, n, 3);
  EXPECT_EQ(FirstFreeInstance(item.get(), TAG_ARTWORK_TYPE), kMaxTagInstances - 1);
  SetExtendedInt(item.get(), TAG_ARTWORK_TYPE, kMaxTagInstances - 1, 3);
  EXPECT_EQ(FirstFreeInstance(item.get(), TAG_ARTWORK_TYPE), kNoFreeInstance);
  // A range of its own above the bound (chapter pictures) holds as many.
  EXPECT_EQ(FirstFreeInstance(item.get(), TAG_ARTWORK_TYPE, 10000), 10000);
  // A gap below the last instance is still found.
  ComPtr<MemoryMediaItem> gaps(CreateMemoryMediaItem());
  // Instances 0 and 2 are taken, so neither the number of values nor the highest instance plus one
  // would give the right answer.
  SetExtendedInt(gaps.get(), TAG_ARTWORK_TYPE, 0, 3);
  SetExtendedInt(gaps.get(), TAG_ARTWORK_TYPE, 2, 3);
  EXPECT_EQ(FirstFreeInstance(gaps.get(), TAG_ARTWORK_TYPE), 1);
}

}  // namespace
}  // namespace orv::metadata_tag_helpers_test
