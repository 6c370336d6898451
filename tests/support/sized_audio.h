#pragma once
// Audio files of a chosen size in each format the player's own HTTP client plays, made from the small
// fixtures without an encoder: the frames (MP3, ADTS AAC) or audio pages (Ogg Vorbis) repeated, or
// samples made up (WAV). Each is a valid file that decodes the same way every time.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/lyrics_mp3.h"
#include "test_paths.h"

namespace sized_audio {

inline std::string Fixture(const std::string& relative) {
  std::ifstream in(std::string(ORVANTO_FIXTURES "/") + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Repeats `unit` after `head` until the file reaches `size` bytes (at least one unit).
inline std::string Repeated(const std::string& head, const std::string& unit, std::size_t size) {
  std::string out = head;
  do {
    out += unit;
  } while (!unit.empty() && out.size() < size);
  return out;
}

// The frames of a constant-rate MP3 after its Info frame (417 bytes, whose frame count would give the
// length of the small file).
inline std::string Mp3(std::size_t size) { return Repeated("", Fixture("mp3/cbr128.mp3").substr(417), size); }

// The same behind an ID3v2.3 tag holding a cover (APIC) of `cover` bytes, as a tagger embeds album art.
inline std::string Mp3WithCover(std::size_t cover, std::size_t size) {
  std::string picture = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" + std::string(1, '\0');
  for (std::size_t i = 0; i < cover; ++i) picture += static_cast<char>((i * 2654435761u) >> 24);
  const std::vector<char> frame = testsupport::Id3Frame("APIC", picture);
  std::string tag = std::string("ID3\x03\x00\x00", 6);
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((frame.size() >> shift) & 0x7F);
  return tag + std::string(frame.begin(), frame.end()) + Mp3(size);
}

// ADTS frames stand alone: the whole file repeated.
inline std::string Adts(std::size_t size) { return Repeated("", Fixture("aac/mono.aac"), size); }

// 16-bit stereo PCM at 44100 Hz: a sweep of values that never repeats within a second.
inline std::string Wav(std::size_t size) {
  const std::size_t data = (size > 44 ? size - 44 : 0) / 4 * 4;
  std::string out = "RIFF";
  const auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(static_cast<std::uint32_t>(36 + data), 4);
  out += "WAVEfmt ";
  put(16, 4), put(1, 2), put(2, 2), put(44100, 4), put(44100 * 4, 4), put(4, 2), put(16, 2);
  out += "data";
  put(static_cast<std::uint32_t>(data), 4);
  for (std::size_t i = 0; i < data / 4; ++i) {
    put(static_cast<std::uint32_t>((i * 7919) % 65536), 2);
    put(static_cast<std::uint32_t>((i * 104729 + 12345) % 65536), 2);
  }
  return out;
}

// The length of the Ogg page at `at`: its header, segment table and body.
inline std::size_t OggPageLength(std::string_view file, std::size_t at) {
  const auto segments = static_cast<std::uint8_t>(file[at + 26]);
  std::size_t length = 27 + segments;
  for (std::size_t i = 0; i < segments; ++i) length += static_cast<std::uint8_t>(file[at + 27 + i]);
  return length;
}

inline std::uint32_t OggCrc(std::string_view page) {
  std::uint32_t crc = 0;
  for (const char ch : page) {
    crc ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(ch)) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The audio pages of a Vorbis file repeated behind its header pages, each page numbered on, its
// granule position moved on by the file's and its checksum made anew; only the last page ends the stream.
inline std::string Ogg(std::size_t size) {
  const std::string file = Fixture("ogg/stereo.ogg");
  std::vector<std::string> pages;
  for (std::size_t at = 0; at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0;) {
    pages.push_back(file.substr(at, OggPageLength(file, at)));
    at += pages.back().size();
  }
  const auto granule = [](const std::string& page) {
    std::uint64_t g = 0;
    for (int i = 7; i >= 0; --i) g = g << 8 | static_cast<std::uint8_t>(page[6 + i]);
    return g;
  };
  std::size_t firstAudio = 0;
  while (firstAudio < pages.size() && granule(pages[firstAudio]) == 0) ++firstAudio;
  if (firstAudio == pages.size()) return {};
  const std::uint64_t step = granule(pages.back());
  std::string out;
  for (std::size_t i = 0; i < firstAudio; ++i) out += pages[i];
  std::uint32_t sequence = static_cast<std::uint32_t>(firstAudio);
  for (std::uint64_t round = 0; out.size() < size || round == 0; ++round) {
    for (std::size_t i = firstAudio; i < pages.size(); ++i) {
      std::string page = pages[i];
      page[5] = static_cast<char>(page[5] & ~0x04);
      if (const std::uint64_t g = granule(page); g != ~std::uint64_t{0}) {
        for (int b = 0; b < 8; ++b) page[6 + b] = static_cast<char>(((g + round * step) >> (8 * b)) & 0xFF);
      }
      for (int b = 0; b < 4; ++b) page[18 + b] = static_cast<char>((sequence >> (8 * b)) & 0xFF);
      ++sequence;
      out += page;
    }
  }
  // The last page ends the stream; every page's checksum covers what it now holds.
  const std::size_t lastPage = out.size() - pages.back().size();
  out[lastPage + 5] = static_cast<char>(out[lastPage + 5] | 0x04);
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t length = OggPageLength(out, at);
    for (int b = 0; b < 4; ++b) out[at + 22 + b] = 0;
    const std::uint32_t crc = OggCrc(std::string_view(out).substr(at, length));
    for (int b = 0; b < 4; ++b) out[at + 22 + b] = static_cast<char>((crc >> (8 * b)) & 0xFF);
    at += length;
  }
  return out;
}

}  // namespace sized_audio
