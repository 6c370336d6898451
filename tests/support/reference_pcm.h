#pragma once
// Decodes compared with reference decodes: the samples of a WAV file, and how closely one run of 16-bit
// samples matches another.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace refpcm {

// The "data" chunk of a RIFF/WAVE file and the format that describes it.
struct WavData {
  int channels = 0;  // 0 without a "fmt " chunk
  int rate = 0;
  int bits = 0;
  std::string bytes;  // empty without a "data" chunk
  std::vector<std::int16_t> Samples() const {
    std::vector<std::int16_t> s(bytes.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
  }
};

inline std::uint32_t Le(std::string_view b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// A data chunk that claims more than the file holds ends at the file's end.
inline WavData ParseWav(std::string_view file) {
  WavData w;
  if (file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE") return w;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = Le(file, at + 4, 4);
    const std::string_view id = file.substr(at, 4);
    if (id == "fmt " && at + 24 <= file.size()) {
      w.channels = static_cast<int>(Le(file, at + 10, 2));
      w.rate = static_cast<int>(Le(file, at + 12, 4));
      w.bits = static_cast<int>(Le(file, at + 22, 2));
    } else if (id == "data") {
      w.bytes = std::string(file.substr(at + 8, size));
      return w;
    }
    at += 8 + std::size_t{size} + (size & 1);
  }
  return w;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline WavData ReadWav(const std::string& path) { return ParseWav(ReadBytes(path)); }

// A perfect match: no noise at all.
inline constexpr double kExactSnrDb = 200.0;

// Signal-to-noise ratio (dB) of `got` against `ref`: got[i] against ref[i + lag] for every `stride`th i
// from `from` on, at most `count` of them, where both hold a sample. -infinity when the reference is
// silent there.
inline double SnrDb(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& got, long lag = 0,
                    std::size_t from = 0, std::size_t count = std::numeric_limits<std::size_t>::max(),
                    std::size_t stride = 1) {
  double signal = 0, noise = 0;
  std::size_t n = 0;
  for (std::size_t i = from; i < got.size() && n < count; i += stride, ++n) {
    const long j = static_cast<long>(i) + lag;
    if (j < 0) continue;
    if (j >= static_cast<long>(ref.size())) break;
    const double r = ref[static_cast<std::size_t>(j)], d = r - got[i];
    signal += r * r;
    noise += d * d;
  }
  if (noise == 0) return signal == 0 ? -std::numeric_limits<double>::infinity() : kExactSnrDb;
  return 10 * std::log10(signal / noise);
}

struct Match {
  long lag = 0;  // got[i] lines up with ref[i + lag]
  double snrDb = -std::numeric_limits<double>::infinity();
};

// The lag from `first` to `last` (in steps of `step`) at which `got` matches `ref` best, measured as by
// SnrDb with the other arguments.
inline Match BestLag(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& got, long first, long last,
                     long step = 1, std::size_t from = 0, std::size_t count = std::numeric_limits<std::size_t>::max(),
                     std::size_t stride = 1) {
  Match best;
  for (long lag = first; lag <= last; lag += step) {
    const double snr = SnrDb(ref, got, lag, from, count, stride);
    if (snr > best.snrDb) best = Match{lag, snr};
  }
  return best;
}

// One channel of interleaved samples.
inline std::vector<std::int16_t> Channel(const std::vector<std::int16_t>& pcm, int channels, int c) {
  std::vector<std::int16_t> out;
  for (std::size_t i = static_cast<std::size_t>(c); i < pcm.size(); i += static_cast<std::size_t>(channels)) {
    out.push_back(pcm[i]);
  }
  return out;
}

}  // namespace refpcm
