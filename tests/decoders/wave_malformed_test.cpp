// Headers that lie: the decoder plays what the file holds or fails with -1, never reads past its
// data nor allocates what a header claims.
#include <gtest/gtest.h>

#include "decoders/wave_harness.h"

namespace decoders_wave_malformed_test {

using namespace wavetest;

namespace {

// Builds WAVE and AU files in memory whose headers disagree with their contents, and plays them
// through the real decoder. Two parameterized suites hold most cases: one expects an exact number
// of ramp frames to come out, the other expects -1 with the output never opened. The remaining
// tests change how the source behaves, or play several files in a row and reset the collected
// output in between. Because each ramp sample equals its frame number, comparing the bytes shows
// lost, shifted and surplus data alike.
Bytes WithChunks(std::initializer_list<Bytes> chunks) {
  Bytes all;
  for (const Bytes& c : chunks) all.insert(all.end(), c.begin(), c.end());
  return Riff(all);
}

// The size field is written as given, whatever the body holds, which is how a header is made to
// lie. Padding still follows the real body length.
Bytes ChunkOf(const char* id, const Bytes& body, std::uint32_t sizeField) {
  Bytes b;
  Chunk(b, id, body, sizeField);
  return b;
}
Bytes ChunkOf(const char* id, const Bytes& body) { return ChunkOf(id, body, static_cast<std::uint32_t>(body.size())); }

// Takes 24 bytes in a file, 8 of chunk header and 16 of body, so the next chunk starts at offset
// 36.
const Bytes kFmt = ChunkOf("fmt ", Fmt(1, 1, 8000, 16));

struct Played {
  const char* name;
  Bytes file;
  std::uint32_t frames;  // of the ramp that come out
};

// GoogleTest finds this overload by argument type. Without it, a failure would print the parameter
// as raw bytes.
void PrintTo(const Played& p, std::ostream* os) { *os << p.name; }

class PlaysWhatItHolds : public WaveDecoderTest, public ::testing::WithParamInterface<Played> {};

TEST_P(PlaysWhatItHolds, AndNothingMore) {
  const Decoded d = PlayBytes(GetParam().file);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.endReason, 0);
  EXPECT_EQ(d.bytes, Ramp16(GetParam().frames));
}

Bytes AfterData() {
  Bytes info;
  PutId(info, "INFO");
  Chunk(info, "INAM", Bytes{'x', 'y', 0});
  return WithChunks({kFmt, ChunkOf("data", Ramp16(300)), ChunkOf("LIST", info)});
}

// Three bytes of body take four in the file. A walk that forgot the pad byte would read the next
// chunk header one byte too early and miss the fmt chunk.
Bytes OddChunkFirst() { return WithChunks({ChunkOf("junk", Bytes{1, 2, 3}), kFmt, ChunkOf("data", Ramp16(100))}); }

Bytes OddFmt() {
  Bytes f = Fmt(1, 1, 8000, 16);
  f.push_back(0);  // 17 bytes and a pad byte
  return WithChunks({ChunkOf("fmt ", f), ChunkOf("data", Ramp16(100))});
}

// The data sizes that are too large must be cut to the bytes present: 500 frames are 1000 bytes,
// whatever the field claims. The name of each case becomes part of the test name, so it may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Wave, PlaysWhatItHolds,
    ::testing::Values(
        Played{"DataSizeLargerThanTheFile", WithChunks({kFmt, ChunkOf("data", Ramp16(500), 0x7FFFFFF0)}), 500},
        Played{"DataSizeThatWrapsAround", WithChunks({kFmt, ChunkOf("data", Ramp16(500), 0xFFFFFFFF)}), 500},
        Played{"DataSizeZeroMeansToTheEnd", WithChunks({kFmt, ChunkOf("data", Ramp16(400), 0)}), 400},
        Played{"ChunksAfterTheDataAreNotPlayed", AfterData(), 300},
        Played{"OddChunksAreSkippedWithTheirPad", OddChunkFirst(), 100}, Played{"OddFmtChunkIsPadded", OddFmt(), 100},
        Played{"HalfASampleAtTheEndIsDropped",
               [] {
                 Bytes d = Ramp16(200);
                 // The chunk now has 401 bytes and gets a zero pad byte after it. If the pad were
                 // taken as data, 0x77 and 0x00 would make a 201st sample.
                 d.push_back(0x77);
                 return WithChunks({kFmt, ChunkOf("data", d)});
               }(),
               200}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  Bytes file;
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class FailsCleanly : public WaveDecoderTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(FailsCleanly, WithoutOpeningTheWriter) {
  const Decoded d = PlayBytes(GetParam().file);
  EXPECT_EQ(d.result, -1);
  // The refusal has to come before the writer is opened, and the source must be closed again even
  // on this path.
  EXPECT_EQ(Out().opens, 0);
  EXPECT_FALSE(source_.open);
}

Bytes Au(std::uint32_t offset, std::uint32_t size, std::uint32_t encoding, std::uint32_t rate, std::uint32_t channels,
         const Bytes& data) {
  Bytes b;
  PutId(b, ".snd");
  PutBe32(b, offset);
  PutBe32(b, size);
  PutBe32(b, encoding);
  PutBe32(b, rate);
  PutBe32(b, channels);
  // Fills the gap between the 24-byte header and the sample offset. An offset of 4096 or more is
  // only written into the header and not allocated, so 0x7FFFFFFF does not build a 2 GB file; a
  // small one such as 8 still leaves the header whole.
  b.resize(std::max<std::size_t>(b.size(), offset < 4096 ? offset : 24), 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The same values as Ramp16 with the high byte first, as AU stores them: frame 300 is 01 2C here
// and 2C 01 there. That lets decoded AU output be compared with Ramp16.
Bytes Be16Ramp(std::uint32_t frames) {
  Bytes d;
  for (std::uint32_t i = 0; i < frames; ++i) {
    d.push_back(static_cast<std::uint8_t>((i >> 8) & 0x7F));
    d.push_back(static_cast<std::uint8_t>(i & 0xFF));
  }
  return d;
}

// In the wrapping case the junk body starts at offset 44, and 44 + 0xFFFFFFFE is 42 in 32 bits, a
// position before the body itself. A walk that trusted the sum would go backwards in the file, so
// the decoder must refuse it.
INSTANTIATE_TEST_SUITE_P(
    Wave, FailsCleanly,
    ::testing::Values(
        Refused{"OnlyTheRiffId", Bytes{'R', 'I', 'F', 'F'}},
        Refused{"RiffWithoutWave", [] { Bytes b = Riff({}); b[8] = 'X'; return b; }()},
        Refused{"NeitherHeader", Bytes(64, 0x41)},
        Refused{"FmtOfAbsurdSize", WithChunks({ChunkOf("fmt ", Fmt(1, 1, 8000, 16), 0xFFFFFFF0)})},
        Refused{"FmtLargerThanTheFile", WithChunks({ChunkOf("fmt ", Fmt(1, 1, 8000, 16), 4000)})},
        Refused{"FmtCutShort", [] { Bytes b = WithChunks({kFmt}); b.resize(b.size() - 4); return b; }()},
        Refused{"ChunkSizeThatWrapsBeforeTheData",
                WithChunks({kFmt, ChunkOf("junk", Bytes(8, 0), 0xFFFFFFFE), ChunkOf("data", Ramp16(10))})},
        Refused{"DataBeforeFmt", WithChunks({ChunkOf("data", Ramp16(10)), kFmt})},
        Refused{"NoFmt", WithChunks({ChunkOf("junk", Bytes(8, 0))})},
        Refused{"NoDataChunk", WithChunks({kFmt, ChunkOf("junk", Bytes(8, 0))})},
        Refused{"UnknownFormatTag", WithChunks({ChunkOf("fmt ", Fmt(0x9999, 1, 8000, 4, 256, 4000)),
                                                ChunkOf("data", Bytes(512, 0))})},
        Refused{"TooManyChannels", WithChunks({ChunkOf("fmt ", Fmt(1, 60000, 8000, 16)), ChunkOf("data", Bytes(64, 0))})},
        Refused{"PcmOfNoWidth", WithChunks({ChunkOf("fmt ", Fmt(1, 2, 8000, 0, 4, 32000)), ChunkOf("data", Bytes(64, 0))})},
        Refused{"AuUnsupportedEncoding", Au(24, 8, 27, 8000, 1, Bytes(8, 0))},
        Refused{"AuOffsetInsideTheHeader", Au(8, 8, 3, 8000, 1, Bytes(8, 0))},
        Refused{"AuOffsetPastTheEnd", Au(0x7FFFFFFF, 8, 3, 8000, 1, Bytes(8, 0))},
        Refused{"AuHeaderCutShort", [] { Bytes b = Au(24, 8, 3, 8000, 1, {}); b.resize(20); return b; }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveDecoderTest, CompressedFormatWhoseExtraSizeLiesReadsOnlyWhatTheChunkHolds) {
  // IMA ADPCM claiming 65535 extra bytes in a 20-byte chunk: the codec sees only the two it has.
  Bytes f = Fmt(0x11, 1, 8000, 4, 256, 4055);
  Put16(f, 0xFFFF);
  // Samples in each block: a 256-byte mono block has a 4-byte header holding the first sample, and
  // 252 bytes with two samples each, so 1 + 504 = 505.
  Put16(f, 505);
  Bytes data(1024, 0);
  for (int block = 0; block < 4; ++block) data[block * 256 + 2] = 0;  // step index 0
  const Decoded d = PlayBytes(WithChunks({ChunkOf("fmt ", f), ChunkOf("data", data)}));
  ASSERT_EQ(d.result, 0);
  // 1024 bytes are four whole blocks, and every sample comes out as 16 bits: 4040 bytes.
  EXPECT_EQ(d.bytes.size(), 4u * 505 * 2);
}

TEST_F(WaveDecoderTest, AuWithUnknownSizePlaysToTheEndAndLargerSizesStopThere) {
  // 0xFFFFFFFF is the AU mark for an unknown size. The offset of 28 also leaves four bytes after
  // the header that must not be played.
  Decoded d = PlayBytes(Au(28, 0xFFFFFFFF, 3, 8000, 1, Be16Ramp(700)), u"/mem/a.au");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bytes, Ramp16(700));

  // The collected output carries over between plays in one test, so it is cleared before each new
  // one.
  ResetCollector();
  // The header claims 256 MB, but only 600 bytes follow.
  d = PlayBytes(Au(24, 0x10000000, 3, 8000, 1, Be16Ramp(300)), u"/mem/b.au");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bytes, Ramp16(300));

  // Signed 8-bit AU samples become WAVE's unsigned ones: -128..127 comes out as (b - 128) * 255.
  Bytes s8;
  for (int i = 0; i < 256; ++i) s8.push_back(static_cast<std::uint8_t>(i));
  ResetCollector();
  d = PlayBytes(Au(24, 256, 2, 8000, 1, s8), u"/mem/c.au");
  ASSERT_EQ(d.result, 0);
  const auto s = d.pcm;
  ASSERT_EQ(s.size(), 256u);
  // Index i is also the stored byte, so the cast gives its signed value: 0x80 gives -32640 and
  // 0xFF gives -255.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(s[i], static_cast<std::int8_t>(i) * 255) << i;
}

// The chunks before the samples are passed however the reader answers a seek: 0 (a file), the new
// position (HTTP), or not at all (a stream that cannot seek: what lies between is read instead).
TEST_F(WaveDecoderTest, ChunksBeforeTheSamplesArePassedHoweverTheReaderSeeks) {
  Bytes info;
  PutId(info, "INFO");
  Chunk(info, "ISFT", Bytes{'L', 'a', 'v', 'f', 0});
  // The junk chunk and the text inside LIST have odd lengths, so pad bytes must be passed
  // correctly on every seek path as well.
  const Bytes wave =
      WithChunks({ChunkOf("junk", Bytes{1, 2, 3}), kFmt, ChunkOf("LIST", info), ChunkOf("data", Ramp16(300))});
  // The samples start at 40, which leaves 16 bytes after the header to pass over. This gives the
  // AU path a skip to make too.
  const Bytes au = Au(40, 600, 3, 8000, 1, Be16Ramp(300));
  using Answer = MemorySource::SeekAnswer;
  for (const Answer answer : {Answer::Zero, Answer::Position, Answer::Refused}) {
    source_.seekAnswer = answer;
    for (const auto& [name, file] : {std::pair{u"/mem/a.wav", wave}, std::pair{u"/mem/a.au", au}}) {
      ResetCollector();
      const Decoded d = PlayBytes(file, name);
      ASSERT_EQ(d.result, 0) << static_cast<int>(answer);
      EXPECT_EQ(d.bytes, Ramp16(300)) << static_cast<int>(answer);
    }
  }
}

TEST_F(WaveDecoderTest, UnknownSourceLengthPlaysUntilTheReaderRunsDry) {
  // With no source length and a data size of 0, neither the reader nor the header tells where the
  // samples end. Only a read that returns no more data can finish the play.
  source_.lengthKnown = false;
  const Decoded d = PlayBytes(WithChunks({kFmt, ChunkOf("data", Ramp16(250), 0)}));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bytes, Ramp16(250));
}

}  // namespace

}  // namespace decoders_wave_malformed_test
