#pragma once
// The AAC decoder's tests: the shared decoder harness bound to the AAC decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "support/decoder_harness.h"
#include "support/reference_pcm.h"

namespace aactest {

using namespace dectest;
using refpcm::Channel;

inline std::string Fixture(const std::string& name) { return dectest::Fixture("aac", name); }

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

class AacDecoderTest : public DecoderTest<orv::GetAacDecoderModule> {
 protected:
  Decoded PlayBytes(const Bytes& bytes, const std::u16string& name = u"/mem/test.aac") {
    return DecoderTest::PlayBytes(bytes, name);
  }
  static Bytes FixtureBytes(const std::string& name) { return ReadFile(Fixture(name)); }
};

}  // namespace aactest
