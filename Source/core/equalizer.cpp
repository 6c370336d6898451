#include "core/equalizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

namespace orv {

namespace {

constexpr double kCoefficientScale = 268435456.0;  // 2^28

int32_t Saturate32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t ToFixed(double coefficient) {
  // Truncation toward zero; clamped first so that the conversion is always defined.
  const double scaled = std::trunc(coefficient * kCoefficientScale);
  return static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

// The high 32 bits of the product, kept in 64 bits: the history may exceed what the filter's
// 32-bit words hold, and then it saturates instead of wrapping.
inline int64_t High(int64_t value, int32_t coefficient) { return (value * coefficient) >> 32; }

constexpr size_t kChunkFrames = 256;

// One band stage: y = (hi(x2 b2) - hi(y2 a2) + hi((x1 - y1) a1) + hi(x b0)) * 16.
struct StageState {
  int32_t x1, x2, y1, y2;
  const int32_t a1, a2, b0, b2;
  explicit StageState(const EqSection& s)
      : x1(s.x1),
        x2(s.x2),
        y1(s.y1),
        y2(s.y2),
        a1(s.a1),
        a2(s.a2),
        b0(s.b0),
        b2(s.b2) {}
  int32_t Step(int32_t x) {
    const int64_t sum = High(x2, b2) - High(y2, a2) + High(int64_t{x1} - y1, a1) + High(x, b0);
    const int32_t y = Saturate32(sum * 16);
    x2 = x1;
    y2 = y1;
    x1 = x;
    y1 = y;
    return y;
  }
  void Store(EqSection& s) const {
    s.x1 = x1;
    s.x2 = x2;
    s.y1 = y1;
    s.y2 = y2;
  }
};

void RunStage(EqSection& section, int32_t* x, size_t count) {
  StageState s(section);
  for (size_t i = 0; i < count; ++i) x[i] = s.Step(x[i]);
  s.Store(section);
}

void RunStagePair(EqSection& left, EqSection& right, int32_t* xl, int32_t* xr, size_t count) {
  StageState l(left), r(right);
  for (size_t i = 0; i < count; ++i) {
    xl[i] = l.Step(xl[i]);
    xr[i] = r.Step(xr[i]);
  }
  l.Store(left);
  r.Store(right);
}

}  // namespace

uint8_t ClampEqSlider(int value) { return static_cast<uint8_t>(std::clamp(value, 0, int{kEqSliderMax})); }

double EqSliderToDb(int value) { return (31.0 - ClampEqSlider(value)) * 8.0 / 31.0; }

void SetupEqualizer(EqFilterBank& bank, int32_t /*on*/, const uint8_t* bands, uint8_t preamp) {
  bank.eqBandsFlat = 1;
  for (int stage = 0; stage < kEqStageCount; ++stage) {
    const uint8_t v = ClampEqSlider(stage == 0 ? preamp : (bands ? bands[stage - 1] : kEqSliderFlat));
    const double g = EqSliderToDb(v);
    EqSection s;
    if (stage == 0) {
      s.b0 = ToFixed(std::pow(10.0, g / 20.0));
    } else {
      if (v != kEqSliderFlat) bank.eqBandsFlat = 0;
      const double w = 2.0 * std::numbers::pi * kEqBandCentres[stage - 1] / kEqDesignRate;
      const double A = std::pow(10.0, g / 40.0);
      const double alpha = std::sin(w) / 2.0;
      const double a0 = 1.0 + alpha / A;
      const double b0 = 1.0 + alpha * A;
      const double a1 = -2.0 * std::cos(w);
      const double b2 = 1.0 - alpha * A;
      const double a2 = 1.0 - alpha / A;
      s.invA0 = ToFixed(1.0 / a0);
      s.a1 = ToFixed(a1 / a0);
      s.a2 = ToFixed(a2 / a0);
      s.b0 = ToFixed(b0 / a0);
      s.b2 = ToFixed(b2 / a0);
    }
    bank.stages[stage][0] = s;
    bank.stages[stage][1] = s;
  }
}

void ApplyEqualizer(EqFilterBank& bank, int16_t* samples, size_t byteCount, int channels) {
  if (byteCount / 2 < 1 || !samples || (channels != 1 && channels != 2)) return;
  const size_t stride = static_cast<size_t>(channels);
  const size_t frames = byteCount / 2 / stride;

  // Channels are independent, and each stage depends only on its own history, so running one stage
  // over a chunk before the next gives the same numbers as the sample-by-sample cascade, while the
  // history stays in registers and the two channels' recursions overlap.
  int32_t x[2][kChunkFrames];
  for (size_t first = 0; first < frames; first += kChunkFrames) {
    const size_t count = std::min(kChunkFrames, frames - first);
    int16_t* block = samples + first * stride;
    for (size_t c = 0; c < stride; ++c) {
      const int32_t gain = bank.stages[0][c].b0;
      for (size_t i = 0; i < count; ++i) {
        // The sample times the preamp gain, with 12 fractional bits.
        x[c][i] = Saturate32(High(int64_t{block[i * stride + c]} * 4096, gain) * 16);
      }
    }
    if (!bank.eqBandsFlat) {
      for (int stage = 1; stage < kEqStageCount; ++stage) {
        if (stride == 2) {
          RunStagePair(bank.stages[stage][0], bank.stages[stage][1], x[0], x[1], count);
        } else {
          RunStage(bank.stages[stage][0], x[0], count);
        }
      }
    }
    for (size_t c = 0; c < stride; ++c) {
      for (size_t i = 0; i < count; ++i) {
        block[i * stride + c] = static_cast<int16_t>(std::clamp(x[c][i] >> 12, -32768, 32767));
      }
    }
  }
}

namespace {
std::mutex g_bankLock;
EqFilterBank g_bank;
}  // namespace

void SetupEqualizer(int32_t on, const uint8_t* bands, uint8_t preamp) {
  EqFilterBank fresh;
  SetupEqualizer(fresh, on, bands, preamp);
  std::lock_guard lock(g_bankLock);
  g_bank = fresh;
}

void ApplyEqualizer(int16_t* samples, size_t byteCount, int channels) {
  std::lock_guard lock(g_bankLock);
  ApplyEqualizer(g_bank, samples, byteCount, channels);
}

// --- FFT ----------------------------------------------------------------------------------------------

const int32_t FftSineTable[512] = {
#include "core/fft_sine_table.inc"
};

namespace {

// Sine of index i (angle 2 * pi * i / 1024) for i up to 767: a twiddle's cosine lies 256 entries on,
// beyond the table's half period for the second half of the angles, where it is the negated entry.
int32_t SineAt(int i) { return i < 512 ? FftSineTable[i] : -FftSineTable[i - 512]; }

}  // namespace

int ComputeFft(int32_t* re, int32_t* im, int log2n, int scaled) {
  if (log2n < 0 || log2n > 10) return -1;
  const int n = 1 << log2n;

  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  if (n < 2) return 0;

  int halvedStages = 0;
  for (int h = 1; h < n; h <<= 1) {
    bool halve = true;
    int sinSign = -1;
    if (scaled) {
      sinSign = 1;
      halve = false;
      for (int i = 0; i < n && !halve; ++i) {
        halve = std::abs(int64_t{re[i]}) > 16383 || std::abs(int64_t{im[i]}) > 16383;
      }
      if (halve) ++halvedStages;
    }
    const int step = 512 / h;
    for (int j = 0; j < h; ++j) {
      const int index = j * step;
      int64_t wr = SineAt(index + 256);
      int64_t wi = sinSign * SineAt(index);
      if (halve) {
        wr /= 2;
        wi /= 2;
      }
      for (int a = j; a < n; a += 2 * h) {
        const int b = a + h;
        const int64_t br = re[b], bi = im[b];
        const int64_t tr = (br * wr - bi * wi) >> 15;
        const int64_t ti = (br * wi + bi * wr) >> 15;
        int64_t ar = re[a], ai = im[a];
        if (halve) {
          ar /= 2;
          ai /= 2;
        }
        re[a] = Saturate32(ar + tr);
        im[a] = Saturate32(ai + ti);
        re[b] = Saturate32(ar - tr);
        im[b] = Saturate32(ai - ti);
      }
    }
  }
  return scaled ? halvedStages : 0;
}

}  // namespace orv
