// links: app mpg123
// The visualization's display tick and its share of the decode thread.
// - BM_Tick/<mode>: one display tick with a due sample block at 480x640 in each built-in mode (1
//   oscilloscope, 2 spectrum, 3 album art), the panel drawing into the real player window's skin. Goal:
//   under 1.6 ms a tick (5% of one core at 30 frames a second).
// - BM_PluginHostShare: the host's part of a plug-in frame over the large area (choosing and converting the
//   block, the module's waveform and spectrum, colour cycling, lending the DC) around a module that draws
//   nothing.
// - BM_DecodeSecond and BM_AddSamplesSecond: one second of a 44.1 kHz stereo MP3 decoded, and the same PCM
//   handed to the ring as the decoder hands it (one MP3 frame a call). Goal: AddSamples under 1% of
//   decoding.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/vis/vis_samples.h"

namespace {

std::vector<int16_t> DecodeFixture(double* seconds) {
  std::vector<int16_t> pcm;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) return pcm;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open(h, ORVANTO_FIXTURES_DIR "/mp3/cbr128.mp3") == MPG123_OK) {
    unsigned char buffer[16384];
    size_t done = 0;
    int rc;
    while ((rc = mpg123_read(h, buffer, sizeof buffer, &done)) == MPG123_OK || rc == MPG123_NEW_FORMAT || done) {
      const auto* samples = reinterpret_cast<const int16_t*>(buffer);
      pcm.insert(pcm.end(), samples, samples + done / 2);
      if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(h);
  }
  mpg123_delete(h);
  *seconds = static_cast<double>(pcm.size()) / (44100.0 * 2);
  return pcm;
}

void BM_DecodeSecond(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    auto pcm = DecodeFixture(&seconds);
    benchmark::DoNotOptimize(pcm.data());
  }
  // Seconds of audio per second of work: AddSamples' share of decoding is the ratio of the two figures.
  state.counters["audio_s_per_s"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeSecond)->Unit(benchmark::kMillisecond);

void BM_AddSamplesSecond(benchmark::State& state) {
  double seconds = 0;
  const auto pcm = DecodeFixture(&seconds);
  orv::vis::VisSampleRing ring;
  ring.Allocate(orv::vis::VisRingCount(30, 5000));
  constexpr int32_t kFrameBytes = 1152 * 4;  // one MP3 frame of 16-bit stereo
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  const auto total = static_cast<int32_t>(pcm.size() * 2);
  int64_t stamp = 0;
  for (auto _ : state) {
    for (int32_t at = 0; at + kFrameBytes <= total; at += kFrameBytes) {
      ring.Store(bytes + at, kFrameBytes, 2, 16, static_cast<int32_t>(stamp), 44100, 30);
      stamp += 1152 * 1000 / 44100;
      // The tick takes blocks as they fall due; without it the ring would stay full.
      if (const int32_t due = ring.Choose(static_cast<int32_t>(stamp), 33); due >= 0) ring.Take(due, nullptr);
    }
  }
  // Seconds of audio per second of work: AddSamples' share of decoding is the ratio of the two figures.
  state.counters["audio_s_per_s"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddSamplesSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
