/*
 * Builds ID3 tags byte by byte in memory, runs them through the readers and checks which values
 * reach a media item. Syncsafe and Be write the size fields, Frame and TextFrame wrap payloads,
 * Tag adds the ten-byte header, and V1Block makes the 128-byte block for a file's end. The bytes
 * then go through ReadTag for a lone tag, ReadFile for a whole file, or Dispatch, where a
 * decoder's answer decides whether a reader runs. Dispatch and Answer share g_answer, which has to
 * be set before ReadFileTags is called. The TagsTool tests instead run the built command-line tool
 * and search its printed lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "metadata/stream.h"
#include "metadata/tag_helpers.h"
#include "metadata/tag_readers.h"
#include "support/test_dir.h"
#include "tag_test_support.h"
#include "test_paths.h"

namespace orv::metadata_id3_reader_test {
namespace {

using namespace tagtest;

// Pair an id with the getter that fits its value: kComment is read with Str, kReleaseDate as a
// SystemTime, kTrackCount and kRating with Int.
constexpr TagId kComment = 0x10021, kReleaseDate = 0x407D3, kTrackCount = 0x203F9, kRating = 0x203EA;

// Spreads the low 28 bits over four bytes of seven bits, so the top bit of a size byte stays
// clear; higher bits are dropped. 200 is 1 * 128 + 72 and becomes 00 00 01 48.
Bytes Syncsafe(std::uint32_t v) {
  return {static_cast<std::uint8_t>((v >> 21) & 0x7F), static_cast<std::uint8_t>((v >> 14) & 0x7F),
          static_cast<std::uint8_t>((v >> 7) & 0x7F), static_cast<std::uint8_t>(v & 0x7F)};
}
// Writes the low n bytes of v, most significant first. Be(200, 4) gives 00 00 00 C8 and
// Be(0xFFFFFF, 3) gives FF FF FF; whatever does not fit in n bytes is lost.
Bytes Be(std::uint32_t v, int n) {
  Bytes b;
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

// One frame of a tag of `version`; version 4 sizes are syncsafe unless `plain`.
Bytes Frame(int version, std::string_view id, const Bytes& payload, std::uint8_t format = 0, bool plain = false) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  // Version 2.2 has a six-byte frame header: a three-letter id and a three-byte size, with no flag
  // bytes. `format` and `plain` have no effect here, and the caller must pass a three-letter id.
  if (version == 2) return Concat({Text(id), Be(n, 3), payload});
  // The later versions use ten bytes: id, four size bytes and two flag bytes, of which `format` is
  // the second. Below 128 the syncsafe and plain sizes are the same bytes, so short frames look
  // alike in versions 3 and 4.
  return Concat({Text(id), version == 4 && !plain ? Syncsafe(n) : Be(n, 4), {0, format}, payload});
}
// The encoding byte is part of the payload and counts in the frame size: "Title" makes a frame of
// size 6. No terminator is written, so the text ends with the frame.
Bytes TextFrame(int version, std::string_view id, std::string_view text, std::uint8_t encoding = 0) {
  return Frame(version, id, Concat({{encoding}, Text(text)}));
}
// The size field counts body and padding but not the ten header bytes. It is syncsafe in every
// version, unlike the frame sizes inside the body.
Bytes Tag(int version, const Bytes& body, std::uint8_t flags = 0, std::size_t padding = 0) {
  return Concat({Text("ID3"),
                 {static_cast<std::uint8_t>(version), 0, flags},
                 Syncsafe(static_cast<std::uint32_t>(body.size() + padding)),
                 body,
                 Bytes(padding, 0)});
}

ComPtr<MemoryMediaItem> NewItem() { return ComPtr<MemoryMediaItem>(CreateMemoryMediaItem()); }

// Parses one tag straight from memory, with no stream or file around it. The tests expect a result
// of 1 for a tag that was read and 0 for one that was refused; the item comes back in both cases,
// so a refusal can be checked too.
ComPtr<MemoryMediaItem> ReadTag(const Bytes& tag, int* result = nullptr) {
  auto item = NewItem();
  const int r = ReadId3v2Tag(tag.data(), tag.size(), -1, item.get());
  if (result) *result = r;
  return item;
}

// A whole file through a reader record over memory.
ComPtr<MemoryMediaItem> ReadFile(const Bytes& file, std::int32_t* result) {
  auto item = NewItem();
  ComPtr<MemoryStream> stream(MemoryStream::Create(file));
  // The reader is built on the raw stream pointer, so the stream is declared first and outlives
  // it. Callers expect 0 when some tag was read and 1 when none was found, the reverse of
  // ReadId3v2Tag's 1 and 0.
  auto reader = MakeStreamReader(stream.get());
  *result = ReadMp3Tags(reader.get(), u"/music/file.mp3", item.get());
  return item;
}

// Lays out title at 3, artist at 33, album at 63, year at 93, comment at 97, track at 126 and
// genre at 127. Title and artist are copied at their full length, so callers must keep them to 30
// bytes or they run into the next field.
Bytes V1Block(std::string_view title, std::string_view artist, std::uint8_t track, std::uint8_t genre) {
  Bytes b(128, 0);
  std::memcpy(b.data(), "TAG", 3);
  std::memcpy(b.data() + 3, title.data(), title.size());
  std::memcpy(b.data() + 33, artist.data(), artist.size());
  std::memcpy(b.data() + 63, "Album   ", 8);  // trailing blanks go
  std::memcpy(b.data() + 93, "1987", 4);
  std::memcpy(b.data() + 97, "Note", 4);
  // Byte 125 is still zero from the fill, and that zero is what makes byte 126 a track number
  // rather than comment text.
  b[126] = track;
  b[127] = genre;
  return b;
}

// Long enough to fill a 128-byte tail by itself, and a run of one value can hold none of the marks
// "ID3", "3DI" or "TAG".
const Bytes kAudio(400, 0xFB);  // stands for MPEG frames

TEST(Id3Versions, TitleFrameOfEveryVersionIsRead) {
  // Header versions 0 and 1 are expected to be read with four-letter frames as well. The payload
  // is 6 bytes, so these two cases do not tell plain frame sizes from syncsafe ones.
  const struct {
    std::uint8_t version;
    int frameVersion;
    const char* id;
  } cases[] = {{2, 2, "TT2"}, {3, 3, "TIT2"}, {4, 4, "TIT2"}, {0, 4, "TIT2"}, {1, 4, "TIT2"}};
  for (const auto& c : cases) {
    int result = 0;
    auto item = ReadTag(Tag(c.version, TextFrame(c.frameVersion, c.id, "Title")), &result);
    EXPECT_EQ(result, 1) << int(c.version);
    EXPECT_EQ(Str(item.get(), TAG_TITLE), u"Title") << int(c.version);
  }
  int result = 0;
  // The size says 20 although 12 bytes follow. That alone does not refuse a tag, as the "tag size
  // past the bytes" case further down shows, so the 0 comes from the version.
  ReadTag(Concat({Text("ID3"), {5, 0, 0}, Syncsafe(20), TextFrame(4, "TIT2", "x")}), &result);
  EXPECT_EQ(result, 0);  // version 5 is not ID3v2
}

TEST(Id3Versions, TextInEveryEncoding) {
  // The first payload byte picks the encoding: 0 Latin-1, 1 UTF-16 with a byte order mark, 2
  // UTF-16 big-endian, 3 UTF-8. With encoding 1 and no mark the byte order is unknown, and the
  // artist is expected to stay unset rather than be guessed.
  const struct {
    const char* name;
    Bytes payload;
    std::u16string text;
  } cases[] = {
      {"latin-1", {0, 'C', 'a', 'f', 0xE9}, u"Caf\u00e9"},
      {"utf-16 bom le", {1, 0xFF, 0xFE, 'A', 0, 0x10, 0x04, 0, 0}, u"A\u0410"},
      {"utf-16 bom be", {1, 0xFE, 0xFF, 0, 'A', 0x04, 0x10}, u"A\u0410"},
      {"utf-16 no bom", {1, 'A', 0}, u"<none>"},
      {"utf-16be", {2, 0, 'A', 0x04, 0x10, 0, 0}, u"A\u0410"},
      {"utf-8", {3, 'A', 0xD0, 0x90, 0}, u"A\u0410"},
      {"first string only", {0, 'o', 'n', 'e', 0, 't', 'w', 'o'}, u"one"},
  };
  for (const auto& c : cases) {
    auto item = ReadTag(Tag(4, Frame(4, "TPE1", c.payload)));
    EXPECT_EQ(Str(item.get(), TAG_ARTIST), c.text) << c.name;
  }
}

TEST(Id3Unsync, TagLevelRestoredInVersion3) {
  // After restoration the frame is 00 'A' FF 'B' (size 4); stored with FF 00.
  const Bytes frame = Concat({Text("TIT2"), Be(4, 4), {0, 0}, {0, 'A', 0xFF, 0x00, 'B'}});
  // The tag size counts the 15 stored bytes, but the frame size counts 4 restored ones. The tag
  // must be restored before its frames are walked: four unrestored bytes would end at the 00 and
  // lose the B.
  auto item = ReadTag(Tag(3, frame, 0x80));
  EXPECT_EQ(Str(item.get(), TAG_TITLE), u"A\u00ffB");
}

TEST(Id3Unsync, FrameLevelRestoredInVersion4WithDataLength) {
  const Bytes stored = {0, 'A', 0xFF, 0x00, 'B'};
  // Format flags 0x03 say that the payload is unsynchronised and starts with a data length. The
  // frame size is 9, four length bytes plus five stored ones, while the length itself says 4, the
  // size after restoration. Those four bytes must come off first, or the leading 00 would be taken
  // for the encoding.
  const Bytes withLength = Concat({Syncsafe(4), stored});
  auto item = ReadTag(Tag(4, Concat({Frame(4, "TIT2", withLength, 0x03), TextFrame(4, "TPE1", "Next")})));
  EXPECT_EQ(Str(item.get(), TAG_TITLE), u"A\u00ffB");
  // The artist is found only if the walk steps over the 9 stored bytes and not the 4 restored
  // ones.
  EXPECT_EQ(Str(item.get(), TAG_ARTIST), u"Next");
  // The tag's own flag in version 4 means every frame.
  auto whole = ReadTag(Tag(4, Frame(4, "TIT2", stored), 0x80));
  EXPECT_EQ(Str(whole.get(), TAG_TITLE), u"A\u00ffB");
  // Without any flag the bytes stand as they are.
  auto plain = ReadTag(Tag(4, Frame(4, "TIT2", stored)));
  // The 00 left after FF ends the Latin-1 string, so the B behind it is not part of the title.
  EXPECT_EQ(Str(plain.get(), TAG_TITLE), u"A\u00ff");
}

TEST(Id3ExtendedHeader, SkippedByEachVersionsLayout) {
  // A version 3 frame can stand in the version 4 tags below because its size of 6 is the same
  // bytes in both layouts.
  const Bytes frames = TextFrame(3, "TIT2", "Title");
  // 2.3: plain size of what follows the size field.
  auto v3 = ReadTag(Tag(3, Concat({Be(6, 4), {0, 0, 0, 0, 0, 0}, frames}), 0x40));
  // The size 6 leaves out its own four bytes, so the extended header takes 10 bytes and the title
  // starts right after them.
  EXPECT_EQ(Str(v3.get(), TAG_TITLE), u"Title");
  // 2.4: syncsafe size of the whole extended header.
  auto v4 = ReadTag(Tag(4, Concat({Syncsafe(6), {1, 0}, TextFrame(4, "TIT2", "Title")}), 0x40));
  // Here 6 includes the size field: four size bytes and two more. Skipping by the 2.3 rule would
  // land four bytes into the title frame.
  EXPECT_EQ(Str(v4.get(), TAG_TITLE), u"Title");
  // Sizes beyond the tag, or too small to be a header, give nothing.
  for (const Bytes& ext : {Be(0x7FFFFFFF, 4), Syncsafe(3), Syncsafe(1000)}) {
    // Of the three sizes, the first has bytes with the top bit set, 3 is less than the size
    // field's own four bytes, and 1000 reaches past the tag. The -1 start value is neither of the
    // reader's two answers.
    int result = -1;
    ReadTag(Tag(4, Concat({ext, {1, 0}, frames}), 0x40), &result);
    EXPECT_EQ(result, 0);
  }
  int result = -1;
  // As a signed number this size is -16, which a plain upper-bound check would let through.
  ReadTag(Tag(3, Be(0xFFFFFFF0, 4), 0x40), &result);
  EXPECT_EQ(result, 0);
  // 2.2's flag means compression: the tag is not read.
  ReadTag(Tag(2, TextFrame(2, "TT2", "Title"), 0x40), &result);
  EXPECT_EQ(result, 0);
}

TEST(Id3Frames, GenreForms) {
  // A number in parentheses is looked up (17 is Rock, 8 is Jazz), as is a bare number, while "80s"
  // is kept as text although it starts with digits. 255 names no genre and leaves the tag unset. A
  // doubled "((" starts literal text, and the expected names come without the parentheses.
  const struct {
    const char* text;
    std::u16string genre;
  } cases[] = {{"(17)Eurodance", u"Rock;Eurodance"},
               {"(255)", u"<none>"},
               {"80s", u"80s"},
               {"(Rock)", u"Rock"},
               {"17", u"Rock"},
               {"(8)(17)", u"Jazz;Rock"},
               {"((Pop", u"Pop"},
               {"((Pop)((Jazz", u"Pop;Jazz"},
               {"(a)((b)", u"a;b"}};
  for (const auto& c : cases) {
    auto item = ReadTag(Tag(3, TextFrame(3, "TCON", c.text)));
    EXPECT_EQ(Str(item.get(), TAG_GENRE), c.genre) << c.text;
  }
  auto item = ReadTag(Tag(3, TextFrame(3, "TCON", "(17)Eurodance")));
  // The parts joined with ";" in TAG_GENRE are also stored one by one, in the same order, as
  // instances of the collection tag.
  EXPECT_EQ(ExtStr(item.get(), TAG_GENRE_COLLECTION, 0), u"Rock");
  EXPECT_EQ(ExtStr(item.get(), TAG_GENRE_COLLECTION, 1), u"Eurodance");
  // Version 2.4 lists several strings.
  auto multi = ReadTag(Tag(4, Frame(4, "TCON", Concat({{0}, Text("Pop"), {0}, Text("Jazz")}))));
  // A zero byte separates the strings. For TPE1 the text after the first zero is dropped, but the
  // genre frame keeps the whole list.
  EXPECT_EQ(Str(multi.get(), TAG_GENRE), u"Pop;Jazz");
}

TEST(Id3Frames, NumbersCountsDatesAndUrls) {
  // WOAR is built with Frame and not TextFrame because a URL frame has no encoding byte. TBPM
  // carries "90" in UTF-16, so the number has to be decoded as text before it is parsed.
  auto item =
      ReadTag(Tag(3, Concat({TextFrame(3, "TRCK", "7/12"), TextFrame(3, "TPOS", "2/0"), TextFrame(3, "TLEN", "61000"),
                             TextFrame(3, "TYER", "1999"), Frame(3, "WOAR", Text("http://a.example/")),
                             Frame(3, "TBPM", {1, 0xFF, 0xFE, '9', 0, '0', 0})})));
  EXPECT_EQ(Int(item.get(), TAG_TRACK_NUMBER), 7);
  EXPECT_EQ(Int(item.get(), kTrackCount), 12);
  EXPECT_EQ(Int(item.get(), 0x203FA), 2);
  // In "2/0" the total is zero, which counts as not given: the part number is stored and the total
  // stays unset.
  EXPECT_FALSE(Has(item.get(), 0x203FB));
  EXPECT_EQ(Int(item.get(), TAG_LENGTH), 61000);
  EXPECT_EQ(Int(item.get(), 0x203F5), 90);
  EXPECT_EQ(Str(item.get(), 0x10068), u"http://a.example/");
  EXPECT_TRUE(Has(item.get(), 0x407D4));
  // A later frame of the same id replaces the earlier value.
  auto twice = ReadTag(Tag(3, Concat({TextFrame(3, "TIT2", "One"), TextFrame(3, "TIT2", "Two")})));
  EXPECT_EQ(Str(twice.get(), TAG_TITLE), u"Two");
}

TEST(Id3Frames, ReplayGainTextOnlyInVersion3) {
  // The payload is an encoding byte, the description, a zero byte and the value, which runs to the
  // frame's end.
  auto frame = [](int v, std::string_view desc, std::string_view value) {
    return Frame(v, "TXXX", Concat({{0}, Text(desc), {0}, Text(value)}));
  };
  auto v3 = ReadTag(
      Tag(3, Concat({frame(3, "REPLAYGAIN_TRACK_GAIN", "-6.5 dB"), frame(3, "replaygain_track_peak", "0,98")})));
  // The unit after the number is ignored, the description matches in either letter case, and a
  // comma works as the decimal sign: "0,98" is 0.98.
  EXPECT_FLOAT_EQ(Real(v3.get(), TAG_REPLAYGAIN_TRACK_GAIN), -6.5f);
  EXPECT_FLOAT_EQ(Real(v3.get(), TAG_REPLAYGAIN_TRACK_PEAK), 0.98f);
  auto v4 = ReadTag(Tag(4, frame(4, "REPLAYGAIN_TRACK_GAIN", "-6.5 dB")));
  // The same frame in a version 4 tag sets no gain.
  EXPECT_FALSE(Has(v4.get(), TAG_REPLAYGAIN_TRACK_GAIN));
}

TEST(Id3Frames, PlainSizesInVersion4AreDetected) {
  // 200 bytes written with a plain size (00 00 00 C8): as syncsafe it would read 0x48.
  const std::string longTitle(199, 'x');
  const Bytes body = Concat({TextFrame(4, "TIT2", longTitle), TextFrame(4, "TPE1", "Artist")});
  // Both payloads exceed 127 bytes on purpose. Their sizes, 200 (C8) and 151 (97), have the top
  // bit set and so cannot be syncsafe; shorter frames would look the same either way and test
  // nothing.
  Bytes plainBody = Concat({Frame(4, "TIT2", Concat({{0}, Text(longTitle)}), 0, true),
                            Frame(4, "TPE1", Concat({{0}, Text(std::string(150, 'a'))}), 0, true)});
  auto item = ReadTag(Tag(4, plainBody, 0, 20));
  EXPECT_EQ(Str(item.get(), TAG_TITLE), std::u16string(199, u'x'));
  EXPECT_EQ(Str(item.get(), TAG_ARTIST), std::u16string(150, u'a'));
  // The counterpart: a true syncsafe 200 is 00 00 01 48, which as a plain number would be 328.
  // Detection must leave it alone, or the walk would miss the artist frame.
  auto proper = ReadTag(Tag(4, body));
  EXPECT_EQ(Str(proper.get(), TAG_ARTIST), u"Artist");
}

TEST(Id3Malformed, SizesNeverReadPastTheTag) {
  const Bytes title = TextFrame(3, "TIT2", "Title");
  // Each case holds one good title next to a size that lies or a header that breaks off. The
  // reader has to keep the title and still return 1, so a bad frame ends the walk without undoing
  // what came before it. Empty frames are different: they are stepped over, since the title comes
  // after them.
  const struct {
    const char* name;
    Bytes tag;
  } cases[] = {
      {"frame size past the tag", Tag(3, Concat({title, Text("TPE1"), Be(0x7FFFFFFF, 4), {0, 0, 0, 'A'}}))},
      {"tag size past the bytes", Concat({Text("ID3"), {3, 0, 0}, Syncsafe(0x0FFFFFFF), title})},
      {"zero-size frames", Tag(3, Concat({Frame(3, "TPE1", {}), Frame(3, "TALB", {}), title}))},
      {"frame header cut", Concat({Tag(3, title), Text("TPE")})},
      {"v2.2 size past the tag", Tag(2, Concat({TextFrame(2, "TT2", "Title"), Text("TP1"), Be(0xFFFFFF, 3), {0}}))},
      {"huge syncsafe frame size",
       Tag(4, Concat({TextFrame(4, "TIT2", "Title"), Text("TPE1"), Syncsafe(0x0FFFFFFF), {0, 0, 0}}))},
  };
  for (const auto& c : cases) {
    int result = -1;
    auto item = ReadTag(c.tag, &result);
    EXPECT_EQ(result, 1) << c.name;
    EXPECT_EQ(Str(item.get(), TAG_TITLE), u"Title") << c.name;
  }
  // A size byte with its top bit set is no header at all.
  int result = -1;
  // Size bytes are syncsafe, so 0x80 in one of them is impossible. The whole header is refused,
  // although the title behind it is well formed.
  ReadTag(Concat({Text("ID3"), {3, 0, 0}, {0, 0, 0x80, 10}, title}), &result);
  EXPECT_EQ(result, 0);
  // Padding ends the walk; frames before it stay.
  auto padded = ReadTag(Tag(3, Concat({title, Bytes(30, 0), TextFrame(3, "TPE1", "Lost")})));
  EXPECT_EQ(Str(padded.get(), TAG_TITLE), u"Title");
  // The artist lies inside the tag's declared size, yet it is not read, because the zero bytes
  // where a frame id should be stop the walk.
  EXPECT_FALSE(Has(padded.get(), TAG_ARTIST));
}

TEST(Id3Malformed, EveryPrefixAndEveryByteFlipOfATagIsSafe) {
  // The frames cover nested and variable layouts: a UTF-16 comment with its own terminators, a
  // chapter with a frame inside it, a picture, and a volume entry whose bit count sets the length
  // of its peak.
  Bytes tag = Tag(4, Concat({TextFrame(4, "TIT2", "Title"),
                             Frame(4, "COMM", Concat({{1}, Text("eng"), {0xFF, 0xFE, 0, 0}, {0xFF, 0xFE, 'c', 0}})),
                             Frame(4, "CHAP", Concat({Text("ch"), {0}, Bytes(16, 1), TextFrame(4, "TIT2", "c")})),
                             Frame(4, "APIC", Concat({{0}, Text("image/png"), {0, 3, 0}, Bytes(20, 7)})),
                             Frame(4, "RVA2", Concat({Text("id"), {0, 1, 0xFC, 0, 16, 1, 2}}))}));
  // Cuts the tag after 0, 1, 2 and so on up to its full length. No result is compared, since some
  // prefixes still hold readable frames; the test is that each call returns.
  for (std::size_t n = 0; n <= tag.size(); ++n) {
    auto item = NewItem();
    ReadId3v2Tag(tag.data(), n, -1, item.get());
  }
  for (std::size_t i = 0; i < tag.size(); ++i) {
    Bytes copy = tag;
    // Inverts all eight bits of one byte, so ids, versions, flags, sizes and terminators each go
    // wrong in turn. The tag is copied afresh every time, which keeps it to one bad byte per run.
    copy[i] ^= 0xFF;
    auto item = NewItem();
    ReadId3v2Tag(copy.data(), copy.size(), 0, item.get());
  }
}

TEST(Id3File, Version1AndVersion11) {
  std::int32_t result = -1;
  auto item = ReadFile(Concat({kAudio, V1Block("V1 Title   ", "V1 Artist", 200, 17)}), &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Str(item.get(), TAG_TITLE), u"V1 Title");
  EXPECT_EQ(Str(item.get(), TAG_ARTIST), u"V1 Artist");
  EXPECT_EQ(Str(item.get(), TAG_ALBUM), u"Album");
  EXPECT_EQ(Str(item.get(), kComment), u"Note");
  EXPECT_TRUE(Has(item.get(), kReleaseDate));
  EXPECT_EQ(Str(item.get(), TAG_GENRE), u"Rock");
  // 200 has its top bit set, so this also shows that the track byte is read as unsigned.
  EXPECT_EQ(Int(item.get(), TAG_TRACK_NUMBER), 200);

  // ID3v1.0: byte 126 is part of the comment, no track.
  Bytes v10 = V1Block("T", "A", 0, 255);
  // A nonzero byte 125 turns off the version 1.1 reading, so the 'y' at 126 must not become track
  // 121. Genre 255 means none.
  v10[125] = 'x';
  v10[126] = 'y';
  auto old = ReadFile(Concat({kAudio, v10}), &result);
  EXPECT_FALSE(Has(old.get(), TAG_TRACK_NUMBER));
  EXPECT_FALSE(Has(old.get(), TAG_GENRE));
}

// Taggers write the year as TYER or TDRC; the year views read the release date. The recording date
// stands in for a missing release date and is kept; a release date of the file's own (TDRL, ID3v1) wins.
TEST(Id3File, TheRecordingYearIsTheReleaseYearWhenNoneIsGiven) {
  // Gives -1 when the item has no such date, which lets the table below state a missing date as a
  // number.
  auto year = [](MediaItem* item, TagId tag) {
    SystemTime t{};
    return Succeeded(item->GetSystemTime(tag, &t)) ? t.year : -1;
  };
  Bytes v1 = V1Block("T", "A", 0, 255);
  // Replaces V1Block's fixed 1987, so that the release year expected from this block differs from
  // the 2001 in the TYER frame.
  std::memcpy(v1.data() + 93, "1999", 4);
  // "ID3v1 with TYER" fixes the order of steps. If 2001 were copied to the release date before the
  // ID3v1 block was read, that date would already be taken and 1999 could not win. The copy
  // therefore has to wait until both tags are in.
  const struct {
    const char* name;
    Bytes file;
    int release, recording;
  } cases[] = {
      {"TYER alone", Concat({Tag(3, TextFrame(3, "TYER", "2001")), kAudio}), 2001, 2001},
      {"TDRC alone", Concat({Tag(4, TextFrame(4, "TDRC", "2002-05-03")), kAudio}), 2002, 2002},
      {"TDRL with TDRC", Concat({Tag(4, Concat({TextFrame(4, "TDRC", "2002"), TextFrame(4, "TDRL", "2004")})), kAudio}),
       2004, 2002},
      {"ID3v1 with TYER", Concat({Tag(3, TextFrame(3, "TYER", "2001")), kAudio, v1}), 1999, 2001},
      {"no year", Concat({Tag(3, TextFrame(3, "TIT2", "T")), kAudio}), -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t result = -1;
    auto item = ReadFile(c.file, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(year(item.get(), kReleaseDate), c.release);
    EXPECT_EQ(year(item.get(), 0x407D4), c.recording);
  }
}

TEST(Id3File, Version2WinsAndVersion1FillsGaps) {
  std::int32_t result = -1;
  auto item = ReadFile(
      Concat({Tag(3, TextFrame(3, "TIT2", "V2 Title")), kAudio, V1Block("V1 Title", "V1 Artist", 3, 0)}), &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Str(item.get(), TAG_TITLE), u"V2 Title");
  EXPECT_EQ(Str(item.get(), TAG_ARTIST), u"V1 Artist");
}

TEST(Id3File, TagAtTheEndIsFoundByItsFooter) {
  const Bytes body = TextFrame(4, "TIT2", "Appended");
  // Flag 0x10 announces a footer. The size counts neither header nor footer: the frame is 19
  // bytes, so the tag takes 39 bytes at the end of the file, and its start is found by going back
  // from the footer by size plus 20.
  const Bytes header = Concat({Text("ID3"), {4, 0, 0x10}, Syncsafe(static_cast<std::uint32_t>(body.size()))});
  Bytes footer = header;
  std::memcpy(footer.data(), "3DI", 3);
  std::int32_t result = -1;
  auto item = ReadFile(Concat({kAudio, header, body, footer}), &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Str(item.get(), TAG_TITLE), u"Appended");
  // A footer claiming more than the file holds is ignored.
  Bytes lying = footer;
  const Bytes big = Syncsafe(0x0FFFFFF);
  // The size field starts at offset 6. It now claims 16777215 bytes (07 7F 7F 7F) in a file of
  // 410, so the start would lie before the file, and the reader reports that it found nothing.
  std::copy(big.begin(), big.end(), lying.begin() + 6);
  ReadFile(Concat({kAudio, lying}), &result);
  EXPECT_EQ(result, 1);
}

TEST(Id3File, NoTagReadsNothing) {
  std::int32_t result = -1;
  auto item = ReadFile(kAudio, &result);
  EXPECT_EQ(result, 1);
  std::int32_t count = -1;
  item->GetCount(&count);
  // Finding no tag must leave the item empty: the reader does not fall back to the path it was
  // given. An empty file gives the same result of 1, while a null reader is an error.
  EXPECT_EQ(count, 0);
  ReadFile({}, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ReadMp3Tags(nullptr, u"x", item.get()), E_FAIL);
}

TEST(Id3TitleArtist, LightScanPrefersVersion2) {
  ComPtr<MemoryStream> stream(
      MemoryStream::Create(Concat({Tag(3, Concat({TextFrame(3, "TIT2", "V2 Title")})), Bytes(5000, 0xFB),
                                   V1Block("V1 Title", "V1 Artist", 1, 0)})));
  auto reader = MakeStreamReader(stream.get());
  // ReadId3TitleArtist takes no path, so the reader has to be opened before the call. ReadMp3Tags
  // is handed the path itself.
  reader->open(reader.get(), u"x");
  // Filled with "-" beforehand, so a field that the scan leaves alone shows up as "-" in the
  // comparison.
  char16_t title[128] = u"-", artist[128] = u"-";
  ReadId3TitleArtist(reader.get(), title, artist);
  EXPECT_EQ(std::u16string(title), u"V2 Title");
  EXPECT_EQ(std::u16string(artist), u"V1 Artist");
}

// ---- Structured frames ------------------------------------------------------------------------------

Bytes Comm(std::string_view lang, std::string_view desc, std::string_view text) {
  // The language is three letters with no terminator, the description ends with a zero byte, and
  // the text takes the rest of the frame. A language of another length would shift the fields
  // after it.
  return Frame(3, "COMM", Concat({{0}, Text(lang), Text(desc), {0}, Text(text)}));
}

TEST(Id3Structured, CommentsShareAnInstanceByLanguageAndDescription) {
  auto same = ReadTag(Tag(3, Concat({Comm("eng", "", "first"), Comm("eng", "", "second")})));
  // Language and description together are the key: the second comment overwrites instance 0. With
  // another description it gets instance 1, as checked below.
  EXPECT_EQ(ExtStr(same.get(), 0x80014A3C, 0), u"second");
  EXPECT_EQ(ExtStr(same.get(), 0x80014A3D, 0), u"eng");
  EXPECT_FALSE(Has(same.get(), 0x80014A3C, 1));
  auto two = ReadTag(Tag(3, Concat({Comm("eng", "", "first"), Comm("eng", "short", "second")})));
  EXPECT_EQ(ExtStr(two.get(), 0x80014A3C, 0), u"first");
  EXPECT_EQ(ExtStr(two.get(), 0x80014A3C, 1), u"second");
  EXPECT_EQ(ExtStr(two.get(), 0x80014A3E, 1), u"short");
}

TEST(Id3Structured, LyricsAddAnInstanceEach) {
  const Bytes uslt = Frame(3, "USLT", Concat({{0}, Text("eng"), Text("d"), {0}, Text("la la")}));
  // The same frame twice still gives two instances, so lyrics are not matched by language and
  // description as comments are.
  auto item = ReadTag(Tag(3, Concat({uslt, uslt})));
  EXPECT_EQ(ExtStr(item.get(), 0x8001300F, 0), u"la la");
  EXPECT_EQ(ExtStr(item.get(), 0x8001300E, 1), u"d");
  EXPECT_EQ(ExtStr(item.get(), 0x8001300D, 1), u"eng");
}

TEST(Id3Structured, PopularityRating) {
  // The payload is an address with its zero byte, the rating byte and a four-byte counter. Byte 0
  // means not rated and maps to -999, not 0. The scale is not a straight line: 196 * 99 / 255
  // would be 76, but 75 is expected.
  const std::pair<std::uint8_t, std::int32_t> cases[] = {{0, -999}, {1, 1}, {64, 25}, {128, 50}, {196, 75}, {255, 99}};
  for (const auto& [byte, rating] : cases) {
    auto item = ReadTag(Tag(3, Frame(3, "POPM", Concat({Text("a@b"), {0, byte, 0, 0, 0, 1}}))));
    EXPECT_EQ(Int(item.get(), kRating), rating) << int(byte);
  }
}

TEST(Id3Structured, RelativeVolume2InstancesByFrame) {
  // After the name come channel 1, the gain, the number of peak bits and the peak. The gain is a
  // signed 16-bit count of 1/512 dB: FC 00 is -1024, which makes -2 dB. Eight peak bits take one
  // byte, 0x7F.
  const Bytes rva2 = Frame(4, "RVA2", Concat({Text("track"), {0, 1, 0xFC, 0x00, 8, 0x7F}}));
  auto item = ReadTag(Tag(4, Concat({rva2, rva2})));
  float db = 0;
  Bytes b = Ext(item.get(), 0x80032EE2, 1);
  ASSERT_EQ(b.size(), 4u);
  std::memcpy(&db, b.data(), 4);
  EXPECT_FLOAT_EQ(db, -2.0f);
  EXPECT_EQ(ExtInt(item.get(), 0x80022EE3, 1), 0x7F);
  // 65537 is 65536 + 1: the second frame's gain sits 65536 instances above the first one's, so
  // frames with the same name do not overwrite each other.
  EXPECT_TRUE(Has(item.get(), 0x80032EE2, 65537));
  EXPECT_EQ(ExtStr(item.get(), 0x80012EE1, 1), u"track");
}

TEST(Id3Structured, ChaptersKeepTheirBlockOnlyWithOtherFrames) {
  // Start time, end time and two byte offsets, big-endian as in the file; the offsets are all
  // ones, meaning not used.
  const Bytes times = Concat({Be(0, 4), Be(5000, 4), Be(0xFFFFFFFF, 4), Be(0xFFFFFFFF, 4)});
  const Bytes titleOnly = Frame(4, "CHAP", Concat({Text("ch1"), {0}, times, TextFrame(4, "TIT2", "Intro")}));
  const Bytes withArtist =
      Frame(4, "CHAP", Concat({Text("ch2"), {0}, times, TextFrame(4, "TIT2", "Two"), TextFrame(4, "TPE1", "Someone")}));
  const Bytes withPicture = Frame(
      4, "CHAP",
      Concat({Text("ch3"), {0}, times, Frame(4, "APIC", Concat({{0}, Text("image/png"), {0, 3, 0}, Bytes(20, 9)}))}));
  // Filled with 8 where the chapter's picture is filled with 9, so a mix-up of the two shows in
  // the bytes.
  const Bytes ownPicture = Frame(4, "APIC", Concat({{0}, Text("image/png"), {0, 3, 0}, Bytes(20, 8)}));
  auto item = ReadTag(Tag(4, Concat({titleOnly, withArtist, withPicture, ownPicture})));
  EXPECT_EQ(ExtStr(item.get(), 0x80012F45, 0), u"ch1");
  EXPECT_EQ(ExtStr(item.get(), 0x80012F46, 0), u"Intro");
  const Bytes stored = Ext(item.get(), 0x80052F48, 0);
  ASSERT_EQ(stored.size(), 16u);
  std::int32_t end;
  // The end time is the second of four 32-bit values. Copied straight into an integer it already
  // reads 5000, so the block is kept in the machine's byte order and not in the file's.
  std::memcpy(&end, stored.data() + 4, 4);
  EXPECT_EQ(end, 5000);
  // The first chapter embeds just a title, which has a tag of its own, so no raw block is kept.
  // The second also has an artist, so its block is stored.
  EXPECT_FALSE(Has(item.get(), 0x80052EE4, 0));
  EXPECT_TRUE(Has(item.get(), 0x80052EE4, 1));
  EXPECT_EQ(ExtInt(item.get(), 0x80022F4D, 1), 1);
  // The third chapter refers to its picture by instance number. Chapter pictures start at 10000,
  // which keeps instance 0 free for the tag's own picture even though that frame comes later.
  EXPECT_EQ(ExtInt(item.get(), 0x80022F4C, 2), 10000);
  EXPECT_EQ(Ext(item.get(), TAG_ARTWORK_DATA, 10000), Bytes(20, 9));
  EXPECT_EQ(Ext(item.get(), TAG_ARTWORK_DATA, 0), Bytes(20, 8));
}

TEST(Id3Structured, TableOfContentsChildren) {
  // After the id come the flags (3), the number of children (2) and that many zero-ended child
  // ids; embedded frames follow. No chapter frames are present, so the child ids are stored
  // whether or not they can be matched.
  const Bytes ctoc =
      Frame(4, "CTOC",
            Concat({Text("toc"), {0, 3, 2}, Text("ch1"), {0}, Text("ch2"), {0}, TextFrame(4, "TIT2", "Contents")}));
  auto item = ReadTag(Tag(4, ctoc));
  EXPECT_EQ(ExtStr(item.get(), 0x80012FA9, 0), u"toc");
  EXPECT_EQ(ExtInt(item.get(), 0x80022FAA, 0), 3);
  EXPECT_EQ(ExtInt(item.get(), 0x80022FAD, 0), 2);
  EXPECT_EQ(ExtInt(item.get(), 0x80022FAE, 0), 0);
  EXPECT_EQ(ExtStr(item.get(), 0x80012FAF, 1), u"ch2");
  EXPECT_EQ(ExtStr(item.get(), 0x80012FAB, 0), u"Contents");
  EXPECT_FALSE(Has(item.get(), 0x80052EE5, 0));
}

TEST(Id3Structured, ReplayGainFrame) {
  // Big-endian float 0.5, track gain -11.1 dB.
  auto item = ReadTag(Tag(3, Frame(3, "RGAD", {0x3F, 0x00, 0x00, 0x00, 0x2A, 0x6F, 0x00, 0x00})));
  // The gain word 2A 6F splits into 001 for the track, 010 for its source, 1 for the minus sign
  // and nine bits of value: 111 tenths, so -11.1 dB. The second word is zero and gives no gain.
  EXPECT_FLOAT_EQ(Real(item.get(), TAG_REPLAYGAIN_TRACK_PEAK), 0.5f);
  EXPECT_NEAR(Real(item.get(), TAG_REPLAYGAIN_TRACK_GAIN), -11.1f, 1e-4);
}

// ---- Dispatch ---------------------------------------------------------------------------------------

std::int32_t g_answer = 0;
// readMetadata is a plain function pointer and cannot carry the wanted result, so it comes from
// g_answer. The value stays set after a test, so a test that uses Answer has to set it first.
std::int32_t Answer(ReaderRecord*, const char16_t*, MediaItem*) { return g_answer; }

// Runs ReadFileTags with a decoder of which two fields are set and the rest are zero. Stream and
// reader live until the function ends, so they cover the call, and the item is all that leaves.
ComPtr<MemoryMediaItem> Dispatch(const Bytes& file, std::int32_t answer, const char16_t* source,
                                 HRESULT* result = nullptr) {
  auto item = NewItem();
  item->Reset(source);
  ComPtr<MemoryStream> stream(MemoryStream::Create(file));
  auto reader = MakeStreamReader(stream.get());
  g_answer = answer;
  DecModule decoder{};
  decoder.readMetadata = &Answer;
  decoder.reader = reader.get();
  const HRESULT hr = ReadFileTags(item.get(), &decoder);
  if (result) *result = hr;
  return item;
}

TEST(TagDispatch, FormatFlagsRunTheReaders) {
  const Bytes tagged = Concat({Tag(3, TextFrame(3, "TIT2", "Title")), kAudio});
  // The answer has its top bit set and is negative as a 32-bit number, just like E_FAIL, but it
  // must be taken as flags that pick readers, not as a failure.
  auto item = Dispatch(tagged, static_cast<std::int32_t>(0x8C0F1011), u"/music/a.mp3");
  EXPECT_EQ(Str(item.get(), TAG_TITLE), u"Title");
  EXPECT_FALSE(Has(item.get(), TAG_READ_FAILED));
  // The display title comes from the file name without its extension, even though the tag supplied
  // a title.
  EXPECT_EQ(Str(item.get(), TAG_DISPLAY_TITLE), u"a");
  Guid g{}, want{};
  ASSERT_EQ(item->GetGuid(TAG_COLLECTION, &g), S_OK);
  // The item stores the collection as a Guid, so the expected index is converted before comparing:
  // 1 for a local path, and 3 for the http source in the next test.
  MediaIndexToGuid(TAG_COLLECTION, 1, &want);
  EXPECT_EQ(g, want);
  ASSERT_EQ(item->GetGuid(TAG_MEDIATYPE, &g), S_OK);
  MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypeAudio, &want);
  EXPECT_EQ(g, want);

  // A plain answer runs no reader.
  auto plain = Dispatch(tagged, 0, u"/music/a.mp3");
  EXPECT_FALSE(Has(plain.get(), TAG_TITLE));
  EXPECT_FALSE(Has(plain.get(), TAG_READ_FAILED));
}

TEST(TagDispatch, NothingReadMarksTheItem) {
  HRESULT hr = E_FAIL;
  auto item = Dispatch(kAudio, E_FAIL, u"http://radio.example/a.mp3", &hr);
  // A failed read is reported through TAG_READ_FAILED on the item. The call itself still returns
  // S_OK, because it could set the item's other values.
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(Int(item.get(), TAG_READ_FAILED), 1);
  EXPECT_FALSE(Has(item.get(), TAG_DISPLAY_TITLE));
  Guid g{}, want{};
  ASSERT_EQ(item->GetGuid(TAG_COLLECTION, &g), S_OK);
  MediaIndexToGuid(TAG_COLLECTION, 3, &want);
  EXPECT_EQ(g, want);
  // The decoder read something itself: a reader that finds nothing is no failure.
  auto own = Dispatch(kAudio, static_cast<std::int32_t>(0x0C0F1020), u"/music/a.m4a");
  EXPECT_FALSE(Has(own.get(), TAG_READ_FAILED));
  // A reader that opened the file and found no tag of its kind read it: the name gives the title.
  for (const std::uint32_t flags : {0x8C0F1001u, 0x8C0F1011u, 0x8C0F1020u}) {
    auto untagged = Dispatch(kAudio, static_cast<std::int32_t>(flags), u"/music/Untagged.mp3");
    EXPECT_FALSE(Has(untagged.get(), TAG_READ_FAILED)) << std::hex << flags;
    EXPECT_EQ(Str(untagged.get(), TAG_DISPLAY_TITLE), u"Untagged") << std::hex << flags;
  }
  auto failed = Dispatch(kAudio, E_FAIL, u"/music/a.mp3");
  EXPECT_EQ(Int(failed.get(), TAG_READ_FAILED), 1);
}

TEST(TagDispatch, KeepsAnExistingDisplayTitleAndRefusesBadArguments) {
  auto item = NewItem();
  item->Reset(u"/music/file.mp3");
  item->SetString(TAG_DISPLAY_TITLE, u"Mine");
  ComPtr<MemoryStream> stream(MemoryStream::Create(kAudio));
  auto reader = MakeStreamReader(stream.get());
  DecModule decoder{};
  decoder.readMetadata = &Answer;
  decoder.reader = reader.get();
  g_answer = 0;
  EXPECT_EQ(ReadFileTags(item.get(), &decoder), S_OK);
  EXPECT_EQ(Str(item.get(), TAG_DISPLAY_TITLE), u"Mine");
  EXPECT_EQ(ReadFileTags(item.get(), nullptr), E_FAIL);
  item->Reset(u"");
  EXPECT_EQ(ReadFileTags(item.get(), &decoder), E_FAIL);
  decoder.readMetadata = nullptr;  // and a reader that cannot fill file values
  // The source is made valid again so that the E_FAIL below is due to the missing callback and not
  // to the empty source tested before.
  item->Reset(u"/music/file.mp3");
  EXPECT_EQ(ReadFileTags(item.get(), &decoder), E_FAIL);
}

// ---- Fixtures and the harness ---------------------------------------------------------------------------

std::string RunTool(const std::string& file, int* status) {
  // Standard error is merged into the output, so messages show up in failed checks. The path
  // stands in single quotes for the shell and must not contain one itself.
  const std::string command = "'" ORVANTO_BIN_DIR "/orvanto-tool' tags '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  // *status is not written here, so the caller keeps the value it passed in.
  if (!pipe) return {};
  std::string out;
  char buf[4096];
  // Reads until the pipe is at its end before closing it, so the tool can finish writing. pclose
  // then waits for it and gives its wait status, which is 0 for a normal exit with code 0.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

TEST(TagsTool, PrintsTheStoredTagsOfFixtures) {
  const std::string dir = ORVANTO_FIXTURES "/tags/";
  int status = -1;
  std::string out = RunTool(dir + "id3_ffmpeg_v24.mp3", &status);
  EXPECT_EQ(status, 0);
  // The escapes are UTF-8 bytes. A hex escape takes in whatever hex digits follow it, and here the
  // space and the "r" end it; a letter from a to f in that place would be swallowed.
  for (const char* line : {"Song title=Caf\xc3\xa9 4\n", "Artist=\xd0\x90rtist\n", "Track number=5\n",
                           "Track count=9\n", "Genre=Eurodance\n", "Album=Album 4\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;

  out = RunTool(dir + "id3_ffmpeg_v23.mp3", &status);
  EXPECT_NE(out.find("Song title=Caf\xc3\xa9 3\n"), std::string::npos) << out;
  out = RunTool(dir + "id3_v23.mp3", &status);
  EXPECT_NE(out.find("Genre=Rock\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Track count=12\n"), std::string::npos) << out;
  out = RunTool(dir + "id3_v1.mp3", &status);
  EXPECT_NE(out.find("Song title=V1 Title\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Track number=7\n"), std::string::npos) << out;

  out = RunTool(dir + "id3_none.mp3", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.find("Song title="), std::string::npos) << out;
  // A file read in full that holds no tag: its name is its title, and it is no failed read.
  EXPECT_NE(out.find("Display title=id3_none\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("0x00027595="), std::string::npos) << out;

  RunTool(dir + "missing.mp3", &status);
  // A file that cannot be opened fails the tool, unlike the untagged file above, which exits with
  // 0.
  EXPECT_NE(status, 0);
}

TEST(TagsTool, HostileFramesAndYearsAreNotTaken) {
  const std::string audio = ReadText(ORVANTO_FIXTURES "/tags/id3_none.mp3");
  // Without this check an unreadable fixture would leave bare tags with no audio after them, and
  // the checks below would no longer test real files.
  ASSERT_FALSE(audio.empty());
  TestDir dir;
  // Puts the tag in front of real audio, writing over the same file on each call. The tool must
  // exit with 0 even when the tag is malformed.
  auto tags = [&](const Bytes& tag) {
    const std::string file = dir / "t.mp3";
    WriteText(file, std::string(tag.begin(), tag.end()) + audio);
    int status = -1;
    const std::string out = RunTool(file, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  };
  // A year is 0-9999; a wider number is no date, not one cut to 16 bits.
  struct YearCase {
    const char* year;
    bool dated;
  } years[] = {{"1999", true}, {"0", true}, {"99999", false}, {"-2147483649", false}, {"-5", false}};
  // 99999 cut to 16 bits would be 34463, and -2147483649 is one below the smallest 32-bit number,
  // so the range has to be checked before narrowing. The title follows the year in the tag, which
  // shows that a bad year costs just its own value.
  for (const YearCase& c : years) {
    const std::string out = tags(Tag(3, Concat({TextFrame(3, "TYER", c.year), TextFrame(3, "TIT2", "T")})));
    EXPECT_EQ(out.find("Recording date=") != std::string::npos, c.dated) << c.year << "\n" << out;
    EXPECT_NE(out.find("Song title=T\n"), std::string::npos) << out;
  }
  // A title that claims 0x7fffffff bytes in a 30-byte tag would take in the artist frame after it: it
  // is dropped, and so is everything after it.
  const Bytes title = Concat({Text("TIT2"), Be(0x7fffffff, 4), {0, 0}, {0}, Text("liar")});
  const std::string out = tags(Tag(3, Concat({TextFrame(3, "TALB", "Album"), title, TextFrame(3, "TPE1", "Artist")})));
  EXPECT_NE(out.find("Album=Album\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("liar"), std::string::npos) << out;
  EXPECT_EQ(out.find("Artist=Artist"), std::string::npos) << out;
}

TEST(Id3Hostile, GenreFramesGiveABoundedValue) {
  // Thousands of genre references: the first ones are kept, up to the bound.
  std::string refs;
  // Even steps add Rock and odd steps Jazz, three times as many as may be kept, so the cut falls
  // well inside the list.
  for (int i = 0; i < 3 * kMaxJoinedValues; ++i) refs += i % 2 ? "(8)" : "(17)";
  auto item = ReadTag(Tag(3, TextFrame(3, "TCON", refs)));
  const std::u16string genre = Str(item.get(), TAG_GENRE);
  // n joined values have n - 1 separators. The collection is held to the same bound, so its last
  // instance is kMaxJoinedValues - 1.
  EXPECT_EQ(std::count(genre.begin(), genre.end(), u';'), kMaxJoinedValues - 1);
  EXPECT_TRUE(genre.starts_with(u"Rock;Jazz;Rock"));
  EXPECT_TRUE(Has(item.get(), TAG_GENRE_COLLECTION, kMaxJoinedValues - 1));
  EXPECT_FALSE(Has(item.get(), TAG_GENRE_COLLECTION, kMaxJoinedValues));

  // Runs of "((" without a closing parenthesis name nothing until the text that ends them.
  std::string runs;
  // That makes 40000 parentheses ahead of the name. The empty pieces between them must add neither
  // names nor separators to the result.
  for (int i = 0; i < 20000; ++i) runs += "((";
  auto open = ReadTag(Tag(3, TextFrame(3, "TCON", runs + "Rock")));
  EXPECT_EQ(Str(open.get(), TAG_GENRE), u"Rock");
}

}  // namespace
}  // namespace orv::metadata_id3_reader_test
