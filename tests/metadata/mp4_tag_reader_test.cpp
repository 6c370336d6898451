/*
 * Builds small MP4 files in memory, runs the tag reader over them and checks the entries it leaves
 * in a media item. Byte helpers make numbers and boxes, which nest into an item list or a track,
 * and ReadMp4 passes the finished file to the reader. Three results occur: S_OK when the file was
 * walked, even if it held no tags or was damaged further in; 1 when the input is not taken as this
 * format; and E_FAIL for a failed open or bad arguments.
 */
#include <gtest/gtest.h>

#include "foundation/base/crc32.h"
#include "metadata/tag_helpers.h"
#include "metadata/tag_readers.h"
#include "support/memory_reader.h"
#include "tag_test_support.h"
#include "test_paths.h"

namespace orv::metadata_mp4_tag_reader_test {
namespace {

using namespace tagtest;

// Lyrics are an extended tag, so they are read with ExtStr and an instance; the others here are
// plain.
constexpr TagId kTitle = 0x10007, kArtist = 0x10005, kAlbum = 0x10006, TAG_ALBUM_ARTIST = 0x10008, kWriter = 0x10014,
                kTrack = 0x203E9, kTrackCount = 0x203F9, kDisc = 0x203FA, kDiscCount = 0x203FB, kLength = 0x203EC,
                kBitRate = 0x203ED, kChannels = 0x203F1, kSampleRate = 0x203F0, kBitsPerSample = 0x203F2,
                kProtected = 0x203EE, kPodcast = 0x22D53, kLyrics = 0x8001300F;

// Writes the lowest byte last, giving big-endian order: 12 in 2 bytes is 00 0C. Higher bytes that
// do not fit are dropped. n must not exceed 8, as shifting a 64-bit value by 64 is undefined.
Bytes Be(std::uint64_t v, int n) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
// The size counts the 8-byte head as well as the body, so a body of 3 bytes gives 11.
Bytes Atom(std::string_view type, const Bytes& body) { return Concat({Be(8 + body.size(), 4), Text(type), body}); }
// A 32-bit size of 1 announces that the real size follows the type in 8 bytes, which makes the
// head 16 bytes long.
Bytes Atom64(std::string_view type, const Bytes& body) {
  return Concat({Be(1, 4), Text(type), Be(16 + body.size(), 8), body});
}
Bytes Cat(std::initializer_list<Bytes> parts) { return Concat(parts); }
Bytes Ftyp() { return Atom("ftyp", Cat({Text("M4A "), Be(0, 4), Text("M4A isom")})); }
// A value box: type code and locale, 4 bytes each, then the value. A body under 8 bytes therefore
// lacks part of its head.
Bytes Data(std::uint32_t typeCode, const Bytes& value, std::uint32_t locale = 0) {
  return Atom("data", Cat({Be(typeCode, 4), Be(locale, 4), value}));
}
Bytes Item(std::string_view type, const Bytes& data) { return Atom(type, data); }
// Wraps the items in the usual path of boxes. The meta box has 4 bytes of version and flags before
// its children, so the reader must step over them to find the list.
Bytes Ilst(std::initializer_list<Bytes> items) {
  return Atom("moov",
              Atom("udta", Atom("meta", Cat({Be(0, 4), Atom("hdlr", Bytes(25, 0)), Atom("ilst", Concat(items))}))));
}
// Version 0 has 32-bit times and a body of 24 bytes, with the duration at offset 16.
Bytes MdhdV0(std::uint32_t scale, std::uint32_t duration) {
  return Atom("mdhd", Cat({Be(0, 4), Be(0, 4), Be(0, 4), Be(scale, 4), Be(duration, 4), Be(0, 4)}));
}
// The leading byte 1 marks version 1. Both dates and the duration grow to 8 bytes, making the body
// 36 bytes and moving the duration to offset 24.
Bytes MdhdV1(std::uint32_t scale, std::uint64_t duration) {
  return Atom("mdhd", Cat({Be(0x01000000, 4), Be(0, 8), Be(0, 8), Be(scale, 4), Be(duration, 8), Be(0, 4)}));
}
// The sample rate is a 16.16 fixed-point number; just its whole part is written, followed by two
// zero bytes, so rates up to 65535 fit.
Bytes Mp4a(std::uint16_t channels, std::uint16_t bits, std::uint16_t rate) {
  return Atom("mp4a", Cat({Bytes(6, 0), Be(1, 2), Be(0, 8), Be(channels, 2), Be(bits, 2), Be(0, 4), Be(rate, 2),
                           Be(0, 2), Atom("esds", Bytes(20, 0))}));
}
Bytes Track(const Bytes& mdhd, const Bytes& sampleEntry) {
  return Atom(
      "trak",
      Atom("mdia", Cat({mdhd, Atom("minf", Atom("stbl", Atom("stsd", Cat({Be(0, 4), Be(1, 4), sampleEntry}))))})));
}
// "©xyz" as bytes.
std::string C(std::string_view s) { return std::string("\xA9") + std::string(s); }

std::unique_ptr<ReadResult> ReadMp4(const Bytes& file) { return ReadWith(&ReadMp4Tags, file, u"/music/a.m4a"); }

TEST(Mp4TagReader, ReadsTheFixtureWhoseMovieFollowsTheMediaData) {
  const Bytes file = ReadFixtureBytes(ORVANTO_FIXTURES "/tags/tagged.m4a");
  ASSERT_FALSE(file.empty());
  auto r = ReadMp4(file);
  EXPECT_EQ(r->hr, S_OK);
  EXPECT_EQ(Str(r->item, kTitle), u"Mp4 Title");
  EXPECT_EQ(Str(r->item, kArtist), u"Mp4 Artist");
  EXPECT_EQ(Str(r->item, kAlbum), u"Mp4 Album");
  EXPECT_EQ(Str(r->item, TAG_ALBUM_ARTIST), u"Mp4 Band");
  EXPECT_EQ(Str(r->item, kWriter), u"Mp4 Composer");
  EXPECT_EQ(Int(r->item, kTrack), 3);
  EXPECT_EQ(Int(r->item, kTrackCount), 12);
  EXPECT_EQ(Int(r->item, kDisc), 1);
  EXPECT_EQ(Int(r->item, kDiscCount), 2);
  EXPECT_EQ(Int(r->item, kChannels), 2);
  EXPECT_EQ(Int(r->item, kSampleRate), 44100);
  EXPECT_EQ(Int(r->item, kBitsPerSample), 16);
  // The length is in milliseconds and is allowed to be 30 off either way.
  EXPECT_NEAR(Int(r->item, kLength), 100, 30);
  EXPECT_GT(Int(r->item, kBitRate), 0);
}

TEST(Mp4TagReader, ItemsTrackGenreAndLyrics) {
  // The track value holds 3 and 12 after two padding bytes. The disc value stops after its number,
  // so no disc count may appear. Genre numbers here start at 1, so 18 is entry 17 of the
  // zero-based ID3 list, Rock.
  auto r = ReadMp4(
      Cat({Ftyp(), Ilst({Item(C("nam"), Data(1, Text("Song"))), Item(C("ART"), Data(1, Text("Band"))),
                         Item("trkn", Data(0, Cat({Be(0, 2), Be(3, 2), Be(12, 2), Be(0, 2)}))),
                         Item("disk", Data(0, Cat({Be(0, 2), Be(2, 2)}))), Item("gnre", Data(0, Be(18, 2))),
                         Item(C("lyr"), Data(1, Text("words"))), Item(C("day"), Data(1, Text(""))),
                         Item("tmpo", Data(21, Be(120, 2))), Item(C("alb"), Data(1, Text("foreign"), 0x656E0000))})}));
  EXPECT_EQ(r->hr, S_OK);
  EXPECT_EQ(Str(r->item, kTitle), u"Song");
  EXPECT_EQ(Str(r->item, kArtist), u"Band");
  EXPECT_EQ(Int(r->item, kTrack), 3);
  EXPECT_EQ(Int(r->item, kTrackCount), 12);
  EXPECT_EQ(Int(r->item, kDisc), 2);
  EXPECT_FALSE(Has(r->item, kDiscCount));
  EXPECT_EQ(Str(r->item, TAG_GENRE), u"Rock");
  EXPECT_EQ(ExtStr(r->item, kLyrics, 0), u"words");
  EXPECT_FALSE(Has(r->item, kAlbum));  // a value with a locale is not used
}

// Taggers write the genre as text (©gen); a numbered genre (gnre) wins in either order.
TEST(Mp4TagReader, TextGenreAndTheNumberedOneWins) {
  // Number and text are tried in both orders, so the outcome cannot come from the last one simply
  // overwriting the first. Number 0 names no genre, and then the text stands.
  const struct {
    const char* name;
    Bytes ilst;
    std::u16string genre;
  } cases[] = {
      {"text alone", Ilst({Item(C("gen"), Data(1, Text("Trip-Hop \xC3\xA9")))}), u"Trip-Hop \u00e9"},
      {"number first", Ilst({Item("gnre", Data(0, Be(18, 2))), Item(C("gen"), Data(1, Text("Jazz")))}), u"Rock"},
      {"text first", Ilst({Item(C("gen"), Data(1, Text("Jazz"))), Item("gnre", Data(0, Be(18, 2)))}), u"Rock"},
      {"unknown number", Ilst({Item("gnre", Data(0, Be(0, 2))), Item(C("gen"), Data(1, Text("Jazz")))}), u"Jazz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ReadMp4(Cat({Ftyp(), c.ilst}));
    EXPECT_EQ(r->hr, S_OK);
    EXPECT_EQ(Str(r->item, TAG_GENRE), c.genre);
  }
}

// Long texts are read whole; only a value of 64 KiB or more is passed over.
TEST(Mp4TagReader, LongTextsAreReadWholeUpToTheirCap) {
  // 65535 is the longest value accepted, one more is passed over. The album after it shows that
  // the reader steps over the large box and carries on.
  auto r = ReadMp4(
      Cat({Ftyp(), Ilst({Item(C("nam"), Data(1, Bytes(65535, 'a'))), Item(C("lyr"), Data(1, Bytes(2000, 'l'))),
                         Item(C("ART"), Data(1, Bytes(65536, 'b'))), Item(C("alb"), Data(1, Text("After")))})}));
  EXPECT_EQ(Str(r->item, kTitle), std::u16string(65535, u'a'));
  EXPECT_EQ(ExtStr(r->item, kLyrics, 0), std::u16string(2000, u'l'));
  EXPECT_FALSE(Has(r->item, kArtist));
  EXPECT_EQ(Str(r->item, kAlbum), u"After");
}

TEST(Mp4TagReader, CoverIsAReferenceIntoTheFile) {
  Bytes picture(20000);
  // 7 is odd, so 256 consecutive bytes are all different, and an offset wrong by less than that
  // would not match.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  // Two values in one cover item become instances 0 and 1 of the artwork tags.
  const Bytes file = Cat({Ftyp(), Ilst({Item("covr", Cat({Data(13, picture), Data(14, Bytes{1, 2, 3})}))})});
  auto r = ReadMp4(file);
  EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_TYPE, 0), 3);
  const std::int32_t offset = ExtInt(r->item, TAG_ARTWORK_OFFSET, 0);
  ASSERT_GT(offset, 0);
  ASSERT_LE(offset + picture.size(), file.size());
  // The stored offset counts from the start of the file and points at the picture itself, past the
  // heads of its boxes.
  EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + offset + picture.size()), picture);
  EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_SIZE, 0), 20000);
  std::uint32_t crc = 0;
  Crc32Update(crc, picture.data(), picture.size());
  EXPECT_EQ(static_cast<std::uint32_t>(ExtInt(r->item, TAG_ARTWORK_CRC, 0)), crc);
  EXPECT_EQ(Ext(r->item, TAG_ARTWORK_HEADER, 0), Bytes(picture.begin(), picture.begin() + 16));
  // A picture shorter than its header: zero-filled.
  EXPECT_EQ(Ext(r->item, TAG_ARTWORK_HEADER, 1), Cat({Bytes{1, 2, 3}, Bytes(13, 0)}));
  // The item keeps the place, size, checksum and first 16 bytes; the picture itself is not copied
  // into it.
  EXPECT_FALSE(Has(r->item, TAG_ARTWORK_DATA, 0));
}

TEST(Mp4TagReader, MediaHeaderVersionsSampleEntryAndBitRateFromLargeMediaData) {
  struct Case {
    const char* name;
    Bytes mdhd;
    std::int32_t length;  // -999: not set
  };
  // Lengths are duration x 1000 / scale, rounded down: 4,294,967,296 units at 1,000,000 per second
  // give 4,294,967 ms. Three billion seconds do not fit a signed 32-bit count of milliseconds, so
  // nothing is set. A scale of 0 cannot be divided by. The two malformed bodies are shorter than
  // their version needs: 23 bytes against 24, and 24 against 36.
  const Case cases[] = {
      {"version 0", MdhdV0(44100, 44100 * 90), 90000},
      {"version 1 with a 64-bit duration", MdhdV1(1'000'000, 0x100000000ull), 4294967},
      {"version 1 beyond 32-bit milliseconds", MdhdV1(1, 3'000'000'000ull), -999},
      {"time scale 0", MdhdV0(0, 1000), -999},
      {"unknown duration", MdhdV0(1000, 0xFFFFFFFF), -999},
      {"short body", Atom("mdhd", Bytes(23, 0)), -999},
      {"version 1 with a version 0 body", Atom("mdhd", Cat({Be(0x01000000, 4), Bytes(20, 1)})), -999},
  };
  for (const Case& c : cases) {
    // 600,000 bytes of media data in a 64-bit box: bytes x 8000 does not fit 32 bits.
    auto r = ReadMp4(Cat({Ftyp(), Atom64("mdat", Bytes(600000, 0)),
                          Atom("moov", Cat({Track(c.mdhd, Mp4a(2, 16, 48000)),
                                            Atom("udta", Atom("ilst", Item(C("nam"), Data(1, Text("t")))))}))}));
    EXPECT_EQ(r->hr, S_OK) << c.name;
    EXPECT_EQ(Int(r->item, kLength), c.length) << c.name;
    // Checked for the bad headers too: an unusable length does not stop the reader from reaching
    // the sample entry.
    EXPECT_EQ(Int(r->item, kChannels), 2) << c.name;
    EXPECT_EQ(Int(r->item, kSampleRate), 48000) << c.name;
    if (c.length > 0) {
      // Bytes x 8 bits x 1000 ms over the length: 4,800,000,000 / 90,000 is 53,333 bits per
      // second. The ull suffix keeps the product in 64 bits.
      EXPECT_EQ(Int(r->item, kBitRate), static_cast<std::int32_t>(600000ull * 8000 / c.length)) << c.name;
    } else {
      // Without a length there is nothing to divide by, so the bit rate stays absent.
      EXPECT_FALSE(Has(r->item, kBitRate)) << c.name;
    }
  }
}

TEST(Mp4TagReader, MediaDataToTheEndProtectionAndPodcast) {
  const Bytes moov = Atom("moov", Cat({Track(MdhdV0(1000, 2000), Atom("drms", Bytes(30, 0))), Atom("pcst", {1})}));
  // A size of 0 means the box runs to the end of the file, so it has to come last.
  Bytes mdatToEnd = Cat({Be(0, 4), Text("mdat"), Bytes(1000, 0)});
  auto r = ReadMp4(Cat({Ftyp(), moov, mdatToEnd}));
  EXPECT_EQ(r->hr, S_OK);  // no item list: a file without tags, whose properties are read
  // 1000 bytes of media over 2000 units at 1000 per second, that is 2 seconds, gives 4000 bits per
  // second.
  EXPECT_EQ(Int(r->item, kBitRate), 1000 * 8000 / 2000);
  EXPECT_EQ(Int(r->item, kProtected), 1);
  EXPECT_EQ(Int(r->item, kPodcast), 1);
  EXPECT_FALSE(Has(r->item, kChannels));  // a drms entry is not read as audio
}

TEST(Mp4TagReader, DamagedBoxesEndTheWalkAndKeepWhatWasRead) {
  const Bytes title = Item(C("nam"), Data(1, Text("kept")));
  const Bytes artist = Item(C("ART"), Data(1, Text("lost")));
  // Puts the bad box between two good items: the title shows that earlier items survive, the
  // artist whether the walk went on.
  auto withBad = [&](const Bytes& bad) { return Cat({Ftyp(), Ilst({title, bad, artist})}); };
  Bytes deep = Item(C("nam"), Data(1, Text("too deep")));
  // 70 levels exceed the depth the reader follows, so it has to stop there and still succeed.
  for (int i = 0; i < 70; ++i) deep = Atom("udta", deep);
  Bytes truncated = Cat({Ftyp(), Ilst({title, artist})});
  // The cut falls in the artist, but the title is lost as well, because the enclosing movie box
  // now claims more bytes than the file has.
  truncated.resize(truncated.size() - 5);
  struct Case {
    const char* name;
    Bytes file;
    HRESULT hr;
    bool title;
    // False by default because a bad box normally ends the walk. The exception is the undersized
    // value: its own box size is sound, so the reader can skip it and go on to the artist.
    bool artist = false;
  };
  const Case cases[] = {
      {"size 0 inside a box", withBad(Cat({Be(0, 4), Text("free")})), S_OK, true},
      {"size below its head", withBad(Cat({Be(7, 4), Text("abcd")})), S_OK, true},
      {"64-bit size below its head", withBad(Cat({Be(1, 4), Text("abcd"), Be(15, 8)})), S_OK, true},
      {"64-bit size cut by the parent", withBad(Cat({Be(1, 4), Text("abcd")})), S_OK, true},
      {"head cut by the parent", withBad(Bytes{0, 0, 0}), S_OK, true},
      {"data shorter than its head: skipped", withBad(Item(C("alb"), Atom("data", Bytes(5, 0)))), S_OK, true, true},
      {"nesting deeper than 62", Cat({Ftyp(), Ilst({title}), Atom("moov", deep)}), S_OK, true},
      {"truncated file", truncated, S_OK, false},
      {"ftyp larger than 64 KiB", Cat({Atom("ftyp", Bytes(0x10000, 0)), Ilst({title})}), 1, false},
      {"ftyp past the end", Cat({Be(100, 4), Text("ftyp")}), 1, false},
      {"no ftyp", Cat({Ilst({title}), Ftyp()}), 1, false},
      {"no movie", Cat({Ftyp(), Atom("mdat", Bytes(10, 0))}), S_OK, false},
      {"only items the table does not name", Cat({Ftyp(), Ilst({Item(C("too"), Data(1, Text("encoder")))})}), S_OK,
       false},
      {"empty", Bytes{}, 1, false},
  };
  for (const Case& c : cases) {
    auto r = ReadMp4(c.file);
    EXPECT_EQ(r->hr, c.hr) << c.name;
    EXPECT_EQ(Has(r->item, kTitle), c.title) << c.name;
    EXPECT_EQ(Has(r->item, kArtist), c.artist) << c.name;
    // The sole album item in these files has the undersized value, so no album may appear.
    EXPECT_FALSE(Has(r->item, kAlbum)) << c.name;
  }
}

TEST(Mp4TagReader, ReaderStates) {
  const Bytes file = Cat({Ftyp(), Ilst({Item(C("nam"), Data(1, Text("t")))})});
  MemoryMediaItem* item = CreateMemoryMediaItem();
  // The second argument makes the reader unseekable. It is turned down with 1 before being opened,
  // as the count of opens shows.
  MemoryReader unseekable(file, false);
  EXPECT_EQ(ReadMp4Tags(unseekable.get(), u"/a.m4a", item), 1);
  EXPECT_EQ(unseekable.opens(), 0);
  MemoryReader failing(file);
  failing.FailOpen(true);
  EXPECT_EQ(ReadMp4Tags(failing.get(), u"/a.m4a", item), E_FAIL);
  // A failed open must leave no flags behind on the reader.
  EXPECT_EQ(failing.get()->openFlags, 0u);
  EXPECT_EQ(ReadMp4Tags(nullptr, u"/a.m4a", item), E_FAIL);
  MemoryReader ok(file);
  // The reader is good here, so the failures come from the empty path and the missing item.
  EXPECT_EQ(ReadMp4Tags(ok.get(), u"", item), E_FAIL);
  EXPECT_EQ(ReadMp4Tags(ok.get(), u"/a.m4a", nullptr), E_FAIL);
  // One item serves the whole test; it must still be empty after the refused calls, or the success
  // below would prove nothing.
  EXPECT_FALSE(Has(item, kTitle));
  EXPECT_EQ(ReadMp4Tags(ok.get(), u"/a.m4a", item), S_OK);
  EXPECT_EQ(ok.openFlags(), READER_OPEN_QUICK);
  // The item is held by a bare pointer, so its single reference is given back by hand.
  item->Release();
}

}  // namespace
}  // namespace orv::metadata_mp4_tag_reader_test
