// Playback through the WAVE decoder's record: decoded samples against the fixtures' known signal,
// format choice, seeking, end of stream and stop.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "decoders/wave_harness.h"

namespace decoders_wave_play_test {

using namespace wavetest;

namespace {

// Plays WAVE and AU data through the decoder's module record and checks what reaches a collecting
// writer. Tests that need only the finished output use PlayFixture or PlayBytes and examine the
// returned Decoded. Those that act in mid-stream set Out().blocked before module_->play, so the
// playing thread is held at the writer while the test seeks, pauses or stops. Source, reader,
// writer and collector belong to the shared fixture, and tests change their fields or callbacks
// before play to set up a situation.
struct Case {
  const char* file;
  int channels;
  int rate;                 // of the output
  std::uint32_t frames;     // of the signal (at least this many come out)
  double tolerance;         // per sample, in 16-bit steps; 0 = compare RMS error instead
  double rmsTolerance;      // of the error, relative to the signal's RMS
  bool energyOnly = false;  // compare the RMS of the output with the signal's instead
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a failing case
// instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class FixturePlay : public WaveDecoderTest, public ::testing::WithParamInterface<Case> {};

// Recomputes the signal with Expected for each frame and channel, and sums the squares of error,
// output and signal in one pass. The case's fields then decide which of these measures is judged.
TEST_P(FixturePlay, DecodesTheKnownSignal) {
  const Case& c = GetParam();
  const Decoded d = PlayFixture(c.file);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.endReason, 0);
  EXPECT_EQ(d.channels, c.channels);
  EXPECT_EQ(d.rate, c.rate);
  ASSERT_EQ(d.bits, 16);
  const std::vector<std::int16_t> s = d.pcm;
  const std::uint32_t frames = static_cast<std::uint32_t>(s.size() / c.channels);
  // Must stop the test here: the loop below indexes up to c.frames * c.channels samples.
  ASSERT_GE(frames, c.frames);
  // Lossless formats give exactly the signal; block codecs may pad their last block.
  if (c.tolerance > 0) {
    EXPECT_EQ(frames, c.frames);
  }
  double errorSquares = 0, signalSquares = 0, outputSquares = 0;
  int bad = 0;
  for (std::uint32_t i = 0; i < c.frames; ++i) {
    for (int ch = 0; ch < c.channels; ++ch) {
      const double want = Expected(ch, i, static_cast<std::uint32_t>(c.rate));
      const double got = s[i * c.channels + ch];
      errorSquares += (got - want) * (got - want);
      outputSquares += got * got;
      signalSquares += want * want;
      // The count rises only for samples out of tolerance, because && stops earlier otherwise. At
      // most five are reported, so a wholly wrong decode doesn't flood the log.
      if (c.tolerance > 0 && std::abs(got - want) > c.tolerance && bad++ < 5) {
        ADD_FAILURE() << "frame " << i << " channel " << ch << ": " << got << " != " << want;
      }
    }
  }
  const double count = static_cast<double>(c.frames) * c.channels;
  const double rmsSignal = std::sqrt(signalSquares / count);
  // Compares loudness alone: an output at half to one and a half times the signal's RMS passes,
  // whatever its phase or shape.
  if (c.energyOnly) {
    const double ratio = std::sqrt(outputSquares / count) / rmsSignal;
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 1.5);
  } else if (c.rmsTolerance > 0) {
    EXPECT_LT(std::sqrt(errorSquares / count), c.rmsTolerance * rmsSignal) << "signal RMS " << rmsSignal;
  }
}

// Each row needs a tolerance, an rmsTolerance or energyOnly; with none of them only format and
// minimum length would be checked. The 260 for 8-bit PCM is just over one 8-bit step, which is 256
// in 16-bit units.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixturePlay,
    ::testing::Values(Case{"pcm_u8_mono.wav", 1, 8000, 800, 260, 0}, Case{"pcm_s16_stereo.wav", 2, 11025, 1103, 1, 0},
                      Case{"pcm_s24_stereo.wav", 2, 8000, 800, 2, 0}, Case{"pcm_s32_stereo.wav", 2, 8000, 800, 2, 0},
                      Case{"pcm_f32_stereo.wav", 2, 8000, 800, 2, 0}, Case{"mulaw.wav", 1, 8000, 800, 600, 0},
                      Case{"alaw.wav", 1, 8000, 800, 600, 0}, Case{"pcm_s16_stereo.au", 2, 8000, 800, 1, 0},
                      Case{"mulaw.au", 1, 8000, 800, 600, 0}, Case{"ima_adpcm.wav", 1, 8000, 1600, 0, 0.08},
                      Case{"ms_adpcm.wav", 2, 8000, 1600, 0, 0.05},
                      // A speech codec keeps the tone's energy, not its wave form.
                      Case{"gsm.wav", 1, 8000, 1600, 0, 0, true}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // Test names may hold only letters, digits and underscores. The extension stays in, as
      // mulaw_wav and mulaw_au would otherwise collide.
      std::string name = info.param.file;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(WaveDecoderTest, PcmAboveTheStandardRatesDropsSamplesToTheNearestEarlierOne) {
  const Decoded d = PlayBytes(Wave16Mono(48000, Ramp16(4800)));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.rate, 44100);
  const auto s = d.pcm;
  ASSERT_EQ(s.size(), 4410u);
  // The ramp's values are its indexes, so the output shows which input sample was taken. Output 11
  // takes 48000 * 11 / 44100 = 11 and output 12 takes 13: input 12 is dropped.
  for (std::size_t j = 0; j < s.size(); ++j) ASSERT_EQ(s[j], static_cast<std::int16_t>(48000 * j / 44100)) << j;
}

TEST_F(WaveDecoderTest, EightKilohertzStaysAndStandardRatePcmPassesThroughUnchanged) {
  Decoded d = PlayBytes(Wave16Mono(8000, Ramp16(800)));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.rate, 8000);
  EXPECT_EQ(d.bytes, Ramp16(800));

  // 8-bit at 22050 Hz: the manager suggests the input's own format, so the bytes go out as they are.
  Bytes data;
  for (int i = 0; i < 2205; ++i) data.push_back(static_cast<std::uint8_t>(i * 7));
  Bytes c;
  Chunk(c, "fmt ", Fmt(1, 1, 22050, 8));
  Chunk(c, "data", data);
  // Clears the first play's output, so the comparison below sees the second play alone.
  ResetCollector();
  d = PlayBytes(Riff(c));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bits, 8);
  EXPECT_EQ(d.rate, 22050);
  EXPECT_EQ(d.bytes, data);
}

TEST_F(WaveDecoderTest, PlainTwentyFourBitPcmKeepsTheUpperTwoBytesAndMonoNeverLosesAChannel) {
  Bytes data;
  for (int i = 0; i < 1000; ++i) {
    data.push_back(0x5A);  // dropped
    // The upper two bytes of the 24-bit sample. The first value, -15000, is masked to 0xC568 and
    // must come back as -15000, which checks the sign too.
    Put16(data, static_cast<std::uint32_t>(i * 31 - 15000) & 0xFFFF);
  }
  Bytes c;
  Chunk(c, "fmt ", Fmt(1, 1, 8000, 24));
  Chunk(c, "data", data);
  const Decoded d = PlayBytes(Riff(c));
  ASSERT_EQ(d.result, 0);
  ASSERT_EQ(d.channels, 1);
  const auto s = d.pcm;
  ASSERT_EQ(s.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(s[i], static_cast<std::int16_t>(i * 31 - 15000)) << i;
}

TEST_F(WaveDecoderTest, LengthAndFlagsComeFromThePlayingStream) {
  source_.files[u"/mem/a.wav"] = Wave16Mono(8000, Ramp16(16000));
  Out().blocked = true;
  ASSERT_EQ(module_->play(u"/mem/a.wav"), 0);
  // 16000 frames at 8000 Hz last 2000 ms.
  EXPECT_EQ(module_->getLength(), 2000);
  EXPECT_EQ(module_->flags, orv::DEC_FLAG_SEEKABLE);
  module_->stop();

  source_.seekable = false;
  // The low 16 bits hold the version, the high 16 the capability flags. The exact comparison below
  // also requires that the seekable flag of the first play is gone.
  reader_.versionAndCaps = 1 | (orv::READER_CAP_LIVE << 16);
  ASSERT_EQ(module_->play(u"/mem/a.wav"), 0);
  EXPECT_EQ(module_->flags, orv::DEC_FLAG_NO_PAUSE);
}

TEST_F(WaveDecoderTest, SeekingLandsOnTheRequestedFrame) {
  // 3 s of ramp at 8000 Hz: a sample's value is its frame number modulo 32768.
  source_.files[u"/mem/ramp.wav"] = Wave16Mono(8000, Ramp16(24000));
  Out().blocked = true;  // hold the thread on its first block
  ASSERT_EQ(module_->play(u"/mem/ramp.wav"), 0);
  module_->setOutputTime(1250);
  // The new position is reported at once, while the writer is still blocked.
  EXPECT_EQ(module_->getOutputTime(), 1250);
  // Released only after the seek, so the block held from the start of the file must be discarded,
  // not played. 1250 ms is frame 10000, which leaves exactly 14000 of the 24000 frames.
  BlockWriter(false);
  ASSERT_EQ(host_.WaitEndOfStream(), 0);
  {
    std::lock_guard<std::mutex> g(Out().lock);
    ASSERT_EQ(Out().flushes, std::vector<int>{1250});
  }
  const std::vector<std::int16_t> s = CollectedSamples();
  ASSERT_EQ(s.size(), 24000u - 10000u);
  for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], static_cast<std::int16_t>((10000 + i) & 0x7FFF)) << i;
}

TEST_F(WaveDecoderTest, StopEndsABlockedThreadAndClosesReaderAndWriter) {
  source_.files[u"/mem/a.wav"] = Wave16Mono(8000, Ramp16(80000));
  Out().blocked = true;
  ASSERT_EQ(module_->play(u"/mem/a.wav"), 0);
  // Pausing has to reach both the reader and the writer; the recorded 1 and 0 below are the pause
  // and its release.
  module_->pause();
  EXPECT_EQ(module_->isPaused(), 1);
  module_->unpause();
  EXPECT_EQ(module_->isPaused(), 0);
  EXPECT_EQ(source_.pauses, (std::vector<std::uint32_t>{1, 0}));
  module_->stop();
  EXPECT_FALSE(source_.open);
  EXPECT_EQ(source_.closes, 1);
  EXPECT_TRUE(reader_.openFlags & orv::READER_OPEN_ABORT);
  EXPECT_EQ(Out().closes, 1);
  EXPECT_EQ(Out().pauses, (std::vector<int>{1, 0}));
  // The write that was blocked when stop came must be given up, not completed.
  EXPECT_TRUE(Out().pcm.empty());
}

TEST_F(WaveDecoderTest, SmallWriterBuffersShrinkTheInputBlock) {
  // A writer buffer of 4000 bytes: no converted block may exceed half of it.
  Out().bufferBytes = 4000;
  std::vector<int> writes;
  // A lambda converts to the record's plain function pointer only without captures, so it reaches
  // the local vector through this static pointer.
  static std::vector<int>* sizes;
  sizes = &writes;
  writer_.write = [](const void* data, std::int32_t bytes) -> std::int32_t {
    sizes->push_back(bytes);
    std::lock_guard<std::mutex> g(Out().lock);
    const auto* p = static_cast<const std::uint8_t*>(data);
    Out().pcm.insert(Out().pcm.end(), p, p + bytes);
    return 0;
  };
  const Decoded d = PlayBytes(Wave16Mono(8000, Ramp16(8000)));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bytes, Ramp16(8000));
  ASSERT_FALSE(writes.empty());
  for (int w : writes) EXPECT_LE(w, 2000);
}

TEST_F(WaveDecoderTest, EffectsAndVisualizationSeeEveryBlock) {
  // Static for the captureless callbacks below, and therefore set to zero again on each run.
  static int visBytes, dspFrames;
  visBytes = dspFrames = 0;
  module_->visAddSamples = [](const void*, std::int32_t bytes, std::int32_t, std::int32_t, std::int32_t) {
    visBytes += bytes;
  };
  // Tells the decoder that the effect returns as many frames as it gets, as dspProcess does.
  module_->dspOutputSize = [](std::int32_t frames) { return frames; };
  // An effect that halves every sample.
  module_->dspProcess = [](std::int16_t* s, std::int32_t frames, std::int32_t channels, std::int32_t, std::int32_t) {
    for (int i = 0; i < frames * channels; ++i) s[i] = static_cast<std::int16_t>(s[i] / 2);
    dspFrames += frames;
    return frames;
  };
  const Decoded d = PlayBytes(Wave16Mono(8000, Ramp16(800)));
  // Unhooked before the first ASSERT, which would leave the function early and keep the callbacks
  // installed.
  module_->visAddSamples = nullptr;
  module_->dspOutputSize = nullptr;
  module_->dspProcess = nullptr;
  ASSERT_EQ(d.result, 0);
  // 800 mono frames of two bytes each: a block skipped or passed twice would change either total.
  EXPECT_EQ(visBytes, 1600);
  EXPECT_EQ(dspFrames, 800);
  const auto s = d.pcm;
  ASSERT_EQ(s.size(), 800u);
  for (int i = 0; i < 800; ++i) ASSERT_EQ(s[i], i / 2);
}

}  // namespace

}  // namespace decoders_wave_play_test
