// The Vorbis decoder's frequency-domain equalizer: gain tables, the saturating product and the swap of
// tables while another thread applies them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tremor_eq/vorbis_eq.h"

namespace decoders_ogg_equalizer_test {

namespace {

using vorbis_eq::kUnity;

struct Record {
  OggVorbis_File vf{};
  Record() { vf.eq_tables = std::calloc(1, EQ_TABLE_BLOCK_BYTES); }
  ~Record() { std::free(vf.eq_tables); }
  std::int64_t* Table(int n) { return vorbis_eq::Table(static_cast<std::int64_t*>(vf.eq_tables), n); }
  void Set(bool on, std::int8_t bands, std::int8_t preamp) {
    std::int8_t b[vorbis_eq::kBands];
    std::fill(std::begin(b), std::end(b), bands);
    ASSERT_TRUE(SetVorbisEq(&vf, on, vorbis_eq::kBands, b, preamp));
  }
};

std::vector<std::int64_t> Build256(const std::int8_t* bands, std::int8_t preamp) {
  std::vector<std::int64_t> t(256, -1);
  BuildEqGainTable(t.data(), 256, vorbis_eq::kBands, bands, preamp);
  return t;
}

TEST(VorbisEqTables, LevelsFollowTheSlidersAndTheBands) {
  // Top sliders: +20 dB band and +20 dB preamp, a factor of 100.
  const std::int8_t top[10] = {};
  for (std::int64_t g : Build256(top, 0)) EXPECT_NEAR(static_cast<double>(g) / kUnity, 100.0, 0.01);
  // Bottom: -40 dB.
  const std::int8_t bottom[10] = {63, 63, 63, 63, 63, 63, 63, 63, 63, 63};
  for (std::int64_t g : Build256(bottom, 63)) EXPECT_NEAR(static_cast<double>(g) / kUnity, 0.01, 1e-4);
  // Only the lowest band up: the first coefficients (0-86 Hz) gain, the highest keep the preamp's level.
  std::int8_t low[10] = {0, 63, 63, 63, 63, 63, 63, 63, 63, 63};
  const std::vector<std::int64_t> t = Build256(low, 31);
  EXPECT_GT(t[0], 5 * kUnity);
  EXPECT_LT(t[255], kUnity / 5);
  for (int k = 1; k < 12; ++k) EXPECT_LE(t[k], t[k - 1]) << k;
}

TEST(VorbisEqTables, EveryBlockSizeTakesFromTheReferenceTable) {
  Record r;
  const std::int8_t bands[10] = {0, 7, 14, 21, 28, 35, 42, 49, 56, 63};
  ASSERT_TRUE(SetVorbisEq(&r.vf, true, 10, bands, 31));
  const std::int64_t* ref = r.Table(256);
  for (int n : {32, 64, 128, 512, 1024, 2048, 4096, 8192}) {
    const std::int64_t* t = r.Table(n);
    for (int k = 0; k < n; ++k) ASSERT_EQ(t[k], ref[k * 256 / n]) << n << " " << k;
  }
}

TEST(VorbisEqTables, OutOfRangeSliderBytesSaturateTheGain) {
  // Signed bytes far beyond the slider range ask for +200 dB; the gain is capped, never wrapped.
  const std::int8_t loud[10] = {-128, -128, -128, -128, -128, -128, -128, -128, -128, -128};
  for (std::int64_t g : Build256(loud, -128)) EXPECT_EQ(g, std::int64_t{1} << 62);
}

TEST(VorbisEqApply, SaturatesInsteadOfWrapping) {
  Record r;
  r.Set(true, 0, 0);  // +40 dB everywhere
  std::vector<ogg_int32_t> x(64);
  const ogg_int32_t in[] = {INT32_MAX, INT32_MIN, 30000000, -30000000, 1000, -1000, 0};
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = in[i % std::size(in)];
  ApplyVorbisEq(&r.vf, x.data(), 64);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const ogg_int32_t v = in[i % std::size(in)];
    if (std::llabs(v) >= 30000000) {
      EXPECT_EQ(x[i], v > 0 ? INT32_MAX : INT32_MIN) << i;
    } else {
      EXPECT_NEAR(x[i], v * 100.0, std::abs(v) * 0.001 + 1) << i;
    }
  }
}

TEST(VorbisEqApply, LeavesTheSpectrumAloneWhenOffFlatOrOfAnotherSize) {
  Record r;
  std::vector<ogg_int32_t> x(8192);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<ogg_int32_t>(i * 7919 % 200001) - 100000;
  const std::vector<ogg_int32_t> original = x;
  // Never switched on.
  ApplyVorbisEq(&r.vf, x.data(), 8192);
  EXPECT_EQ(x, original);
  // Band sliders one step below the middle and the preamp one above add up to 0 dB: gains of exactly 1.0.
  r.Set(true, 32, 31);
  for (int n : {32, 256, 8192}) {
    ASSERT_EQ(r.Table(n)[0], kUnity);
    ApplyVorbisEq(&r.vf, x.data(), n);
  }
  EXPECT_EQ(x, original);
  // A boost, but on a size without a table, or switched off (which keeps the tables).
  r.Set(true, 0, 0);
  const std::int64_t boosted = r.Table(1024)[5];
  ApplyVorbisEq(&r.vf, x.data(), 100);
  ApplyVorbisEq(&r.vf, x.data(), 16384);
  r.Set(false, 63, 63);
  EXPECT_EQ(r.Table(1024)[5], boosted);
  ApplyVorbisEq(&r.vf, x.data(), 1024);
  EXPECT_EQ(x, original);
  // On again rebuilds from the new values.
  r.Set(true, 63, 63);
  EXPECT_LT(r.Table(1024)[5], kUnity);
}

TEST(VorbisEqApply, ASpectrumIsScaledByOneWholeTableWhileTablesAreSwapped) {
  Record r;
  r.Set(true, 0, 31);  // about x 10.4
  constexpr int kN = 2048;
  constexpr ogg_int32_t kIn = 1000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> applied{0};
  std::thread decoder([&] {
    std::vector<ogg_int32_t> x(kN);
    while (!done.load()) {
      std::fill(x.begin(), x.end(), kIn);
      ApplyVorbisEq(&r.vf, x.data(), kN);
      for (int k = 1; k < kN; ++k) {
        if (x[k] != x[0]) {
          ++torn;
          break;
        }
      }
      ++applied;
    }
  });
  for (int i = 0; i < 400; ++i) r.Set(true, static_cast<std::int8_t>(i % 2 ? 0 : 63), 31);
  // The decoder thread has had its turn at least a few times.
  while (applied.load() < 10) std::this_thread::yield();
  done = true;
  decoder.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace

}  // namespace decoders_ogg_equalizer_test
