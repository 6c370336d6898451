#pragma once
// The WAVE decoder's tests: the shared decoder harness bound to the WAVE decoder, and WAVE and AU files
// built byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decoders/wave/wave_decoder.h"
#include "support/decoder_harness.h"

namespace wavetest {

using namespace dectest;

inline std::string Fixture(const std::string& name) { return dectest::Fixture("wave", name); }

class WaveDecoderTest : public DecoderTest<orv::GetWaveDecoderModule> {
 protected:
  Decoded PlayBytes(const Bytes& bytes, const std::u16string& name = u"/mem/test.wav") {
    return DecoderTest::PlayBytes(bytes, name);
  }
  Decoded PlayFixture(const std::string& name) { return Play(plat::text::Utf8ToUtf16(Fixture(name))); }
};

// ---- Building files -----------------------------------------------------------------------------------

inline void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

inline void Chunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t sizeField) {
  PutId(b, id);
  Put32(b, sizeField);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
}
inline void Chunk(Bytes& b, const char* id, const Bytes& body) {
  Chunk(b, id, body, static_cast<std::uint32_t>(body.size()));
}

inline Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                 std::uint16_t align = 0, std::uint32_t avg = 0) {
  Bytes f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  if (align == 0) align = static_cast<std::uint16_t>(channels * bits / 8);
  Put32(f, avg ? avg : align * rate);
  Put16(f, align);
  Put16(f, bits);
  return f;
}

// RIFF/WAVE around the chunks.
inline Bytes Riff(const Bytes& chunks) {
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, static_cast<std::uint32_t>(chunks.size() + 4));
  PutId(b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// 16-bit mono samples whose value is their frame number (modulo 32768).
inline Bytes Ramp16(std::uint32_t frames) {
  Bytes d;
  for (std::uint32_t i = 0; i < frames; ++i) Put16(d, i & 0x7FFF);
  return d;
}

inline Bytes Wave16Mono(std::uint32_t rate, const Bytes& data) {
  Bytes c;
  Chunk(c, "fmt ", Fmt(1, 1, rate, 16));
  Chunk(c, "data", data);
  return Riff(c);
}

// The fixture script's signal: channel c carries 0.5/(c+1) * sin(2 pi 200 (c+1) t).
inline double Expected(int channel, std::uint32_t frame, std::uint32_t rate) {
  const double pi = 3.14159265358979323846;
  return 0.5 / (channel + 1) * std::sin(2 * pi * 200 * (channel + 1) * frame / rate) * 32768.0;
}

}  // namespace wavetest
