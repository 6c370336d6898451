#pragma once
// Drives the AAC decoder through its module record with the WAVE tests' memory reader and collecting
// writer, and compares PCM against a reference decode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "wave_harness.h"

namespace aactest {

using Bytes = std::vector<std::uint8_t>;

inline std::string Fixture(const std::string& name) { return std::string(ORVANTO_FIXTURES) + "/aac/" + name; }

// One channel of interleaved 16-bit PCM.
inline std::vector<std::int16_t> Channel(const std::vector<std::int16_t>& pcm, int channels, int c) {
  std::vector<std::int16_t> out;
  for (std::size_t i = static_cast<std::size_t>(c); i < pcm.size(); i += static_cast<std::size_t>(channels)) {
    out.push_back(pcm[i]);
  }
  return out;
}

// The 16-bit samples of a RIFF file's data chunk and its channel count.
inline std::vector<std::int16_t> WavSamples(const Bytes& file, int* channels) {
  *channels = 0;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    std::uint32_t size;
    std::memcpy(&size, file.data() + at + 4, 4);
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && at + 10 < file.size()) *channels = file[at + 10];
    if (std::memcmp(file.data() + at, "data", 4) == 0) {
      const std::size_t n = std::min<std::size_t>(size, file.size() - at - 8) / 2;
      std::vector<std::int16_t> s(n);
      std::memcpy(s.data(), file.data() + at + 8, n * 2);
      return s;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

struct Match {
  int lag = 0;  // decoded[i] lines up with reference[i + lag]
  double snrDb = -std::numeric_limits<double>::infinity();
};

// The alignment (within +-maxLag samples) at which `decoded` best matches `reference`, and the SNR there
// over the samples both hold.
inline Match BestMatch(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& decoded,
                       int maxLag = 2048) {
  Match best;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < decoded.size(); i += 4) {
      const std::int64_t j = static_cast<std::int64_t>(i) + lag;
      if (j < 0 || j >= static_cast<std::int64_t>(reference.size())) continue;
      const double r = reference[static_cast<std::size_t>(j)], d = decoded[i];
      signal += r * r;
      noise += (r - d) * (r - d);
    }
    if (signal == 0) continue;
    const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
    if (snr > best.snrDb) best = Match{lag, snr};
  }
  return best;
}

// Energy of `samples` at `hz` (Goertzel), relative to the block's energy.
inline double ToneShare(const std::vector<std::int16_t>& samples, double hz, double rate) {
  const double pi = 3.14159265358979323846;
  const double k = 2 * std::cos(2 * pi * hz / rate);
  double s1 = 0, s2 = 0, energy = 0;
  for (std::int16_t x : samples) {
    const double s = x + k * s1 - s2;
    s2 = s1;
    s1 = s;
    energy += static_cast<double>(x) * x;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return energy == 0 ? 0 : 2 * power / (samples.size() * energy);
}

class AacDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wavetest::ResetCollector();
    source_ = wavetest::MemorySource{};
    reader_ = wavetest::MakeReader(&source_);
    writer_ = wavetest::MakeWriter();
    module_ = orv::GetAacDecoderModule();
    wavetest::BindDecoder(module_, &reader_, &writer_, host_.hwnd());
    module_->startFlags = 0;
    module_->startPosition = 0;
  }
  void TearDown() override { wavetest::ReleaseDecoder(module_); }

  struct Decoded {
    int result = -1;
    int endReason = -1;
    int rate = 0, channels = 0;
    std::int32_t lengthMs = 0;
    std::vector<std::int16_t> pcm;
  };

  Decoded Finish(int result) {
    Decoded d;
    d.result = result;
    d.lengthMs = module_->getLength();
    if (result == 0) d.endReason = host_.WaitEndOfStream();
    module_->stop();
    d.pcm = wavetest::CollectedSamples();
    wavetest::Collector& c = wavetest::Out();
    std::lock_guard<std::mutex> g(c.lock);
    d.rate = c.rate;
    d.channels = c.channels;
    return d;
  }
  Decoded PlayBytes(const Bytes& bytes, const std::u16string& name = u"/mem/test.aac") {
    source_.files[name] = bytes;
    return Finish(module_->play(name.c_str()));
  }
  static Bytes FixtureBytes(const std::string& name) { return wavetest::ReadFile(Fixture(name)); }

  wavetest::HostWindow host_;
  wavetest::MemorySource source_;
  orv::ReaderRecord reader_{};
  orv::OutModule writer_{};
  orv::DecModule* module_ = nullptr;
};

}  // namespace aactest
