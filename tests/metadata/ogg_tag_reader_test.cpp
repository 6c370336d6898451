/*
 * Checks ReadOggTags against Ogg Vorbis streams built byte by byte in memory, plus one tagged
 * fixture. Packet builders make the three Vorbis headers, Page laces packets into an Ogg page, and
 * Stream strings pages into a whole file. ReadOgg runs the reader over those bytes and hands back
 * the result code with the item it filled, which the tests then query by tag id and instance.
 * Damage is made by patching or cutting built bytes at fixed offsets, so a change to a builder's
 * layout moves those offsets too.
 */
#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "metadata/tag_helpers.h"
#include "metadata/tag_readers.h"
#include "platform/text/format.h"
#include "support/env_guard.h"
#include "support/memory_reader.h"
#include "support/test_dir.h"
#include "tag_test_support.h"
#include "test_paths.h"

namespace orv::metadata_ogg_tag_reader_test {
namespace {

using namespace tagtest;

// The upper half of an id goes with the accessor the tests use: 0x1 ids are read with Str, 0x2 ids
// with Int and 0x3 ids with Real. The two unhandled ids are read per instance, the name as text
// and the data as bytes.
constexpr TagId kTitle = 0x10007, kArtist = 0x10005, kAlbum = 0x10006, TAG_ALBUM_ARTIST = 0x10008, kGenre = 0x1000B,
                kTrack = 0x203E9, kDisc = 0x203FA, kTrackGain = 0x32712, kAlbumGain = 0x32713, kTrackPeak = 0x32714,
                kLength = 0x203EC, kBitRate = 0x203ED, kChannels = 0x203F1, kSampleRate = 0x203F0,
                kBitsPerSample = 0x203F2, kIsVbr = 0x203F3, kUnhandledName = 0x80014A39, kUnhandledData = 0x80054A3B;

// Writes the low byte first, as Ogg and Vorbis numbers are stored: Le(44100, 4) gives 44 AC 00 00.
// Keep n at 8 or below, since a shift by 64 or more is undefined.
Bytes Le(std::uint64_t v, int n) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

// One page holding `body` laced as the given packet lengths (a length of 255 multiples continues).
Bytes Page(std::uint8_t flags, std::uint64_t granule, std::uint32_t serial, std::uint32_t sequence,
           const std::vector<Bytes>& packets, bool lastContinues = false) {
  Bytes lacing, body;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    std::size_t n = packets[i].size();
    // A packet ends at its first lacing value below 255, so 600 bytes give 255, 255, 90. A length
    // of exactly 510 gives 255, 255, 0, and that zero is what ends the packet.
    while (n >= 255) {
      lacing.push_back(255);
      n -= 255;
    }
    // Leaving out the last short value keeps the packet open for the next page. The open part must
    // then be a multiple of 255 bytes long, or the body would hold bytes that no lacing value
    // counts.
    if (!(lastContinues && i + 1 == packets.size())) lacing.push_back(static_cast<std::uint8_t>(n));
    body.insert(body.end(), packets[i].begin(), packets[i].end());
  }
  // The segment count is a single byte, so the packets of one page may need 255 lacing values at
  // most. The checksum field stays zero, and the tests still expect these pages to be read.
  return Concat({Text("OggS"),
                 {0, flags},
                 Le(granule, 8),
                 Le(serial, 4),
                 Le(sequence, 4),
                 Le(0, 4),
                 {static_cast<std::uint8_t>(lacing.size())},
                 lacing,
                 body});
}

// With its framing byte the packet is 30 bytes long, so the page that carries it alone takes 27 +
// 1 + 30 = 58 bytes. The channel count can be set to 0 to make a header the reader must refuse.
Bytes Ident(std::uint32_t rate = 44100, std::uint8_t channels = 2) {
  return Concat({{1}, Text("vorbis"), Le(0, 4), {channels}, Le(rate, 4), Le(0, 4), Le(96000, 4), Le(0, 4), {0xB8, 1}});
}
// With the default vendor the fields lie at fixed offsets that the damage tests patch: vendor
// length at 7, vendor text at 11, comment count at 15, first comment length at 19 and its text at
// 23. The closing 1 is the framing byte.
Bytes CommentPacket(const std::vector<std::string>& comments, std::string_view vendor = "test") {
  Bytes p = Concat({{3}, Text("vorbis"), Le(vendor.size(), 4), Text(vendor), Le(comments.size(), 4)});
  for (const std::string& c : comments) p = Concat({p, Le(c.size(), 4), Text(c)});
  p.push_back(1);
  return p;
}
// Behind the type and signature there are only zeros, so a read that succeeds with this packet
// cannot depend on decoding the setup data.
Bytes SetupPacket() { return Concat({{5}, Text("vorbis"), Bytes(20, 0)}); }

// A whole stream: headers, then audio pages up to `lastGranule`.
Bytes Stream(const Bytes& comment, std::uint32_t serial = 7, std::uint64_t lastGranule = 44100 * 3,
             std::uint32_t rate = 44100) {
  // Flag 2 marks the first page of a stream and flag 4 the last, and one serial ties the four
  // pages together. With the defaults the granules are 66150 and 132300 at 44100 Hz, so the length
  // is 1500 ms up to the third page and 3000 ms up to the fourth.
  return Concat({Page(2, 0, serial, 0, {Ident(rate)}), Page(0, 0, serial, 1, {comment, SetupPacket()}),
                 Page(0, lastGranule / 2, serial, 2, {Bytes(400, 0x11)}),
                 Page(4, lastGranule, serial, 3, {Bytes(400, 0x22)})});
}

std::unique_ptr<ReadResult> ReadOgg(const Bytes& file) { return ReadWith(&ReadOggTags, file, u"/music/a.ogg"); }

TEST(OggTagReader, ReadsTheFixture) {
  const Bytes file = ReadFixtureBytes(ORVANTO_FIXTURES "/tags/tagged.ogg");
  // Ends the test at once on an empty fixture instead of reporting every tag below as wrong.
  ASSERT_FALSE(file.empty());
  auto r = ReadOgg(file);
  EXPECT_EQ(r->hr, S_OK);
  EXPECT_EQ(Str(r->item, kTitle), u"Ogg Title");
  EXPECT_EQ(Str(r->item, kArtist), u"First;Second");
  EXPECT_EQ(Str(r->item, kAlbum), u"Ogg Album");
  EXPECT_EQ(Int(r->item, kTrack), 3);  // "3/12": the count is not read
  EXPECT_EQ(Str(r->item, kGenre), u"Rock");
  EXPECT_NEAR(Real(r->item, kTrackGain), -6.48f, 1e-4);
  EXPECT_EQ(Int(r->item, kChannels), 2);
  EXPECT_EQ(Int(r->item, kSampleRate), 44100);
  EXPECT_EQ(Int(r->item, kBitsPerSample), 16);
  EXPECT_EQ(Int(r->item, kIsVbr), 1);
  EXPECT_NEAR(Int(r->item, kLength), 100, 2);
  EXPECT_GT(Int(r->item, kBitRate), 0);
}

// Several comment keys feed one tag here, in mixed case and in an order unlike the expected one,
// so the results show which key or value prevails.
TEST(OggTagReader, KeyTableJoinsFirstValuesAndLaterKeysOverride) {
  auto r = ReadOgg(Stream(CommentPacket({
      "TITLE=t",
      "Album=a",
      "ALBUMARTIST=x",
      "album artist=y",
      "orchestra=o",
      "DISCNUMBER=2/3",
      "DISCNUMBER=9",
      "RG_RADIO=1.5",
      "REPLAYGAIN_TRACK_GAIN=-2.25 dB",
      "mediajukebox:peak level=0.75",
      "RG_AUDIOPHILE=3",
      "GENRE=Other",
      "GENRE=Jazz",
  })));
  EXPECT_EQ(r->hr, S_OK);
  EXPECT_EQ(Str(r->item, kTitle), u"t");
  EXPECT_EQ(Str(r->item, kAlbum), u"a");
  // The file gives x, y, o, but the joined text is o;x;y: the order comes from the reader's keys,
  // not from the position of the comments.
  EXPECT_EQ(Str(r->item, TAG_ALBUM_ARTIST), u"o;x;y");
  // For a repeated number the first comment counts, so 9 is ignored, and "2/3" is read up to the
  // slash.
  EXPECT_EQ(Int(r->item, kDisc), 2);
  // RG_RADIO and REPLAYGAIN_TRACK_GAIN both set the track gain; the result is -2.25 and not 1.5,
  // and the " dB" ending does not disturb the number.
  EXPECT_NEAR(Real(r->item, kTrackGain), -2.25f, 1e-5);
  EXPECT_NEAR(Real(r->item, kTrackPeak), 0.75f, 1e-5);
  EXPECT_NEAR(Real(r->item, kAlbumGain), 3.0f, 1e-5);
  // "Other" gives way to a real genre in the joined text, while the collection keeps both values
  // in file order.
  EXPECT_EQ(Str(r->item, kGenre), u"Jazz");
  EXPECT_EQ(ExtStr(r->item, TAG_GENRE_COLLECTION, 0), u"Other");
  EXPECT_EQ(ExtStr(r->item, TAG_GENRE_COLLECTION, 1), u"Jazz");
  EXPECT_EQ(Int(r->item, kLength), 3000);
  EXPECT_EQ(Int(r->item, kSampleRate), 44100);
}

TEST(OggTagReader, OldStyleCoverArtAndUnhandledComments) {
  const Bytes file = Stream(CommentPacket(
      {"COVERARTMIME=image/png", "COVERART=iVBORw0KGgo=", "COVERART=AAEC", "MOOD=calm", "noequals", "ARTIST=a"}));
  {
    // The same bytes are read under both settings. Each guard has a block of its own, so the first
    // is destroyed before the second is made.
    UnhandledTags on(1);
    auto r = ReadOgg(file);
    EXPECT_EQ(ExtStr(r->item, TAG_ARTWORK_MIMETYPE, 0), u"image/png");
    // The old comments carry no picture type, so it is derived as 3 plus the instance: the first
    // cover gets 3, the second 4.
    EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_TYPE, 0), 3);
    EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_TYPE, 1), 4);
    EXPECT_EQ(Ext(r->item, TAG_ARTWORK_DATA, 0), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    EXPECT_EQ(Ext(r->item, TAG_ARTWORK_DATA, 1), (Bytes{0, 1, 2}));
    EXPECT_EQ(ExtStr(r->item, kUnhandledName, 0), u"MOOD");
    // Unhandled data is the comment's text with a zero byte added, so "calm" is stored as five
    // bytes.
    EXPECT_EQ(Ext(r->item, kUnhandledData, 0), (Bytes{'c', 'a', 'l', 'm', 0}));
    // A comment without "=": no name, the whole comment as data, at an instance of its own.
    EXPECT_FALSE(Has(r->item, kUnhandledName, 1));
    EXPECT_EQ(Ext(r->item, kUnhandledData, 1), Concat({Text("noequals"), {0}}));
    EXPECT_FALSE(Has(r->item, kUnhandledData, 2));  // the mapped ARTIST is not unhandled
  }
  {
    UnhandledTags off(0);
    auto r = ReadOgg(file);
    EXPECT_FALSE(Has(r->item, kUnhandledName, 0));
    EXPECT_FALSE(Has(r->item, kUnhandledData, 0));
  }
}

// Encodes test pictures for comment values. The bytes 0, 1, 2 form 0x000102, whose four 6-bit
// groups 0, 0, 4, 2 give "AAEC". Empty input gives an empty string.
std::string Base64(const Bytes& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes missing from the last group count as zero, which keeps the index inside the vector;
    // the two lines with '=' below then mark how many were missing.
    const std::uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Picture blocks store numbers high byte first, unlike the comment packet around them, which uses
// Le.
Bytes BeBytes(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// A picture block as FLAC and taggers write it into METADATA_BLOCK_PICTURE.
Bytes PictureBlock(std::uint32_t type, std::string_view mime, const Bytes& picture) {
  // The description length 5 is written by hand and must match "front". After it come width,
  // height, colour depth and colour count, then the picture length and its bytes.
  return Concat({BeBytes(type), BeBytes(static_cast<std::uint32_t>(mime.size())), Text(mime), BeBytes(5),
                 Text("front"), BeBytes(1), BeBytes(1), BeBytes(24), BeBytes(0),
                 BeBytes(static_cast<std::uint32_t>(picture.size())), picture});
}

// The standard form of cover art: type, MIME type and picture at one instance, beside the old form; a
// damaged block or a link stores nothing, and no block is kept as an unhandled comment.
TEST(OggTagReader, PictureBlocksAreCovers) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const Bytes block = PictureBlock(3, "image/png", png);
  // Three of the eight picture bytes are gone, but the length field still says 8.
  Bytes truncated(block.begin(), block.end() - 3);
  Bytes overlong = block;
  // Bytes 4 to 7 hold the MIME length, so this turns 9 into 200 in a block of 54 bytes.
  overlong[7] = 200;  // a MIME type longer than the block
  UnhandledTags on(1);
  auto r = ReadOgg(Stream(CommentPacket({
      "METADATA_BLOCK_PICTURE=" + Base64(truncated),
      "metadata_block_picture=" + Base64(overlong),
      "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(3, "-->", Text("http://a/cover.png"))),
      "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(4, "image/jpeg", {0xFF, 0xD8, 0xFF})),
      "COVERART=AAEC",
      "METADATA_BLOCK_PICTURE=" + Base64(block),
  })));
  EXPECT_EQ(r->hr, S_OK);
  // The two damaged blocks and the "-->" link come first in the file but use up no instance, so
  // the JPEG lands at 0, the COVERART at 1 and the intact PNG at 2.
  EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_TYPE, 0), 4);
  EXPECT_EQ(ExtStr(r->item, TAG_ARTWORK_MIMETYPE, 0), u"image/jpeg");
  EXPECT_EQ(Ext(r->item, TAG_ARTWORK_DATA, 0), (Bytes{0xFF, 0xD8, 0xFF}));
  EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_TYPE, 1), 4);  // the old form: 3 + its instance
  EXPECT_EQ(Ext(r->item, TAG_ARTWORK_DATA, 1), (Bytes{0, 1, 2}));
  EXPECT_EQ(ExtInt(r->item, TAG_ARTWORK_TYPE, 2), 3);
  EXPECT_EQ(ExtStr(r->item, TAG_ARTWORK_MIMETYPE, 2), u"image/png");
  EXPECT_EQ(Ext(r->item, TAG_ARTWORK_DATA, 2), png);
  EXPECT_FALSE(Has(r->item, TAG_ARTWORK_TYPE, 3));
  EXPECT_FALSE(Has(r->item, kUnhandledName, 0));
  EXPECT_FALSE(Has(r->item, kUnhandledData, 0));
}

TEST(OggTagReader, CommentPacketAcrossPagesAndChainedStreams) {
  // A comment packet of 600 bytes split over two pages.
  const Bytes comment = CommentPacket({"TITLE=" + std::string(560, 'x')});
  // The packet is 590 bytes long. Cutting at 510, twice 255, lets the first page end on a full
  // lacing value, and 80 bytes are left for the next page.
  const Bytes first(comment.begin(), comment.begin() + 510), rest(comment.begin() + 510, comment.end());
  // Flag 1 on the third page says that it starts with the rest of a packet, and the setup header
  // follows on that same page.
  const Bytes link1 = Concat({Page(2, 0, 1, 0, {Ident()}), Page(0, 0, 1, 1, {first}, true),
                              Page(1, 0, 1, 2, {rest, SetupPacket()}), Page(4, 44100, 1, 3, {Bytes(100, 0)})});
  // The second link has its own serial and sample rate: 44100 samples at 22050 Hz last 2000 ms.
  // Using the first link's rate for it would give 1000.
  const Bytes link2 = Stream(CommentPacket({"TITLE=second link"}), 2, 22050 * 2, 22050);
  auto r = ReadOgg(Concat({link1, link2}));
  EXPECT_EQ(r->hr, S_OK);
  // The second link adds to the length but not to the tags, so its title is neither joined nor
  // taken instead.
  EXPECT_EQ(Str(r->item, kTitle), std::u16string(560, u'x'));
  EXPECT_EQ(Int(r->item, kLength), 1000 + 2000);  // every link counts
}

TEST(OggTagReader, DamagedStreamsAreFailures) {
  Bytes countTooLarge = CommentPacket({"TITLE=t"});
  countTooLarge[7 + 4 + 4] = 0xFF;  // the comment count's low byte
  countTooLarge[7 + 4 + 4 + 3] = 0x7F;
  Bytes vendorTooLong = CommentPacket({"TITLE=t"});
  // Offset 10 is the high byte of the vendor length, which turns 4 into 0x7F000004.
  vendorTooLong[7 + 3] = 0x7F;
  Bytes commentTooLong = CommentPacket({"TITLE=t", "ARTIST=a"});
  // Offset 33 is the high byte of the second comment's length: 19 for the first length, 4 to skip
  // it, 7 for "TITLE=t", then 3. The title before it stays intact.
  commentTooLong[7 + 4 + 4 + 4 + 4 + 7 + 3] = 0x40;
  Bytes segmentsPastEnd = Stream(CommentPacket({"TITLE=t"}));
  // The last page is 27 + 2 + 400 = 429 bytes long, so 129 remain: its header and lacing are
  // whole, but its body is cut.
  segmentsPastEnd.resize(segmentsPastEnd.size() - 300);
  Bytes headersCut = Stream(CommentPacket({"TITLE=t"}));
  // The first page ends at byte 58, which leaves two bytes of the second.
  headersCut.resize(60);
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"comment count past the packet", Stream(countTooLarge)},
      {"vendor length past the packet", Stream(vendorTooLong)},
      {"comment length past the packet", Stream(commentTooLong)},
      {"headers cut by the end", headersCut},
      {"comment header missing",
       Concat({Page(2, 0, 7, 0, {Ident()}), Page(0, 0, 7, 1, {SetupPacket(), SetupPacket()})})},
      {"no channels",
       Concat({Page(2, 0, 7, 0, {Ident(44100, 0)}), Page(0, 0, 7, 1, {CommentPacket({"TITLE=t"}), SetupPacket()})})},
      {"first page not a stream start",
       Concat({Page(0, 0, 7, 0, {Ident()}), Page(0, 0, 7, 1, {CommentPacket({"TITLE=t"}), SetupPacket()})})},
      {"not vorbis", Concat({Page(2, 0, 7, 0, {Concat({Text("OpusHead"), Bytes(11, 1)})}),
                             Page(0, 0, 7, 1, {CommentPacket({"TITLE=t"}), SetupPacket()})})},
      {"not ogg", Bytes(500, 'O')},
      {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    auto r = ReadOgg(c.file);
    EXPECT_EQ(r->hr, E_FAIL) << c.name;
    // A refused file must leave no title behind. In the case with the overlong second comment a
    // valid title comes first, so nothing may be stored until the whole packet has been checked.
    EXPECT_FALSE(Has(r->item, kTitle)) << c.name;
  }
  // A comment header without values is a file without tags, read as such.
  for (const Bytes& comment : {CommentPacket({}), CommentPacket({"ENCODER=x"})}) {
    auto r = ReadOgg(Stream(comment));
    EXPECT_EQ(r->hr, S_OK);
    EXPECT_EQ(Int(r->item, kIsVbr), 1);
    EXPECT_EQ(Int(r->item, kLength), 3000);
  }
  // Audio pages cut by the end: the tags are read, the length from the last whole page.
  auto r = ReadOgg(segmentsPastEnd);
  EXPECT_EQ(r->hr, S_OK);
  EXPECT_EQ(Str(r->item, kTitle), u"t");
  // The cut page's granule is not used; 66150 from the page before it gives 1500 ms.
  EXPECT_EQ(Int(r->item, kLength), 1500);
}

TEST(OggTagReader, ReaderStates) {
  MemoryMediaItem* item = CreateMemoryMediaItem();
  MemoryReader unseekable(Stream(CommentPacket({"TITLE=t"})), false);
  // A source that cannot seek is answered with success but never opened, so a caller cannot tell
  // from S_OK alone that tags were read.
  EXPECT_EQ(ReadOggTags(unseekable.get(), u"/a.ogg", item), S_OK);
  EXPECT_EQ(unseekable.opens(), 0);
  MemoryReader failing(Stream(CommentPacket({"TITLE=t"})));
  failing.FailOpen(true);
  EXPECT_EQ(ReadOggTags(failing.get(), u"/a.ogg", item), E_FAIL);
  EXPECT_EQ(ReadOggTags(nullptr, u"/a.ogg", item), E_FAIL);
  MemoryReader ok(Stream(CommentPacket({"TITLE=t"})));
  EXPECT_EQ(ReadOggTags(ok.get(), u"", item), E_FAIL);
  EXPECT_EQ(ReadOggTags(ok.get(), u"/a.ogg", nullptr), E_FAIL);
  // All calls so far shared this item, so this covers the unseekable success as well as the four
  // failures.
  EXPECT_FALSE(Has(item, kTitle));
  // The same reader was just passed to two refused calls, which must leave it usable.
  EXPECT_EQ(ReadOggTags(ok.get(), u"/a.ogg", item), S_OK);
  // The reader is opened with the quick flag, and its flags must be back at 0 once the call
  // returns.
  EXPECT_EQ(ok.openFlags(), READER_OPEN_QUICK);
  EXPECT_EQ(ok.get()->openFlags, 0u);
  item->Release();
}

// The guard is needed for the MOOD comments, which are stored only while unhandled tags are kept.
// Both lists run 100 entries past their bound, and the surplus is dropped without failing the
// read.
TEST(OggTagReader, RepeatedCommentsKeepABoundedNumberOfValues) {
  UnhandledTags on(1);
  std::vector<std::string> comments;
  std::u16string expected;
  for (int i = 0; i < kMaxJoinedValues + 100; ++i) {
    comments.push_back("TITLE=t" + std::to_string(i));
    // Only the first kMaxJoinedValues titles are expected, so the values kept are the earliest
    // ones.
    if (i < kMaxJoinedValues) expected += (i ? u";t" : u"t") + plat::text::Format(u"%d", i);
  }
  for (int i = 0; i < kMaxTagInstances + 100; ++i) comments.push_back("MOOD" + std::to_string(i) + "=x");
  auto r = ReadOgg(Stream(CommentPacket(comments)));
  EXPECT_EQ(r->hr, S_OK);
  EXPECT_EQ(Str(r->item, kTitle), expected);
  EXPECT_EQ(ExtStr(r->item, kUnhandledName, kMaxTagInstances - 1),
            u"MOOD" + plat::text::Format(u"%d", kMaxTagInstances - 1));
  EXPECT_FALSE(Has(r->item, kUnhandledName, kMaxTagInstances));
}

}  // namespace
}  // namespace orv::metadata_ogg_tag_reader_test
