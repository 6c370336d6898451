// The MPEG audio stream analysis: frame headers, the sync search, leading tags, Xing/Info and LAME
// headers, lengths and bit rates, and streams that cannot seek or do not know their length.
#include <gtest/gtest.h>

#include <memory>

#include "decoders/mp3/mp3_decoder.h"
#include "decoders/mp3/mp3_info.h"
#include "metadata/media_item.h"
#include "metadata/tag_helpers.h"
#include "mp3_support.h"
#include "support/memory_reader.h"

namespace decoders_mp3_info_test {

namespace {

using namespace mp3test;
using orv::Mp3FrameHeader;
using orv::Mp3Info;

struct HeaderCase {
  std::uint32_t header;
  bool valid;
  std::uint32_t layer, rate, kbps, length, channels, lsf;
};

TEST(Mp3FrameHeader, DecodesTheFieldsAndFrameLength) {
  const HeaderCase cases[] = {
      {0xFFFB9000, true, 3, 44100, 128, 417, 2, 0}, {0xFFFB9200, true, 3, 44100, 128, 418, 2, 0},  // padding
      {0xFFFB90C0, true, 3, 44100, 128, 417, 1, 0},                                                // single channel
      {0xFFF39000, true, 3, 22050, 80, 261, 2, 1},                                                 // MPEG-2
      {0xFFE31800, true, 3, 8000, 8, 72, 2, 1},                                                    // MPEG-2.5
      {0xFFFF1000, true, 1, 44100, 32, 32, 2, 0},                                                  // layer I
      {0xFFFDA400, true, 2, 48000, 192, 576, 2, 0},                                                // layer II
      {0xFFFB0000, true, 3, 44100, 0, 0, 2, 0},  // free format passes, with no length
      {0xFFEB9000, false, 0, 0, 0, 0, 0, 0},     // reserved version
      {0xFFF99000, false, 0, 0, 0, 0, 0, 0},     // reserved layer
      {0xFFFBF000, false, 0, 0, 0, 0, 0, 0},     // bit-rate index 15
      {0xFFFB9C00, false, 0, 0, 0, 0, 0, 0},     // sample-rate index 3
      {0xFFFB9002, false, 0, 0, 0, 0, 0, 0},     // emphasis 2
      {0xFF7B9000, false, 0, 0, 0, 0, 0, 0},     // broken sync
  };
  for (const HeaderCase& c : cases) {
    Bytes b;
    PutBe32(b, c.header);
    Mp3FrameHeader h;
    EXPECT_EQ(orv::IsValidMp3Header(b.data()), c.valid) << std::hex << c.header;
    ASSERT_EQ(orv::ParseMp3FrameHeader(b.data(), &h), c.valid) << std::hex << c.header;
    if (!c.valid) continue;
    EXPECT_EQ(h.layer, c.layer) << std::hex << c.header;
    EXPECT_EQ(h.SampleRate(), c.rate) << std::hex << c.header;
    EXPECT_EQ(h.Kbps(), c.kbps) << std::hex << c.header;
    EXPECT_EQ(h.frameLength, c.length) << std::hex << c.header;
    EXPECT_EQ(h.channels, c.channels) << std::hex << c.header;
    EXPECT_EQ(h.lsf, c.lsf) << std::hex << c.header;
  }
}

// Runs the analysis over `bytes` as a file or as a stream of unknown length that cannot seek.
struct Analysis {
  explicit Analysis(Bytes bytes, bool live = false, orv::Mp3TagCallback callback = nullptr) : reader(std::move(bytes)) {
    if (live) {
      reader.MakeLive();
      reader.LimitReads(1500);
    }
    reader.get()->open(reader.get(), u"x");
    info.SetTagCallback(callback);
    info.Attach(std::make_unique<orv::ReaderStream>(reader.get()));
    ok = info.Analyze();
  }
  MemoryReader reader;
  Mp3Info info;
  bool ok = false;
};

TEST(Mp3Analysis, FindsTheFirstFrameBehindJunk) {
  // A lone valid header whose follower is no header must not be taken.
  Bytes decoy = {0x00, 0xFF, 0xE0, 0x12, 0xFF};
  PutBe32(decoy, kCbr128);
  decoy.resize(decoy.size() + 600, 0x11);
  for (std::size_t junk : {std::size_t{0}, std::size_t{1}, std::size_t{8000}, std::size_t{8189}, std::size_t{8190},
                           std::size_t{8191}, std::size_t{20000}}) {
    Bytes bytes(junk, 0x00);
    if (junk >= decoy.size()) std::copy(decoy.begin(), decoy.end(), bytes.begin());
    Append(bytes, Frames(kCbr128, 30));
    for (bool live : {false, true}) {
      Analysis a(bytes, live);
      ASSERT_TRUE(a.ok) << junk << (live ? " live" : "");
      EXPECT_EQ(a.info.dataStart, static_cast<std::int64_t>(junk)) << junk << (live ? " live" : "");
      EXPECT_EQ(a.info.channels, 2u);
      EXPECT_EQ(a.info.sampleRate, 44100u);
      EXPECT_EQ(a.info.samplesPerFrame, 1152u);
      // The unread window bytes the decoder feeds first begin at the first frame.
      const std::uint8_t* unread = nullptr;
      std::size_t count = 0;
      a.info.Stream()->Buffered(&unread, &count);
      ASSERT_GE(count, 4u);
      EXPECT_EQ(std::memcmp(unread, bytes.data() + junk, 4), 0) << junk;
    }
  }
}

TEST(Mp3Analysis, ConstantRateLengthAndBitrateFromTheHeaders) {
  Bytes bytes = Frames(kCbr128, 100);
  Analysis a(bytes);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.info.vbr, 0u);
  EXPECT_FALSE(a.info.xingFound);
  EXPECT_EQ(a.info.dataLength, 41700);
  EXPECT_EQ(a.info.lengthMs, 100 * 1152 * 1000 / 44100);
  // 128 kbit/s reports 128000 bits per second, which the display shows as 128.
  EXPECT_EQ(a.info.GetBitrate(), 128000u);
  EXPECT_EQ(a.info.GetLameInfo(), nullptr);

  // Headers that change their bit rate mark the stream variable.
  Bytes mixed;
  for (int i = 0; i < 60; ++i) Append(mixed, Frame(i % 2 ? kCbr64 : kCbr128));
  Analysis v(mixed);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.info.vbr, 1u);
  EXPECT_GT(v.info.lengthMs, 0);
}

TEST(Mp3Analysis, SkipsLeadingTagsAndCountsATrailingOne) {
  Bytes bytes = Id3v2(20);
  Append(bytes, Id3v2(10, true, 4));
  Append(bytes, Frames(kCbr128, 20));
  Bytes v1 = {'T', 'A', 'G'};
  v1.resize(128, 0x20);
  Append(bytes, v1);

  Analysis file(bytes);
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.info.dataStart, 60);
  EXPECT_EQ(file.info.dataLength, 20 * 417);

  // On a stream, each tag goes to the callback whole; the trailing tag cannot be seen.
  static std::vector<std::size_t> sizes;
  sizes.clear();
  Analysis live(bytes, true, [](Mp3Info*, const std::uint8_t* data, std::size_t size) {
    EXPECT_EQ(std::memcmp(data, "ID3", 3), 0);
    sizes.push_back(size);
  });
  ASSERT_TRUE(live.ok);
  EXPECT_EQ(live.info.dataStart, 60);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{30, 30}));

  // A tag that claims more than 2 MB is not read on a stream: the search starts at that tag.
  Bytes liar = Id3v2(0);
  liar[6] = liar[7] = liar[8] = liar[9] = 0x7F;
  liar.resize(40, 0x20);
  Append(liar, Frames(kCbr128, 20));
  sizes.clear();
  Analysis big(liar, true, [](Mp3Info*, const std::uint8_t*, std::size_t size) { sizes.push_back(size); });
  ASSERT_TRUE(big.ok);
  EXPECT_EQ(big.info.dataStart, 40);
  EXPECT_TRUE(sizes.empty());
}

TEST(Mp3Analysis, XingAndInfoHeaders) {
  XingFields x;
  x.frames = 10000;
  Bytes xing = XingFrame(x);
  Append(xing, Frames(kCbr128, 20));
  Analysis a(xing);
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.info.xingFound);
  EXPECT_EQ(a.info.vbr, 1u);
  EXPECT_EQ(a.info.lengthMs, 261224);
  EXPECT_TRUE(a.info.xing.hasToc);
  EXPECT_EQ(a.info.xing.quality, 57);

  // "Info": constant rate, the length from the data length and the frame length.
  x.tag = "Info";
  x.frames = 20;
  Bytes info = XingFrame(x);
  Append(info, Frames(kCbr128, 20));
  Analysis b(info);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.info.vbr, 0u);
  EXPECT_EQ(b.info.lengthMs, 21 * 1152 * 1000 / 44100);
  EXPECT_EQ(b.info.GetBitrate(), 128000u);

  // Variable rate under one second: a bit rate from the exact length, no division by zero.
  x.tag = "Xing";
  x.frames = 10;
  Bytes shortVbr = XingFrame(x);
  Append(shortVbr, Frames(kCbr128, 10));
  Analysis c(shortVbr);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.info.lengthMs, 261);
  EXPECT_GT(c.info.GetBitrate(), 0u);
}

TEST(Mp3Analysis, HeaderFieldsThatRunPastTheFrameAreNotRead) {
  // MPEG-2.5 single channel at 8 kbit/s: a 72-byte frame too short for the seek table it announces.
  XingFields x;
  x.frames = 500;
  Bytes bytes = XingFrame(x, 0xFFE318C0);
  ASSERT_EQ(bytes.size(), 72u);
  Append(bytes, Frames(0xFFE318C0, 30));
  Analysis a(bytes);
  ASSERT_TRUE(a.ok);
  EXPECT_FALSE(a.info.xingFound);
  EXPECT_FALSE(a.info.xing.hasToc);

  // A file cut inside its first frame has no confirmed frame.
  Bytes cut = XingFrame(XingFields{});
  cut.resize(100);
  EXPECT_FALSE(Analysis(cut).ok);
  EXPECT_FALSE(Analysis(Bytes{}).ok);
  EXPECT_FALSE(Analysis(Bytes(30000, 0xFF)).ok);
  // Free-format frames have no length to confirm them by.
  Bytes freeFormat;
  for (int i = 0; i < 20; ++i) {
    PutBe32(freeFormat, 0xFFFB0000);
    freeFormat.resize(freeFormat.size() + 400, 0x55);
  }
  EXPECT_FALSE(Analysis(freeFormat).ok);
}

TEST(Mp3Analysis, LameReplayGainAndReferenceAdjustment) {
  XingFields x;
  x.frames = 100;
  x.lameVersion = "3.97 ";
  x.peak = 0x00400000;   // 0.5
  x.radioGain = 0x2E43;  // radio, set by the user, -6.7 dB
  Bytes bytes = XingFrame(x);
  Append(bytes, Frames(kCbr128, 10));
  Analysis a(bytes);
  ASSERT_TRUE(a.ok);
  const orv::Mp3LameInfo* lame = a.info.GetLameInfo();
  ASSERT_NE(lame, nullptr);
  EXPECT_FLOAT_EQ(lame->referenceAdjustment, 6.0f);

  orv::MemoryMediaItem* item = orv::MemoryMediaItem::Create();
  orv::Mp3SetStreamTags(a.info, item);
  float value = 0;
  ASSERT_EQ(item->GetReal(orv::TAG_REPLAYGAIN_REFERENCE_VOLUME, &value), orv::S_OK);
  EXPECT_FLOAT_EQ(value, 89.0f);
  ASSERT_EQ(item->GetReal(orv::TAG_REPLAYGAIN_TRACK_PEAK, &value), orv::S_OK);
  EXPECT_FLOAT_EQ(value, 0.5f);
  ASSERT_EQ(item->GetReal(orv::TAG_REPLAYGAIN_TRACK_GAIN, &value), orv::S_OK);
  EXPECT_NEAR(value, -6.7f, 1e-4);
  std::int32_t n = 0;
  EXPECT_EQ(item->GetInt(orv::TAG_IS_VBR, &n), orv::S_OK);
  EXPECT_EQ(n, 1);
  item->GetInt(orv::TAG_LENGTH, &n);
  EXPECT_EQ(n, 2612);
  item->GetInt(orv::TAG_SAMPLE_RATE, &n);
  EXPECT_EQ(n, 44100);
  item->Release();

  // Older encoders keep the reference level; all-zero gain bytes mean no LAME part at all.
  x.lameVersion = "3.90.";
  Bytes old = XingFrame(x);
  Append(old, Frames(kCbr128, 10));
  Analysis b(old);
  ASSERT_NE(b.info.GetLameInfo(), nullptr);
  EXPECT_FLOAT_EQ(b.info.GetLameInfo()->referenceAdjustment, 0.0f);
  x.peak = x.radioGain = 0;
  Bytes none = XingFrame(x);
  Append(none, Frames(kCbr128, 10));
  EXPECT_EQ(Analysis(none).info.GetLameInfo(), nullptr);
}

TEST(Mp3Analysis, StreamOfUnknownLength) {
  Bytes bytes = Id3v2(50);
  Append(bytes, Bytes(300, 0x00));
  // 320 kbit/s: sampling the frame headers must still find its way back to the first frame.
  Append(bytes, Frames(kCbr320, 120));
  static int calls = 0;
  calls = 0;
  Analysis a(bytes, true, [](Mp3Info* info, const std::uint8_t*, std::size_t) {
    ++calls;
    info->SetTagCallback(nullptr);
  });
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(a.info.dataStart, 360);
  EXPECT_EQ(a.info.dataLength, 0);
  EXPECT_EQ(a.info.lengthMs, 0);
  EXPECT_EQ(a.info.GetBitrate(), 320000u);
  const std::uint8_t* unread = nullptr;
  std::size_t count = 0;
  a.info.Stream()->Buffered(&unread, &count);
  ASSERT_GE(count, 4u);
  EXPECT_EQ(std::memcmp(unread, bytes.data() + 360, 4), 0);
}

TEST(Mp3Seek, OffsetFromTheTableOrInProportion) {
  std::uint8_t table[100];
  for (int i = 0; i < 100; ++i) table[i] = static_cast<std::uint8_t>(i * 256 / 100);
  table[50] = 100;
  table[51] = 140;
  struct Case {
    std::int64_t target;
    const std::uint8_t* table;
    std::int64_t offset;
  } cases[] = {
      {5000, table, 100000 * 100 / 256},                                                  // table[50]
      {5050, table, 100000 * 100 / 256 + (100000 * 140 / 256 - 100000 * 100 / 256) / 2},  // halfway to table[51]
      {9950, table, 99500},                                                               // past 99 %: linear
      {5000, nullptr, 50000},
      {0, table, 0},
      {20000, nullptr, 100000},  // past the end
  };
  for (const Case& c : cases) EXPECT_EQ(orv::Mp3SeekOffset(100000, 10000, c.target, c.table), c.offset) << c.target;
}

}  // namespace

}  // namespace decoders_mp3_info_test
