/*
 * Checks the fixed-point equalizer and the integer FFT against the same mathematics worked out in
 * double precision. The equalizer tests first set up a bank from slider values and compare its
 * coefficient words, then run 16-bit samples through it in place. A bank also holds the filters'
 * delay state, which carries from one call to the next, so runs that must be comparable each start
 * from a fresh setup or an unused copy. The FFT tests keep a copy of the input, because the
 * transform overwrites its arrays.
 */
#include "core/equalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace orv::core_equalizer_test {
namespace {

// Coefficient words have 28 fraction bits, so 1.0 is stored as 1 << 28 and one unit in the last
// place is 2^-28.
constexpr double kScale = 268435456.0;

// Coefficients already divided by a0. There is no b1, because in a peaking filter it equals a1.
struct Reference {
  double invA0, a1, a2, b0, b2;
};

// The peaking design written out again in double precision, to check the fixed-point words against.
Reference PeakingReference(double centre, int slider) {
  // Sliders run downwards: 0 is +8 dB, 31 is 0 dB and 63 is about -8.26 dB.
  const double gainDb = (31.0 - slider) * 8.0 / 31.0;
  const double w = 2.0 * std::numbers::pi * centre / 44100.0;
  // Dividing by 40 rather than 20 makes A the square root of the amplitude gain. The numerator is
  // widened by A and the denominator narrowed by it, so the gain at the centre is A squared.
  const double A = std::pow(10.0, gainDb / 40.0);
  const double alpha = std::sin(w) / 2.0;
  const double a0 = 1.0 + alpha / A;
  return {1.0 / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha / A) / a0, (1.0 + alpha * A) / a0, (1.0 - alpha * A) / a0};
}

EqFilterBank MakeBank(uint8_t bandValue, uint8_t preamp) {
  uint8_t bands[kEqBandCount];
  std::fill(bands, bands + kEqBandCount, bandValue);
  EqFilterBank bank;
  SetupEqualizer(bank, 1, bands, preamp);
  return bank;
}

// Magnitude of one stage's response at angular frequency w, from its fixed-point words.
double StageGain(const EqSection& s, double w) {
  // z1 is a delay of one sample at frequency w and z2 a delay of two. The a1 word serves both
  // numerator and denominator below.
  const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
  const double a1 = s.a1 / kScale, a2 = s.a2 / kScale, b0 = s.b0 / kScale, b2 = s.b2 / kScale;
  return std::abs((b0 + a1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

TEST(EqualizerSetup, CoefficientsMatchDoubleReferenceForEverySliderAndBand) {
  for (int slider : {0, 1, 15, 30, 31, 32, 47, 62, 63}) {
    const EqFilterBank bank = MakeBank(static_cast<uint8_t>(slider), static_cast<uint8_t>(slider));
    // The preamp is a plain amplitude gain, hence 20 here: slider 0 gives about 2.5119 times
    // kScale.
    const double pre = std::pow(10.0, (31.0 - slider) * 8.0 / 31.0 / 20.0) * kScale;
    for (int c = 0; c < 2; ++c) {
      const EqSection& p = bank.stages[0][c];
      EXPECT_NEAR(p.b0, pre, 1.0) << "preamp " << slider;
      // ORing the words gives zero only if each of them is zero, so one check covers them all,
      // negative values included.
      EXPECT_EQ(p.a1 | p.a2 | p.b2 | p.invA0 | p.unused, 0);
      for (int band = 0; band < kEqBandCount; ++band) {
        SCOPED_TRACE(::testing::Message() << "slider " << slider << " band " << band << " channel " << c);
        // Stage 0 is the preamp, so a band's filter sits one stage after its own index.
        const EqSection& s = bank.stages[band + 1][c];
        const Reference r = PeakingReference(kEqBandCentres[band], slider);
        EXPECT_NEAR(s.invA0, r.invA0 * kScale, 1.0);
        EXPECT_NEAR(s.a1, r.a1 * kScale, 1.0);
        EXPECT_NEAR(s.a2, r.a2 * kScale, 1.0);
        EXPECT_NEAR(s.b0, r.b0 * kScale, 1.0);
        EXPECT_NEAR(s.b2, r.b2 * kScale, 1.0);
        EXPECT_EQ(s.unused, 0);
        EXPECT_EQ(s.x1 | s.x2 | s.y1 | s.y2, 0);
        // A peaking filter's gain at its centre is the slider's gain.
        const double w = 2.0 * std::numbers::pi * kEqBandCentres[band] / 44100.0;
        EXPECT_NEAR(20.0 * std::log10(StageGain(s, w)), (31.0 - slider) * 8.0 / 31.0, 1e-4);
      }
    }
    // The loop gives all bands the same slider, so the flag may be set only in the pass where that
    // slider is 31.
    EXPECT_EQ(bank.eqBandsFlat, slider == 31 ? 1 : 0);
  }
  // The neutral preamp is exactly one.
  EXPECT_EQ(MakeBank(31, 31).stages[0][0].b0, 1 << 28);
}

TEST(EqualizerSetup, OutOfRangeSlidersAreTakenAsTheMaximum) {
  const EqFilterBank a = MakeBank(200, 255), b = MakeBank(63, 63);
  for (int s = 0; s < kEqStageCount; ++s) {
    EXPECT_EQ(a.stages[s][0].b0, b.stages[s][0].b0);
    EXPECT_EQ(a.stages[s][0].a2, b.stages[s][0].a2);
  }
  EXPECT_NEAR(EqSliderToDb(0), 8.0, 1e-12);
  // The range is lopsided: there are 31 steps above neutral but 32 below, so the lowest setting
  // goes past -8 dB.
  EXPECT_NEAR(EqSliderToDb(63), -8.0 * 32 / 31, 1e-12);
}

TEST(EqualizerSetup, ChangingOneBandClearsFlatOnlyForBands) {
  uint8_t bands[kEqBandCount];
  std::fill(bands, bands + kEqBandCount, 31);
  EqFilterBank bank;
  SetupEqualizer(bank, 0, bands, 0);  // the preamp does not count
  EXPECT_EQ(bank.eqBandsFlat, 1);
  // One step off neutral, about 0.26 dB, must be enough. The preamp is neutral in the next setup,
  // so only this band can clear the flag.
  bands[9] = 30;
  SetupEqualizer(bank, 0, bands, 31);
  EXPECT_EQ(bank.eqBandsFlat, 0);
}

// The same seed repeats the same sequence. The first two samples are forced to the extremes so
// that both rails are always covered, which means count must be at least 2.
std::vector<int16_t> Noise(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<int16_t> v(count);
  for (auto& s : v) s = static_cast<int16_t>(d(rng));
  v[0] = -32768;
  v[1] = 32767;
  return v;
}

TEST(EqualizerApply, FlatBandsAndPreampPassAudioUnchanged) {
  for (int channels : {1, 2}) {
    EqFilterBank bank = MakeBank(31, 31);
    // The odd count leaves half a frame over in stereo: 8002 bytes are 2000 frames and one single
    // sample, which must also come back unchanged.
    const std::vector<int16_t> in = Noise(4001, 7);
    std::vector<int16_t> out = in;
    ApplyEqualizer(bank, out.data(), out.size() * 2, channels);
    EXPECT_EQ(out, in) << channels << " channels";
  }
}

TEST(EqualizerApply, FullBoostPreampClampsFullScale) {
  EqFilterBank bank = MakeBank(31, 0);
  int16_t s[4] = {32767, -32768, 1000, -1000};
  ApplyEqualizer(bank, s, sizeof s, 2);
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[1], -32768);
  // 1000 times 2.5119 is 2511.9, so the tolerance of 1 accepts either rounding or truncation.
  EXPECT_NEAR(s[2], 2512, 1);
  EXPECT_NEAR(s[3], -2512, 1);
}

TEST(EqualizerApply, BlocksTooSmallOrWithOtherChannelCountsAreUntouched) {
  EqFilterBank bank = MakeBank(31, 0);
  int16_t s[6] = {1000, 1000, 1000, 1000, 1000, 1000};
  ApplyEqualizer(bank, s, 1, 1);  // under one sample
  EXPECT_EQ(s[0], 1000);
  ApplyEqualizer(bank, s, sizeof s, 3);
  EXPECT_EQ(s[0], 1000);
  // The size is in bytes: 6 bytes hold one 4-byte stereo frame, s[0] and s[1], and leave s[2]
  // outside any whole frame.
  ApplyEqualizer(bank, s, 6, 2);  // one frame and a partial one
  EXPECT_EQ(s[1], 2511);          // 1000 x 2.5119, truncated
  EXPECT_EQ(s[2], 1000);
}

// Stereo in large blocks gives, channel by channel, what mono one sample at a time gives.
TEST(EqualizerApply, BlockSizeAndChannelLayoutDoNotChangeTheResult) {
  const uint8_t bands[kEqBandCount] = {0, 10, 20, 31, 40, 50, 63, 5, 25, 45};
  EqFilterBank stereo, left, right;
  SetupEqualizer(stereo, 1, bands, 27);
  // The copies must be taken before any audio runs, so that all three banks start with the same
  // empty delay state.
  left = right = stereo;
  const std::vector<int16_t> a = Noise(1500, 1), b = Noise(1500, 2);
  std::vector<int16_t> interleaved;
  for (size_t i = 0; i < a.size(); ++i) interleaved.insert(interleaved.end(), {a[i], b[i]});
  ApplyEqualizer(stereo, interleaved.data(), 2 * 700 * 2, 2);
  // Continues at frame 700 with the state left by the first call. If the state were lost between
  // blocks, the output would differ from here on.
  ApplyEqualizer(stereo, interleaved.data() + 2 * 700, 2 * 800 * 2, 2);
  std::vector<int16_t> l = a, r = b;
  for (size_t i = 0; i < a.size(); ++i) {
    ApplyEqualizer(left, &l[i], 2, 1);
    ApplyEqualizer(right, &r[i], 2, 1);
  }
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(interleaved[2 * i], l[i]) << i;
    ASSERT_EQ(interleaved[2 * i + 1], r[i]) << i;
  }
}

// A sine through the bank, with only the band of interest moved, comes out with that band's gain
// (measured on the AC part of the settled output).
TEST(EqualizerApply, BoostedBandGainsAtItsCentre) {
  for (int band : {3, 5, 8}) {
    uint8_t bands[kEqBandCount];
    std::fill(bands, bands + kEqBandCount, 31);
    bands[band] = 0;
    EqFilterBank bank;
    SetupEqualizer(bank, 1, bands, 31);
    const double f = kEqBandCentres[band];
    // One second of sound. The amplitude of 8000 leaves room for the boost: 8000 times 2.5119 is
    // about 20095, well below clipping, which would spoil the measured gain.
    std::vector<int16_t> pcm(44100);
    for (size_t i = 0; i < pcm.size(); ++i)
      pcm[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * f * i / 44100.0)));
    const std::vector<int16_t> in = pcm;
    ApplyEqualizer(bank, pcm.data(), pcm.size() * 2, 1);
    // Subtracting the mean keeps a constant offset in the output from counting as signal. Starting
    // at sample 22050 skips the half second in which the filters settle.
    auto acRms = [](const std::vector<int16_t>& v, size_t from) {
      double mean = 0, sq = 0;
      for (size_t i = from; i < v.size(); ++i) mean += v[i];
      mean /= static_cast<double>(v.size() - from);
      for (size_t i = from; i < v.size(); ++i) sq += (v[i] - mean) * (v[i] - mean);
      return std::sqrt(sq / static_cast<double>(v.size() - from));
    };
    const double gainDb = 20 * std::log10(acRms(pcm, 22050) / acRms(in, 22050));
    EXPECT_NEAR(gainDb, 8.0, 0.25) << "band " << band;
  }
}

// The cascade's impulse response at full boost, in double precision from the fixed-point words.
std::vector<double> ImpulseResponse(const EqFilterBank& bank, size_t length) {
  std::vector<double> x(length, 0.0);
  x[0] = bank.stages[0][0].b0 / kScale;
  for (int stage = 1; stage < kEqStageCount; ++stage) {
    const EqSection& s = bank.stages[stage][0];
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
      const double y = (s.b0 * v + s.a1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2) / kScale;
      // The order matters: the older delays are moved before the newer ones are overwritten, and v
      // is replaced last because x1 still needs the stage's input.
      x2 = x1, x1 = v, y2 = y1, y1 = y, v = y;
    }
  }
  return x;
}

// All bands and the preamp at +8 dB on the worst inputs: full-scale squares, full-scale noise, and
// the sequence that drives the cascade furthest (the signs of its time-reversed impulse response),
// which takes the filter's state past what 32-bit words hold. Nothing may overflow (the sanitizers
// would stop the test), and the overload must come out at the rail of its sign, not wrapped.
TEST(EqualizerApply, WorstCaseBoostSaturatesWithoutOverflow) {
  const EqFilterBank boosted = MakeBank(0, 0);
  for (int period : {2, 8, 100, 1422, 44100}) {
    EqFilterBank bank = boosted;
    std::vector<int16_t> square(2 * 44100);
    // i / 2 is the frame number, so both channels get the same value. Each level lasts period / 2
    // + 1 frames: a period of 2 gives two frames high, then two low.
    for (size_t i = 0; i < square.size(); ++i)
      square[i] = (i / 2 / static_cast<size_t>(period / 2 + 1)) % 2 ? -32768 : 32767;
    ApplyEqualizer(bank, square.data(), square.size() * 2, 2);
  }
  {
    EqFilterBank bank = boosted;
    std::vector<int16_t> noise = Noise(2 * 44100, 3);
    ApplyEqualizer(bank, noise.data(), noise.size() * 2, 2);
  }

  const size_t length = 60000;
  const std::vector<double> h = ImpulseResponse(boosted, length);
  double l1 = 0;
  for (double v : h) l1 += std::abs(v);
  // 32767 * 4096 is about 2^27, so the absolute sum of the response has to exceed roughly 16 for
  // this input to reach the limit.
  ASSERT_GT(l1 * 32767 * 4096, 2147483648.0) << "the sequence must exceed the 32-bit range";
  for (int sign : {1, -1}) {
    std::vector<int16_t> pcm(length);
    // The last output sample sums h[k] times the input k samples earlier. Matching each input's
    // sign to its h makes all those products add up, so the peak falls on the final sample. Using
    // -32767 rather than -32768 lets the value be negated and still fit 16 bits.
    for (size_t i = 0; i < length; ++i) pcm[i] = static_cast<int16_t>(sign * (h[length - 1 - i] >= 0 ? 32767 : -32767));
    EqFilterBank bank = boosted;
    bool saturated = false;
    for (int16_t& sample : pcm) {
      // Feeding one sample per call exposes the stages' state after every sample. A saturated y1
      // could be overwritten by later samples within a larger block.
      ApplyEqualizer(bank, &sample, 2, 1);
      for (int stage = 1; stage < kEqStageCount; ++stage) {
        saturated |= bank.stages[stage][0].y1 == (sign > 0 ? INT32_MAX : INT32_MIN);
      }
    }
    EXPECT_TRUE(saturated) << "some stage's output must have gone past 32 bits";
    EXPECT_EQ(pcm.back(), sign > 0 ? 32767 : -32768);
  }
}

TEST(EqualizerApply, PlayerBankFollowsItsSetup) {
  uint8_t bands[kEqBandCount];
  std::fill(bands, bands + kEqBandCount, 31);
  SetupEqualizer(1, bands, 0);
  int16_t s[2] = {1000, -1000};
  ApplyEqualizer(s, sizeof s, 2);
  EXPECT_EQ(s[0], 2511);
  // The new preamp must replace the earlier one: 2511 boosted a second time would come out near
  // 6307 instead of staying put.
  SetupEqualizer(1, nullptr, 31);
  ApplyEqualizer(s, sizeof s, 2);
  EXPECT_EQ(s[0], 2511);
}

// --- FFT ------------------------------------------------------------------------------------------

TEST(Fft, SineTableFollowsItsFormula) {
  EXPECT_EQ(FftSineTable[0], 0);
  // 32767 times sin(45°) is 23169.77, so this entry shows that the table truncates rather than
  // rounds.
  EXPECT_EQ(FftSineTable[128], 23169);
  EXPECT_EQ(FftSineTable[256], 32767);
  for (int i = 0; i < 512; ++i) {
    EXPECT_EQ(FftSineTable[i], static_cast<int32_t>(32767 * std::sin(2 * std::numbers::pi * i / 1024))) << i;
  }
}

TEST(Fft, SizesOutsideTheTableAndTrivialSizes) {
  int32_t re[2] = {5, 6}, im[2] = {7, 8};
  // The size is given as a power of two. Size 0 is a single point, which is its own transform and
  // so stays as it was.
  EXPECT_EQ(ComputeFft(re, im, 11, 0), -1);
  EXPECT_EQ(ComputeFft(re, im, -1, 0), -1);
  EXPECT_EQ(ComputeFft(re, im, 0, 0), 0);
  EXPECT_EQ(re[0], 5);
  EXPECT_EQ(im[0], 7);
}

// Against a double-precision DFT: halving mode gives the forward transform over n; block floating
// point gives the transform with the opposite sign of the exponent, scaled by 2^-halved.
TEST(Fft, MatchesDoubleDft) {
  for (int k : {1, 3, 6, 10}) {
    for (int scaled : {0, 1}) {
      const int n = 1 << k;
      std::vector<int32_t> re(n), im(n);
      std::mt19937 rng(static_cast<unsigned>(k * 2 + scaled));
      std::uniform_int_distribution<int> d(-20000, 20000);
      for (int i = 0; i < n; ++i) {
        // Three cycles of a cosine over the block put a strong peak on top of the noise. The real
        // part stays within 22000, inside the 16-bit range.
        re[i] = d(rng) / 2 + static_cast<int32_t>(12000 * std::cos(2 * std::numbers::pi * 3 * i / n));
        im[i] = d(rng) / 4;
      }
      const std::vector<int32_t> inRe = re, inIm = im;
      const int halved = ComputeFft(re.data(), im.data(), k, scaled);
      ASSERT_GE(halved, 0);
      const double sign = scaled ? 1.0 : -1.0;
      // In block floating point the return value says how often the data was halved: 3 means the
      // result is the true sum divided by 8.
      const double scale = scaled ? std::ldexp(1.0, -halved) : 1.0 / n;
      double worst = 0;
      for (int f = 0; f < n; ++f) {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
          sum += std::complex<double>(inRe[i], inIm[i]) * std::polar(1.0, sign * 2 * std::numbers::pi * f * i / n);
        sum *= scale;
        worst = std::max({worst, std::abs(sum.real() - re[f]), std::abs(sum.imag() - im[f])});
      }
      // The allowance grows with the number of stages, as rounding errors do: 8 for 2 points, 44
      // for 1024.
      EXPECT_LT(worst, 4.0 * (k + 1)) << "k " << k << " scaled " << scaled;
    }
  }
}

}  // namespace
}  // namespace orv::core_equalizer_test
