#pragma once
// Building MPEG audio streams byte by byte for the MP3 decoder's tests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoders/mp3/mp3_info.h"
#include "support/byte_builder.h"

namespace mp3test {

using namespace bytebuild;

inline constexpr std::uint32_t kCbr128 = 0xFFFB9000;  // MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo: 417
inline constexpr std::uint32_t kCbr320 = 0xFFFBE000;  // 1044 bytes
inline constexpr std::uint32_t kCbr64 = 0xFFFB5000;   // 208 bytes

// One frame: its header and a payload without sync bytes.
inline Bytes Frame(std::uint32_t header) {
  Bytes b;
  PutBe32(b, header);
  orv::Mp3FrameHeader h;
  if (orv::ParseMp3FrameHeader(b.data(), &h)) b.resize(h.frameLength, 0x55);
  return b;
}
inline Bytes Frames(std::uint32_t header, int count) {
  Bytes b;
  for (int i = 0; i < count; ++i) Append(b, Frame(header));
  return b;
}

// An ID3v2 tag with `body` bytes (plus a footer when asked).
inline Bytes Id3v2(std::uint32_t body, bool footer = false, std::uint8_t major = 3) {
  Bytes b = {'I', 'D', '3', major, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0)};
  for (int s = 21; s >= 0; s -= 7) b.push_back(static_cast<std::uint8_t>((body >> s) & 0x7F));
  b.resize(b.size() + body, 0x20);
  if (footer) {
    Bytes f = {'3', 'D', 'I', major, 0, 0x10};
    for (int s = 21; s >= 0; s -= 7) f.push_back(static_cast<std::uint8_t>((body >> s) & 0x7F));
    Append(b, f);
  }
  return b;
}

struct XingFields {
  const char* tag = "Xing";
  std::uint32_t flags = 0xF;
  std::uint32_t frames = 0;
  std::uint32_t bytes = 0;
  std::uint8_t toc[100] = {};
  std::string lameVersion;  // 5 characters after "LAME"; empty: no LAME part
  std::uint32_t peak = 0;   // fixed point, 23 fraction bits
  std::uint16_t radioGain = 0;
  std::uint16_t audiophileGain = 0;
};

// A first frame (MPEG-1, 128 kbit/s, stereo) carrying a Xing/Info header.
inline Bytes XingFrame(const XingFields& x, std::uint32_t header = kCbr128) {
  Bytes f = Frame(header);
  orv::Mp3FrameHeader h;
  orv::ParseMp3FrameHeader(f.data(), &h);
  std::fill(f.begin() + 4, f.end(), 0);
  std::size_t at = 4 + (h.lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32));
  Bytes fields(x.tag, x.tag + 4);
  PutBe32(fields, x.flags);
  if (x.flags & 1) PutBe32(fields, x.frames);
  if (x.flags & 2) PutBe32(fields, x.bytes);
  if (x.flags & 4) fields.insert(fields.end(), x.toc, x.toc + 100);
  if (x.flags & 8) PutBe32(fields, 57);
  if (!x.lameVersion.empty()) {
    fields.insert(fields.end(), {'L', 'A', 'M', 'E'});
    fields.insert(fields.end(), x.lameVersion.begin(), x.lameVersion.end());
    fields.insert(fields.end(), {0x24, 0x13});  // revision and method, low-pass
    PutBe32(fields, x.peak);
    fields.push_back(static_cast<std::uint8_t>(x.radioGain >> 8));
    fields.push_back(static_cast<std::uint8_t>(x.radioGain));
    fields.push_back(static_cast<std::uint8_t>(x.audiophileGain >> 8));
    fields.push_back(static_cast<std::uint8_t>(x.audiophileGain));
  }
  for (std::size_t i = 0; i < fields.size() && at + i < f.size(); ++i) f[at + i] = fields[i];
  return f;
}

}  // namespace mp3test
