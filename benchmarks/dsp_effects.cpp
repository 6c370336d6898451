// links: dsp_suite_code
// CPU per second of 44.1 kHz stereo for each effect of dsp_suite.so over 300 s of pink noise, handed on
// in the WAV decoder's half-second blocks, against sox's comparable effect on the same noise (sox's CPU
// time with the effect minus without it, for the whole file). Counters: cpu_ms_per_audio_s (ours),
// sox_ms_per_audio_s and ratio (ours / sox's) where sox has a comparable effect, and core_percent (the
// share of one core that real-time playback takes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp_suite/modules.h"
#include "dsp_suite/suite.h"

namespace {

// Feeds the same generated noise to the effects and to sox and compares their CPU time. A
// benchmark calls Setup, sets its module's parameters where it needs to and gives RunEffect a
// chain of functions that change samples in place. RunEffect times them on its own thread, then,
// given a sox effect, asks SoxSeconds for the child processes' time on a WAV file of that noise.
// The noise, the file and sox's timings are made once and reused. The modules' settings are global
// and outlast a benchmark.
constexpr int kRate = 44100;
constexpr int kSeconds = 300;
constexpr int kBlock = kRate / 2;

const std::vector<std::int16_t>& PinkNoise() {
  static const std::vector<std::int16_t> noise = [] {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(kRate) * kSeconds * 2);
    std::mt19937 rng(53);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    // One filter state per channel: the samples are interleaved, so even indexes use b[0] and odd
    // ones b[1].
    double b[2][7] = {};
    for (std::size_t i = 0; i < pcm.size(); ++i) {
      double* s = b[i % 2];
      const double w = white(rng);
      // Paul Kellet's pink filter.
      s[0] = 0.99886 * s[0] + w * 0.0555179;
      s[1] = 0.99332 * s[1] + w * 0.0750759;
      s[2] = 0.96900 * s[2] + w * 0.1538520;
      s[3] = 0.86650 * s[3] + w * 0.3104856;
      s[4] = 0.55000 * s[4] + w * 0.5329522;
      s[5] = -0.7616 * s[5] - w * 0.0168980;
      const double pink = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362;
      // Stored after the sum, so s[6] adds the channel's previous white value to its next sample.
      s[6] = w * 0.115926;
      // The filter's terms can add up to about 69 at most, which gives about 24,900 here, so the
      // cast stays within 16 bits.
      pcm[i] = static_cast<std::int16_t>(pink * 0.11 * 3277);  // about -20 dBFS
    }
    return pcm;
  }();
  return noise;
}

std::string NoiseFile() {
  static const std::string path = [] {
    std::string p = "/tmp/orvanto-bench-pink-" + std::to_string(::getpid()) + ".wav";
    const auto& pcm = PinkNoise();
    std::ofstream out(p, std::ios::binary);
    const std::uint32_t bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    // Both helpers write the host's byte order, which must be little-endian for a WAV file.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // A 44-byte header; the RIFF size leaves out its own first 8 bytes, hence 36 + 52,920,000
    // here.
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16), u16(1), u16(2), u32(kRate);
    u32(kRate * 4), u16(4), u16(16), out.write("data", 4), u32(bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
    std::atexit([] { std::remove(NoiseFile().c_str()); });
    return p;
  }();
  return path;
}

// Counts only children that have ended and been waited for, which std::system has done by the time
// it returns.
double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// sox's CPU seconds for the file with `effect` (empty: none); the best of three.
double SoxSeconds(const std::string& effect) {
  static std::map<std::string, double> known;
  if (auto it = known.find(effect); it != known.end()) return it->second;
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const double before = ChildCpuSeconds();
    // With -n sox writes no output file, and -D keeps dithering out of the measured time.
    const std::string command = "sox -D '" + NoiseFile() + "' -n " + effect + " 2>/dev/null";
    // A failure is remembered too, as -1, so the same command is not tried again.
    if (std::system(command.c_str()) != 0) return known[effect] = -1;
    best = std::min(best, ChildCpuSeconds() - before);
  }
  return known[effect] = best;
}

using Modify = std::int32_t (*)(std::int16_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t);

// Counts only the calling thread, so other threads and time spent waiting stay out of the figure.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void RunEffect(benchmark::State& state, std::vector<Modify> chain, const std::string& soxEffect) {
  // Twice the noise, which leaves room behind the last block for an effect that returns more
  // frames than it was given.
  std::vector<std::int16_t> pcm(PinkNoise().size() * 2);
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(PinkNoise().begin(), PinkNoise().end(), pcm.begin());
    state.ResumeTiming();
    const double start = ThreadCpuSeconds();
    // A block is 22,050 frames, or 44,100 interleaved samples; the 26,460,000 samples make exactly
    // 600 blocks, so none is short.
    for (std::size_t at = 0; at < PinkNoise().size(); at += 2 * kBlock) {
      std::int32_t frames = kBlock;
      for (Modify m : chain) frames = m(pcm.data() + at, frames, 2, 16, kRate);
      benchmark::DoNotOptimize(frames);
    }
    benchmark::ClobberMemory();
    cpu += ThreadCpuSeconds() - start;
  }
  // Three iterations that take 0.9 s together give 0.9 / 3 / 300 = 0.001 s: 1 ms per second of
  // audio, or 0.1 percent of a core.
  const double perAudioSecond = cpu / static_cast<double>(state.iterations()) / kSeconds;
  state.counters["cpu_ms_per_audio_s"] = 1000.0 * perAudioSecond;
  state.counters["core_percent"] = 100.0 * perAudioSecond;
  if (!soxEffect.empty()) {
    // Subtracting the plain run takes out the shell, sox's start and its reading of the file.
    const double sox = (SoxSeconds(soxEffect) - SoxSeconds("")) / kSeconds;
    state.counters["sox_ms_per_audio_s"] = 1000.0 * sox;
    if (sox > 0) state.counters["ratio"] = perAudioSecond / sox;
  }
}

void Setup() {
  static const bool done = [] {
    using namespace dsp_suite;
    for (int i = 0; i < kModuleCount; ++i)
      if (i != kMultiDsp) GetDspModule(nullptr, i)->init();
    return true;
  }();
  (void)done;
}

void BM_BassBoost(benchmark::State& s) {
  Setup();
  RunEffect(s, {dsp_suite::BassBoostModifySamples}, "bass 15 60 1s");
}
void BM_FilterPeaking(benchmark::State& s) {
  Setup();
  dsp_suite::Boost().frequency = 1000, dsp_suite::Boost().gain = 6, dsp_suite::Boost().type = 7;
  RunEffect(s, {dsp_suite::FiltersModifySamples}, "equalizer 1000 1q 6");
  // Setup runs init only once per process, so the shared filter settings have to be put back by
  // hand for the benchmarks that follow.
  dsp_suite::Boost().frequency = 60, dsp_suite::Boost().gain = 15, dsp_suite::Boost().type = 0;
}
void BM_FilterLowPass(benchmark::State& s) {
  Setup();
  dsp_suite::Boost().frequency = 1000, dsp_suite::Boost().gain = 0, dsp_suite::Boost().type = 1;
  RunEffect(s, {dsp_suite::FiltersModifySamples}, "lowpass 1000 1q");
  dsp_suite::Boost().frequency = 60, dsp_suite::Boost().gain = 15, dsp_suite::Boost().type = 0;
}
void BM_Echo(benchmark::State& s) {
  Setup();
  RunEffect(s, {dsp_suite::EchoModifySamples}, "echo 1 0.5 52.245 1");
}
void BM_Chorus(benchmark::State& s) {
  Setup();
  RunEffect(s, {dsp_suite::ChorusModifySamples}, "chorus 1 0.6 20 0.666 0.25 10 -t");
}
void BM_Pitch(benchmark::State& s) {
  Setup();
  dsp_suite::PitchRate() = 150;
  // A lambda without captures converts to Modify; this one calls PitchMaxOutput with the block's
  // frame count before the block is processed.
  RunEffect(s, {[](std::int16_t* p, std::int32_t n, std::int32_t c, std::int32_t b, std::int32_t r) {
              dsp_suite::PitchMaxOutput(n);
              return dsp_suite::PitchModifySamples(p, n, c, b, r);
            }},
            "");
}
void BM_Stereo(benchmark::State& s) {
  Setup();
  dsp_suite::Stereo().separation = 128;
  RunEffect(s, {dsp_suite::StereoModifySamples}, "");
}
void BM_Surround(benchmark::State& s) {
  Setup();
  dsp_suite::SurroundAmount() = 128;
  RunEffect(s, {dsp_suite::SurroundModifySamples}, "");
}
// Bass Boost then Stereo Balance on each block, as a two-module Multi-DSP chain runs them.
void BM_BoostThenStereo(benchmark::State& s) {
  Setup();
  // Set here again, so that the result does not depend on BM_Stereo having run first.
  dsp_suite::Stereo().separation = 128;
  RunEffect(s, {dsp_suite::BassBoostModifySamples, dsp_suite::StereoModifySamples}, "");
}

BENCHMARK(BM_BassBoost)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPeaking)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterLowPass)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Echo)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chorus)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pitch)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stereo)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Surround)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostThenStereo)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
