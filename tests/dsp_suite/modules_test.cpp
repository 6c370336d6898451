// The effect modules on blocks of their own: the records, each module's edge cases, and the faults the
// modules mend (rounding, 64-bit arithmetic, corners near half the rate, a continuous echo line, answers
// per thread, limiting, failing rebuilds, clamped settings).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "dsp_suite/boost_filters.h"
#include "dsp_suite/modules.h"
#include "dsp_suite/suite.h"
#include "platform/resources/resources.h"
#include "support/registry_fixture.h"

namespace dsp_suite::dsp_suite_modules_test {
namespace {

using Block = std::vector<std::int16_t>;

// Runs first in its own process (ctest runs each suite alone): the names load with index 0.
TEST(DspRecordsFirstCall, AskingPastIndexZeroFirstGivesAnEmptyDescription) {
  if (*Record(kPitch).description != u'\0') GTEST_SKIP() << "the names were loaded by an earlier test";
  EXPECT_EQ(std::u16string(GetDspModule(nullptr, kPitch)->description), u"");
  GetDspModule(nullptr, 0);
  EXPECT_EQ(std::u16string(Record(kPitch).description), u"Pitch Adjust");
}

Block Sine(int frames, int channels, double hz, double amplitude, int rate = 44100) {
  Block b(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      b[static_cast<std::size_t>(i) * channels + c] =
          static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate + c)));
  return b;
}

Block Frames(std::int16_t l, std::int16_t r, int frames = 4) {
  Block b;
  for (int i = 0; i < frames; ++i) b.insert(b.end(), {l, r});
  return b;
}

class Modules : public regtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    for (int i = 0; i < kModuleCount; ++i) {
      if (i == kMultiDsp) continue;
      orv::DspModule* m = GetDspModule(nullptr, i);
      if (m->init) m->init();
    }
  }
  void TearDown() override {
    for (int i = 0; i < kModuleCount; ++i)
      if (i != kMultiDsp && Record(i).quit) Record(i).quit();
    RegistryTest::TearDown();
  }
  static std::int32_t Run(int index, Block& b, int channels, int bits = 16, int rate = 44100) {
    return Record(index).modifySamples(b.data(), static_cast<std::int32_t>(b.size()) / channels, channels, bits, rate);
  }
};

TEST_F(Modules, RecordsComeInTableOrderAndEightBitBlocksPassEveryModule) {
  const char16_t* names[] = {u"Bass Boost", u"Variable Filters", u"Echo Effect", u"Pitch Adjust",
                             u"Stereo Balance", u"Chorus Effect", u"Multi-DSP", u"Surround"};
  for (int i = 0; i < kModuleCount; ++i) {
    EXPECT_EQ(std::u16string(GetDspModule(nullptr, i)->description), names[i]);
    EXPECT_EQ(orv::DspVersion(Record(i)), 1u);
    EXPECT_EQ(orv::DspFlags(Record(i)), i == kEcho ? 0u : orv::DSP_FLAG_DIALOG) << i;
    // An icon of 32 pixels each: header, colour rows, mask rows.
    const auto icon = plat::resources::FindResource("dsp_suite", plat::resources::kTypeIcon, 200 + i);
    ASSERT_TRUE(icon) << i;
    EXPECT_EQ(icon->size(), 40u + 32 * 32 * 3 + 32 * 4) << i;
  }
  EXPECT_EQ(GetDspModule(nullptr, 8), nullptr);
  EXPECT_EQ(Record(kFilters).userData, static_cast<void*>(&Boost().q));
  Stereo().separation = 255;
  SurroundAmount() = 255;
  PitchRate() = 50;
  for (int i = 0; i < kModuleCount; ++i) {
    Block b = Frames(1000, -1000, 600);
    const Block before = b;
    EXPECT_EQ(Run(i, b, 2, 8), 600) << i;
    EXPECT_EQ(b, before) << i;
  }
}

TEST_F(Modules, MakeupGainsAreThoseOfTheTable) {
  EXPECT_EQ(MakeupGain(0), 255);
  EXPECT_EQ(MakeupGain(128), 208);
  EXPECT_EQ(MakeupGain(255), 170);
}

// ---- Bass Boost and Variable Filters

TEST_F(Modules, DefaultBassBoostLiftsTheBassWithoutOffsetAndLeavesTheTrebleAtUnity) {
  // DC settles at +15 dB (x 5.62, within the filter's dead band of 64 steps at so low a corner); the
  // highest frequency keeps its swing.
  Block dc(2 * 44100, 1000);
  Run(kBassBoost, dc, 2);
  EXPECT_NEAR(dc[dc.size() - 2], 5623, 64);
  Block nyquist(2 * 4410);
  for (std::size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = (i / 2) % 2 ? -1000 : 1000;
  Run(kBassBoost, nyquist, 2);
  EXPECT_NEAR(std::abs(nyquist[nyquist.size() - 2] - nyquist[nyquist.size() - 4]) / 2, 1000, 3);
  // Rounding to nearest: a zero-mean tone comes out about zero-mean (rounding down gave -61).
  Block tone = Sine(44100, 2, 1000, 3277);
  Run(kBassBoost, tone, 2);
  const double mean = std::accumulate(tone.begin(), tone.end(), 0.0) / static_cast<double>(tone.size());
  EXPECT_LT(std::abs(mean), 8.0);
  // A full-scale sample through the +15 dB shelf is limited.
  Block loud(2 * 4410, 32767);
  Run(kBassBoost, loud, 2);
  EXPECT_EQ(loud.back(), 32767);
}

TEST_F(Modules, FilterKindsGainsAndFormats) {
  Boost().frequency = 1000;
  struct Case {
    std::int32_t type, gain;
    std::int16_t in;
    std::int16_t want;  // the settled output for a constant input
  } cases[] = {
      {kGain, 0, 1000, 1000},   {kGain, -6, 1000, 501},   {kGain, 50, 10, 3162},  // +50 dB: no 32-bit overflow
      {kLowPass, 43, 10, 1413}, {kHighPass, 0, 1000, 0},  {kLowShelf, 40, 10, 1000},
      {kHighShelf, 40, 10, 10}, {kPeaking, 40, 1000, 1000}, {kNotch, 0, 1000, 1000},
  };
  for (const Case& c : cases) {
    Boost().type = c.type;
    Boost().gain = c.gain;
    Block b(2 * 44100, c.in);
    Run(kFilters, b, 2);
    EXPECT_NEAR(b.back(), c.want, 1) << c.type << " " << c.gain;
  }
  // Mono filters its one channel; three channels pass untouched.
  Boost().type = kGain;
  Boost().gain = -6;
  Block mono(100, 1000);
  Run(kFilters, mono, 1);
  EXPECT_EQ(mono.back(), 501);
  Block three(300, 1000);
  EXPECT_EQ(Run(kFilters, three, 3), 100);
  EXPECT_EQ(three.back(), 1000);
  // A kind outside 0..7 passes untouched.
  Boost().type = 9;
  Block odd(200, 1000);
  Run(kFilters, odd, 2);
  EXPECT_EQ(odd.back(), 1000);
}

TEST_F(Modules, CornersAtOrAboveHalfTheRateStayStable) {
  for (std::int32_t type : {kLowPass, kHighPass, kBandPass, kNotch, kLowShelf, kHighShelf, kPeaking}) {
    Boost().type = type;
    Boost().gain = 0;
    Boost().frequency = 21932;  // the slider's top, above half of 22,050 Hz
    Block b = Sine(22050, 2, 3000, 3000, 22050);
    Run(kFilters, b, 2, 16, 22050);
    int peak = 0;
    for (std::size_t i = b.size() / 2; i < b.size(); ++i) peak = std::max(peak, std::abs(int{b[i]}));
    EXPECT_LT(peak, 3000 * 4) << type;  // not growing without bound into full scale
  }
}

TEST_F(Modules, SwitchingTheKindClearsTheHistory) {
  Boost().frequency = 100;
  Boost().gain = 0;
  Boost().type = kLowPass;
  Block first(2 * 1000, 10000);
  Run(kFilters, first, 2);
  Boost().type = kGain;
  Block second = Frames(0, 0, 2);
  Run(kFilters, second, 2);
  EXPECT_EQ(second, Frames(0, 0, 2));
}

TEST(BoostDialogArithmetic, SixtyHertzIsSlider109AndComesBackAs59) {
  EXPECT_EQ(static_cast<int>(100 * std::log(60.0f * 0.05f)), 109);
  EXPECT_EQ(static_cast<int>(20 * std::exp(109 * 0.01)), 59);
}

// ---- Echo

TEST_F(Modules, EchoIsOneContinuousLineWhateverTheBlockSizes) {
  const Block input = Sine(44100, 2, 440, 8000);
  Block whole = input;
  Run(kEcho, whole, 2);
  for (int size : {576, 1000, 324, 44100 / 2 + 1}) {
    EchoInit();
    Block pieces = input;
    for (std::size_t at = 0; at < pieces.size(); at += 2 * static_cast<std::size_t>(size)) {
      const std::size_t end = std::min(pieces.size(), at + 2 * static_cast<std::size_t>(size));
      EXPECT_EQ(EchoModifySamples(pieces.data() + at, static_cast<std::int32_t>((end - at) / 2), 2, 16, 44100),
                static_cast<std::int32_t>((end - at) / 2));
    }
    EXPECT_EQ(pieces, whole) << size;
  }
  // A constant input: half of it for four blocks' worth of frames, all of it afterwards.
  EchoInit();
  Block constant(2 * 3000, 1000);
  Run(kEcho, constant, 2);
  EXPECT_EQ(constant[2 * 2303], 500);
  EXPECT_EQ(constant[2 * 2304], 1000);
}

TEST_F(Modules, EchoLineIsSizedByTheChannelsAndClearedWhenTheyChange) {
  Block many(30 * 3000, 1000);
  Run(kEcho, many, 30);
  EXPECT_EQ(many.back(), 1000);
  Block stereo(2 * 10, 1000);
  Run(kEcho, stereo, 2);
  EXPECT_EQ(stereo.back(), 500);
}

// ---- Pitch

TEST_F(Modules, PitchRatesSizesAndAnswersPerThread) {
  struct {
    std::int32_t rate, n, want;
  } sizes[] = {{50, 1152, 2304}, {99, 1152, 1163}, {200, 1152, 576}, {20, 100, 200}, {300, 1000, 500}};
  for (const auto& s : sizes) {
    PitchRate() = s.rate;
    EXPECT_EQ(PitchMaxOutput(s.n), s.want) << s.rate;
  }
  PitchModifySamples(nullptr, 0, 2, 16, 44100);  // forget the last answer
  PitchRate() = 100;
  Block same = Sine(1152, 2, 440, 1000);
  const Block before = same;
  EXPECT_EQ(Run(kPitch, same, 2), 1152);
  EXPECT_EQ(same, before);

  PitchRate() = 200;
  Block fast(2 * 1152);
  for (int i = 0; i < 1152; ++i) fast[2 * i] = fast[2 * i + 1] = static_cast<std::int16_t>(i);
  ASSERT_EQ(Run(kPitch, fast, 2), 576);
  for (int i = 0; i < 576; ++i) ASSERT_EQ(fast[2 * i], 2 * i);

  // The size asked at 150 holds for the next block even when the rate moved to 50 meanwhile.
  PitchRate() = 150;
  const std::int32_t room = PitchMaxOutput(1152);
  PitchRate() = 50;
  Block block(2 * 2304, 7);
  EXPECT_EQ(PitchModifySamples(block.data(), 1152, 2, 16, 44100), room);
  // An answer holds for the thread that asked: another thread's question does not change it.
  PitchRate() = 150;
  PitchMaxOutput(1152);
  std::thread([] {
    PitchRate() = 50;
    EXPECT_EQ(PitchMaxOutput(1152), 2304);
  }).join();
  EXPECT_EQ(PitchModifySamples(block.data(), 1152, 2, 16, 44100), 767);
  // More than two channels pass untouched.
  Block six(6 * 100, 7);
  EXPECT_EQ(Run(kPitch, six, 6), 100);
}

TEST_F(Modules, PitchHandlesBlocksWhosePositionsPass32Bits) {
  PitchRate() = 50;
  const std::int32_t n = 200000;  // n x 16384 > 2^31
  Block b(static_cast<std::size_t>(n) * 2 * 2);
  for (int i = 0; i < n; ++i) b[2 * i] = static_cast<std::int16_t>(i % 30000);
  ASSERT_EQ(PitchModifySamples(b.data(), n, 2, 16, 44100), 2 * n);
  for (int i : {0, 1, 2 * n - 2, 2 * n - 1}) EXPECT_EQ(b[2 * static_cast<std::size_t>(i)], (i / 2) % 30000) << i;
}

// ---- Stereo Balance and Surround

TEST_F(Modules, StereoAndSurroundTables) {
  struct {
    int index;
    std::int32_t amount, panning, mode;
    std::int16_t l, r, wantL, wantR;
  } cases[] = {
      {kStereo, 255, 0, 0, 1000, 0, 666, -333},   {kStereo, 128, 0, 2, 1000, 0, 500, 500},
      {kStereo, 128, 50, 2, 1000, 0, 333, 333},   {kStereo, 0, -40, 1, 1000, 1000, 1000, 1000},
      {kStereo, 128, -40, 1, 1000, 1000, 1000, 600}, {kStereo, 128, 40, 1, 1000, 1000, 600, 1000},
      {kStereo, 128, 0, 7, 1000, 0, 1000, 0},     {kStereo, 255, 0, 0, 32767, -32768, 32767, -32767},
      {kSurround, 255, 0, 0, 1000, 0, 1333, -666}, {kSurround, 0, 0, 0, 1000, 0, 1000, 0},
      {kSurround, 255, 0, 0, 30000, -30000, 32767, -32768},
  };
  for (const auto& c : cases) {
    Stereo().separation = c.index == kStereo ? c.amount : 0;
    Stereo().panning = c.panning;
    Stereo().mode = c.mode;
    SurroundAmount() = c.index == kSurround ? c.amount : 0;
    Block b = Frames(c.l, c.r);
    Run(c.index, b, 2);
    EXPECT_EQ(b, Frames(c.wantL, c.wantR)) << c.index << " " << c.amount << " " << c.panning << " " << c.mode;
  }
}

TEST_F(Modules, StoredAmountsOutsideTheDialogsRangesAreClamped) {
  WriteSetting(kEchoKey, u"stereo_panning", -150);  // would divide by zero in the downmix
  WriteSetting(kEchoKey, u"stereo", 999);
  WriteSetting(kEchoKey, u"stereo_mode", 2);
  WriteSetting(kEchoKey, u"surround", -5);
  StereoInit();
  SurroundInit();
  EXPECT_EQ(Stereo().panning, -100);
  EXPECT_EQ(Stereo().separation, 255);
  EXPECT_EQ(SurroundAmount(), 0);
  Block b = Frames(1000, 400);
  Run(kStereo, b, 2);
  EXPECT_EQ(b, Frames(1000, 1000));  // all of the left

  // Chorus gains, which no dialog sets, at the 32-bit extremes act as none and full: the output of a
  // steady 1000 is then 0, x alone, or x + delayed once the ring holds the input.
  struct {
    std::int32_t gain, decay;
    std::int16_t last;
  } chorus[] = {{INT32_MAX, INT32_MAX, 2000}, {INT32_MAX, INT32_MIN, 1000}, {INT32_MIN, INT32_MAX, 0}};
  std::int32_t rate = 44100;
  for (const auto& k : chorus) {
    WriteSetting(kEchoKey, u"chorusGain", k.gain);
    WriteSetting(kEchoKey, u"chorusDecay", k.decay);
    ChorusInit();
    Block steady(2 * 2000, 1000);
    Run(kChorus, steady, 2, 16, ++rate);  // a new rate rebuilds with the values now stored
    EXPECT_EQ(steady.back(), k.last) << k.gain << " " << k.decay;
  }
}

// ---- Chorus

TEST_F(Modules, ChorusFormatsLimitsAndFailedBuilds) {
  Block mono(100, 1000);
  EXPECT_EQ(Run(kChorus, mono, 1), 100);
  EXPECT_EQ(mono.back(), 1000);

  // 0.6 x (x + 0.666 x delayed): the first 440 frames have no delayed sample yet.
  Block b(2 * 600, 1000);
  Run(kChorus, b, 2);
  EXPECT_EQ(b[0], (1000 * 39321) >> 16);

  // Loud input at full gains is limited, not wrapped.
  WriteSetting(kEchoKey, u"chorusGain", 1000);
  WriteSetting(kEchoKey, u"chorusDecay", 1000);
  Block loud(2 * 44100, 30000);
  Run(kChorus, loud, 2, 16, 48000);  // a new rate rebuilds with the values now stored
  EXPECT_EQ(loud.back(), 32767);

  struct {
    const char16_t* name;
    std::int32_t value;
  } off[] = {{u"chorusDelay", 0}, {u"chorusDelay", 2000}, {u"chorusSpeed", 50000000}};
  std::int32_t rate = 22050;
  for (const auto& o : off) {
    ChorusInit();
    WriteSetting(kEchoKey, o.name, o.value);
    ChorusInit();
    Block quiet(2 * 100, 1000);
    EXPECT_EQ(Run(kChorus, quiet, 2, 16, rate), 100);
    EXPECT_EQ(quiet.back(), 1000) << std::string(o.name, o.name + 11) << " " << o.value;
    WriteSetting(kEchoKey, o.name, o.name[6] == u'S' ? 250 : 20);
    rate += 1;
  }
}

}  // namespace
}  // namespace dsp_suite::dsp_suite_modules_test
