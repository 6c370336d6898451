// links: core
// The equalizer's cost for one second of 44.1 kHz stereo 16-bit audio, with all bands flat (only the
// preamp runs) and with all bands set. Counters: ns_per_audio_second and realtime_factor (seconds of
// audio per second of processing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/equalizer.h"

namespace {

constexpr size_t kFrames = 44100;
constexpr size_t kBlockFrames = 1152;  // a typical decoder block

void RunSecond(benchmark::State& state, uint8_t bandValue, uint8_t preamp) {
  uint8_t bands[orv::kEqBandCount];
  for (uint8_t& b : bands) b = bandValue;
  orv::EqFilterBank bank;
  orv::SetupEqualizer(bank, 1, bands, preamp);

  std::mt19937 rng(1);
  std::uniform_int_distribution<int> d(-12000, 12000);
  std::vector<int16_t> source(kFrames * 2);
  for (int16_t& s : source) s = static_cast<int16_t>(d(rng));
  std::vector<int16_t> pcm(source.size());

  for (auto _ : state) {
    state.PauseTiming();
    pcm = source;
    state.ResumeTiming();
    for (size_t first = 0; first < kFrames; first += kBlockFrames) {
      const size_t frames = std::min(kBlockFrames, kFrames - first);
      orv::ApplyEqualizer(bank, pcm.data() + first * 2, frames * 4, 2);
    }
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  // One iteration is one second of audio: the inverted rate of iterations / 1e9 is ns per iteration.
  state.counters["ns_per_audio_second"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1e9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EqualizerFlatBands(benchmark::State& state) { RunSecond(state, orv::kEqSliderFlat, 20); }
void BM_EqualizerAllBandsSet(benchmark::State& state) { RunSecond(state, 10, 20); }

}  // namespace

BENCHMARK(BM_EqualizerFlatBands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EqualizerAllBandsSet)->Unit(benchmark::kMicrosecond);
