// The MP4 container reader over hand-made files: the box walk, its refusals, the sample table and
// sample reads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "decoders/aac/mp4_reader.h"
#include "mp4_builder.h"
#include "support/decoder_harness.h"

namespace decoders_aac_mp4_reader_test {

namespace {

using namespace mp4test;
using orv::aac::FourCc;
using orv::aac::Mp4Stream;

// Hand-made MP4 files go from the box builder into an in-memory source, and the reader under test
// opens and walks them. The tests then question the walked stream about its tracks, tags, sample
// offsets and times, or check the reason it gives for a refusal. Walk replaces the source, the
// reader record and the stream together, so a test can call it repeatedly and stream() shows the
// latest file. Until Walk has run, stream() is null. Good files are mostly the default Build({})
// with one part changed, so a failure points at that part.
class Mp4ReaderTest : public ::testing::Test {
 protected:
  // Opens and walks `file`; the walk's result.
  int Walk(const Bytes& file, bool seekable = true) {
    // A fresh source drops the file and the seekable flag of the previous Walk, which matters to
    // tests that walk many files in a loop.
    source_ = dectest::MemorySource{};
    source_.files[u"/mem/a.m4a"] = file;
    source_.seekable = seekable;
    reader_ = dectest::MakeReader(&source_);
    reader_.open(&reader_, u"/mem/a.m4a");
    // The stream keeps the address of reader_, so both are members: they must stay in place after
    // Walk returns, because the tests go on to read samples.
    stream_ = std::make_unique<Mp4Stream>(&reader_, nullptr, 0);
    // A failed open gives a non-zero result of its own, so callers comparing with 0 see a refusal
    // and no walk starts on an unopened stream.
    if (orv::aac::Mp4Open(stream_.get()) != 0) return -2;
    return orv::aac::Mp4WalkAtoms(stream_.get());
  }
  Mp4Stream* stream() { return stream_.get(); }

  // Members are destroyed in reverse order: the stream goes first, then the reader it points to,
  // then the source. Keep the declarations in this order.
  dectest::MemorySource source_;
  orv::ReaderRecord reader_{};
  std::unique_ptr<Mp4Stream> stream_;
};

TEST_F(Mp4ReaderTest, WalksAnAudioFile) {
  ASSERT_EQ(Walk(Build({})), 0) << stream()->error;
  EXPECT_EQ(orv::aac::Mp4GetDuration(stream()), 2000u);
  ASSERT_EQ(orv::aac::Mp4GetTrackCount(stream()), 1u);
  orv::aac::Mp4TrackInfo t;
  ASSERT_EQ(orv::aac::Mp4GetTrack(stream(), 0, &t), 0);
  EXPECT_EQ(t.sampleEntryType, FourCc("mp4a"));
  EXPECT_EQ(t.handlerType, FourCc("mdir"));  // the metadata's handler box writes the current track
  EXPECT_EQ(t.sampleRate, 32000u);
  EXPECT_EQ(t.channelConfig, 2);
  EXPECT_EQ(t.timeScale, 32000u);
  EXPECT_EQ(t.averageBitRate, 64000u);
  // The length is asserted before the next line copies two bytes out of t.config.
  ASSERT_EQ(t.configLength, 2u);
  EXPECT_EQ(Bytes(t.config, t.config + 2), Asc());
  orv::aac::Mp4Tags tags;
  ASSERT_EQ(orv::aac::Mp4GetTags(stream(), &tags), 0);
  EXPECT_STREQ(tags.title, "Title");
  EXPECT_STREQ(tags.artist, "Artist");
  EXPECT_EQ(tags.trackNumber, 3);
  EXPECT_EQ(tags.trackTotal, 12);
  // With one track, index 1 is the first out of range and must be refused.
  EXPECT_EQ(orv::aac::Mp4GetTrack(stream(), 1, &t), -1);
}

TEST_F(Mp4ReaderTest, SampleTableFollowsChunksAndTimes) {
  ASSERT_EQ(Walk(Build({})), 0) << stream()->error;
  // The default file ends with its mdat payload, so its length less the payload size is the file
  // position of the first sample.
  const std::uint64_t base = Build({}).size() - kSampleBytes;  // the mdat payload
  ASSERT_EQ(orv::aac::Mp4GetSampleCount(stream()), 6u);
  // Chunk 1 holds four samples, chunk 2 (the last run) two.
  const std::uint64_t expected[] = {base, base + 10, base + 21, base + 33, base + 46, base + 60};
  // Sizes run from 10 to 15, so the offsets are running sums: the fifth sample, first of chunk 2,
  // lies at 10 + 11 + 12 + 13 = 46. Durations are equal, which puts sample 5 at 5 * 1024 = 5120
  // ticks.
  for (std::uint32_t i = 0; i < 6; ++i) {
    const auto* e = orv::aac::Mp4GetSample(stream(), i);
    EXPECT_EQ(e->offset, expected[i]) << i;
    EXPECT_EQ(e->size, 10 + i);
    EXPECT_EQ(e->time, 1024u * i);
  }
}

TEST_F(Mp4ReaderTest, ConstantSampleSizeGivesOffsetsInsideEachChunk) {
  Parts p;
  // All samples are 0x200 bytes. Chunk 1 takes 500 * 512 = 256000 bytes from 0x1000 and ends at
  // 0x3F800, far below chunk 2 at 0x100000. The gap shows whether offsets restart from the chunk
  // table or merely run on.
  p.stsz = StszConstant(0x200, 1000);
  p.stts = Stts({{1000, 1024}});
  p.stsc = Stsc({{1, 500}});
  p.stco = Stco({0x1000, 0x100000});
  Bytes file = Build(p);
  // The last sample ends at 1048576 + 256000 = 1304576, exactly the new length. Without the
  // padding the table would describe more data than the file has, a case the reader refuses.
  file.resize(0x100000 + 500 * 0x200, 0);  // the file holds the samples the table claims
  ASSERT_EQ(Walk(file), 0) << stream()->error;
  ASSERT_EQ(orv::aac::Mp4GetSampleCount(stream()), 1000u);
  EXPECT_EQ(orv::aac::Mp4GetSample(stream(), 0)->offset, 0x1000u);
  EXPECT_EQ(orv::aac::Mp4GetSample(stream(), 1)->offset, 0x1200u);
  EXPECT_EQ(orv::aac::Mp4GetSample(stream(), 499)->offset, 0x1000u + 499 * 0x200);
  EXPECT_EQ(orv::aac::Mp4GetSample(stream(), 500)->offset, 0x100000u);
  EXPECT_EQ(orv::aac::Mp4GetSample(stream(), 999)->time, 999u * 1024);
}

// Forms a muxer may write that the walk reads as well as the plain ones.
TEST_F(Mp4ReaderTest, AcceptsLargeSizesOpenEndedMediaAndWideOffsets) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
  };
  const Case cases[] = {
      {"moov with a 64-bit size",
       [] {
         Parts p;
         p.largeMoov = true;
         return Build(p);
       }},
      {"co64 chunk offsets",
       [] {
         Parts p;
         p.wideOffsets = true;
         return Build(p);
       }},
      {"mdhd of version 1",
       [] {
         Parts p;
         p.mdhd = Mdhd(32000, 1);
         return Build(p);
       }},
      {"mvhd of version 1",
       [] {
         Parts p;
         p.mvhd = Mvhd(1000, 2000, 1);
         return Build(p);
       }},
      {"moov after mdat",
       [] {
         Parts p;
         p.mdatFirst = true;
         return Build(p);
       }},
      {"mdat of size 0 (to the end of the file)",
       [] {
         Bytes f = Build({});
         // Eight bytes of header, a 32-bit size and the type, stand before the payload, so this is
         // the index of the size field.
         const std::size_t mdat = f.size() - kSampleBytes - 8;
         f[mdat] = f[mdat + 1] = f[mdat + 2] = f[mdat + 3] = 0;
         return f;
       }},
      {"user data closed by a zero word",
       [] {
         Parts p;
         // The four zero bytes after meta are too few for an 8-byte box header, yet the walk must
         // end there without an error.
         p.udta = Box("udta", Cat({Box("meta", Full(0, 0, Box("ilst", TextItem(Meta("nam"), "T")))), Bytes(4, 0)}));
         return Build(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Walk(c.make()), 0) << stream()->error;
    orv::aac::Mp4TrackInfo t;
    ASSERT_EQ(orv::aac::Mp4GetTrack(stream(), 0, &t), 0);
    EXPECT_EQ(t.timeScale, 32000u);
    ASSERT_EQ(orv::aac::Mp4GetSampleCount(stream()), 6u);
    std::uint8_t buffer[64];
    std::uint32_t size = sizeof buffer;
    // Time 4096 is 4 * 1024, the start of the fifth sample. That sample opens chunk 2, so reading
    // it also proves the second chunk offset, in whichever width or file order it was written.
    std::uint64_t time = 4096;
    ASSERT_EQ(orv::aac::Mp4ReadSample(stream(), buffer, &size, &time), 0);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(buffer[0], 10 + 11 + 12 + 13);  // the fifth sample's first byte
  }
}

// Every malformed file is refused with a reason, without reading or allocating past what it holds.
TEST_F(Mp4ReaderTest, RefusesMalformedFiles) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    // A part of the expected error text. Checking it makes sure a file is refused for its own
    // defect and not for some other one.
    const char* reason;
  };
  const Case cases[] = {
      {"no accepted brand",
       [] {
         Parts p;
         p.ftyp = Box("ftyp", Bytes{'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' ', 'M', '4', 'V', ' '});
         return Build(p);
       },
       "brand"},
      {"stsz count past its box",
       [] {
         Parts p;
         p.stsz = StszSizes({10, 11, 12, 13, 14, 15});
         // The count fills bytes 16 to 19: 8 bytes of box header, 4 of version and flags and 4 of
         // constant size come before it.
         p.stsz[19] = 0xFF;  // count 0x000000FF... with six entries present
         return Build(p);
       },
       "sample-size count"},
      {"stsz constant size with a huge count",
       [] {
         Parts p;
         // A constant size needs no entries, so the box length cannot contradict the count. The
         // file size has to.
         p.stsz = StszConstant(1, 0xFFFFFFFF);
         return Build(p);
       },
       "larger than the file"},
      {"stsc count past its box",
       [] {
         Parts p;
         // Byte 15 is the low byte of the count, giving 127 runs of 12 bytes in a box that holds
         // far fewer.
         p.stsc[15] = 0x7F;
         return Build(p);
       },
       "sample-to-chunk count"},
      {"stts count past its box",
       [] {
         Parts p;
         // This is the high byte of the count. At 8 bytes an entry, 0x40000000 entries need 2^33
         // bytes, which a 32-bit product would wrap to a small number that seems to fit.
         p.stts[12] = 0x40;
         return Build(p);
       },
       "time-to-sample count"},
      {"stco count past its box",
       [] {
         Parts p;
         p.stco = Stco({100, 200});
         p.stco[12] = 0x10;
         return Build(p);
       },
       "chunk offset count"},
      {"second stsz",
       [] {
         Parts p;
         p.stsz = Cat({p.stsz, p.stsz});
         return Build(p);
       },
       "second sample-size"},
      {"box smaller than its header",
       [] {
         Parts p;
         // The last argument overrides the size field: 4 is less than the 8 bytes of the header
         // itself, and stepping by it would land inside the box.
         p.udta = Cat({Box("free", {}, 4), p.udta});
         return Build(p);
       },
       "smaller than its header"},
      {"child past its parent",
       [] {
         Parts p;
         p.udta = Box("udta", Box("meta", Full(0, 0, {}), 400));
         return Build(p);
       },
       "past its parent"},
      {"64-bit size below its header",
       [] {
         Parts p;
         Bytes b;
         // A size field of 1 says that a 64-bit size follows the type. The header is then 16 bytes
         // long, so a size of 8 is too small.
         PutBe32(b, 1);
         Text(b, "free");
         PutBe64(b, 8);
         p.udta = b;
         return Build(p);
       },
       "smaller than its header"},
      {"file cut inside the movie box",
       [] {
         Bytes f = Build({});
         f.resize(200);
         return f;
       },
       "past the end of the file"},
      {"17 tracks",
       [] {
         Parts p;
         // Sixteen empty tracks beside the audio one make 17, one past the limit.
         for (int i = 0; i < 16; ++i) p.extraTraks = Cat({p.extraTraks, Box("trak", {})});
         return Build(p);
       },
       "16 tracks"},
      {"MP3 in the decoder configuration",
       [] {
         Parts p;
         p.stsd = Stsd(Mp4aEntry(Esds(Asc(), 0x6B)));
         return Build(p);
       },
       "not MPEG-4 audio"},
      {"SBR object type",
       [] {
         Parts p;
         p.stsd = Stsd(Mp4aEntry(Esds(Asc(5))));
         return Build(p);
       },
       "not AAC"},
      {"no channel configuration",
       [] {
         Parts p;
         // Object type 2 is AAC LC and rate index 5 is 32000 Hz, both fine. The channel
         // configuration of 0 is what gets the file refused.
         p.stsd = Stsd(Mp4aEntry(Esds(Asc(2, 5, 0))));
         return Build(p);
       },
       "channel"},
      {"mdhd cut short",
       [] {
         Parts p;
         // A version 1 header has two 8-byte dates, a 4-byte time scale and an 8-byte duration, 28
         // bytes before the language. Here 8 follow the flags.
         p.mdhd = Box("mdhd", Full(1, 0, Bytes(8, 0)));
         return Build(p);
       },
       "media header"},
      {"sample table without offsets",
       [] {
         Parts p;
         p.stco = Stco({});
         return Build(p);
       },
       "incomplete"},
      {"stts ends before the last sample",
       [] {
         Parts p;
         p.stts = Stts({{5, 1024}});
         return Build(p);
       },
       "time-to-sample"},
      {"stsc ends before the last sample",
       [] {
         Parts p;
         // Two samples in each of the two chunks place four, leaving the last two of six without
         // an offset.
         p.stsc = Stsc({{1, 2}});
         return Build(p);
       },
       "sample-to-chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(Walk(c.make()), 0);
    EXPECT_NE(stream()->error.find(c.reason), std::string::npos) << stream()->error;
    // A refusal must leave no half-read track visible, and a later sample read must fail instead
    // of using partial tables.
    EXPECT_EQ(orv::aac::Mp4GetTrackCount(stream()), 0u);
    std::uint32_t size = 16;
    std::uint8_t buffer[16];
    EXPECT_EQ(orv::aac::Mp4ReadSample(stream(), buffer, &size, nullptr), -1);
  }
}

// Every prefix of a good file that cuts its movie box is refused without a fault (the sanitizers watch
// the reads).
TEST_F(Mp4ReaderTest, EveryTruncationEndsCleanly) {
  const Bytes file = Build({});
  // The bound is where the mdat header starts, which is the end of the movie box in the default
  // file. Longer prefixes would contain the whole movie.
  for (std::size_t n = 0; n < file.size() - kSampleBytes - 8; ++n) {
    Walk(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    // A very short prefix may fail before the stream has any state, so that is tested first and
    // the track count is asked for only when there is some.
    ASSERT_FALSE(stream()->state && orv::aac::Mp4GetTrackCount(stream()) != 0) << n;
  }
}

TEST_F(Mp4ReaderTest, MovieAfterMediaNeedsASeekableSource) {
  Parts p;
  p.mdatFirst = true;
  EXPECT_EQ(Walk(Build(p), true), 0) << stream()->error;
  // Once the movie box has been read, the samples lie behind the read position, so a source that
  // cannot go back is refused. The same bytes pass on the line above.
  EXPECT_NE(Walk(Build(p), false), 0);
}

TEST_F(Mp4ReaderTest, NonAudioTracksKeepTheirTablesToThemselves) {
  Parts p;
  // A video track's own size table would be a second one if it were read.
  const Bytes video = Trak("vide", Stsd(Box("avc1", Bytes(78, 0))), Cat({Stts({{2, 1}}), StszSizes({5, 5})}));
  p.extraTraks = video;
  ASSERT_EQ(Walk(Build(p)), 0) << stream()->error;
  ASSERT_EQ(orv::aac::Mp4GetTrackCount(stream()), 2u);
  // Six, not the two of the video table: the second track is counted but its sizes are left out.
  EXPECT_EQ(orv::aac::Mp4GetSampleCount(stream()), 6u);
  // ... and a text track after the audio one leaves the user data after it unread.
  p.extraTraks = Trak("text", Stsd(Box("tx3g", Bytes(8, 0))), {});
  ASSERT_EQ(Walk(Build(p)), 0) << stream()->error;
  orv::aac::Mp4Tags tags;
  ASSERT_EQ(orv::aac::Mp4GetTags(stream(), &tags), 0);
  // The tag query still succeeds, and the title is an empty string, not a null pointer.
  EXPECT_STREQ(tags.title, "");
}

TEST_F(Mp4ReaderTest, ReadSampleByTimeAndInOrder) {
  ASSERT_EQ(Walk(Build({})), 0) << stream()->error;
  std::uint8_t buffer[64];
  // Size and time work both ways: the room and the wanted time go in, the sample's length and
  // start time come out. The tuple lets one comparison check all three.
  auto read = [&](std::uint64_t time, std::uint32_t room = 64) {
    std::uint32_t size = room;
    std::uint64_t t = time;
    const int r = orv::aac::Mp4ReadSample(stream(), buffer, &size, &t);
    return std::tuple<int, std::uint32_t, std::uint64_t>(r, size, t);
  };
  EXPECT_EQ(read(orv::aac::kMp4NoTime), std::make_tuple(0, 10u, 0ull));
  EXPECT_EQ(read(orv::aac::kMp4NoTime), std::make_tuple(0, 11u, 1024ull));
  // 3077 / 1024 is 3 in whole numbers, so the answer is sample 3 of 13 bytes, with its start 3072
  // and not the time asked for.
  EXPECT_EQ(read(3 * 1024 + 5), std::make_tuple(0, 13u, 3072ull));            // the sample that holds the time
  EXPECT_EQ(read(0), std::make_tuple(0, 10u, 0ull));                          // rewinds
  EXPECT_EQ(read(orv::aac::kMp4NoTime, 5), std::make_tuple(0, 0u, 1024ull));  // does not fit: stays current
  EXPECT_EQ(read(orv::aac::kMp4NoTime), std::make_tuple(0, 11u, 1024ull));
  // Six samples of 1024 ticks cover times 0 to 6143, so 6144 is the first one outside.
  EXPECT_EQ(std::get<0>(read(6 * 1024)), -1);  // past the end
  EXPECT_EQ(std::get<0>(read(5 * 1024)), 0);
  // The read before it took the last sample, so there is no next one in order.
  EXPECT_EQ(std::get<0>(read(orv::aac::kMp4NoTime)), -1);
  EXPECT_EQ(orv::aac::Mp4Close(stream()), 0);
  EXPECT_EQ(orv::aac::Mp4Close(stream()), -1);
}

}  // namespace

}  // namespace decoders_aac_mp4_reader_test
