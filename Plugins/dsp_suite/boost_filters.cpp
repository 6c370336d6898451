// Bass Boost and Variable Filters: one second-order filter over 16-bit PCM, coefficients from the Audio
// EQ Cookbook in Q24. Coefficients and history are 64-bit (a +50 dB gain needs more than 32), the
// recursion and the output round to nearest, and the corner stays below half the block's rate. Each
// module keeps its own coefficients and history: in one chain they run one after the other, and a shared
// filter would start afresh at every block.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp_suite/boost_filters.h"
#include "dsp_suite/modules.h"
#include "dsp_suite/suite.h"

namespace dsp_suite {

namespace {

constexpr double kQ24 = 16777216.0;
constexpr std::int64_t kHalfQ24 = std::int64_t{1} << 23;
// Far beyond any output (2^28 after the last shift), and small enough that no product overflows 64 bits.
constexpr std::int64_t kHistoryLimit = std::int64_t{1} << 36;
// The corner is kept at this fraction of the rate, clear of the poles' |z| = 1 at half the rate.
constexpr double kHighestCorner = 0.45;

enum Module { kBoostModule = 0, kFiltersModule = 1 };

struct FilterState {
  bool computed = false;
  std::int32_t rate = 0, frequency = 0, gain = 0, type = 0;
  double q = 0;
  Coefficients c;
  History history[2];
};

FilterState g_states[2];
BoostSettings g_boost;

void Process(FilterState& state, std::int16_t* s, std::int32_t n, std::int32_t channels) {
  const Coefficients c = state.c;
  History left = state.history[0];
  if (channels == 1) {
    for (std::int32_t i = 0; i < n; ++i) s[i] = FilterSample(c, left, s[i]);
  } else {
    // Both channels in one pass: their recursions are independent, so the processor overlaps them.
    History right = state.history[1];
    for (std::int32_t i = 0; i < n; ++i) {
      s[2 * i] = FilterSample(c, left, s[2 * i]);
      s[2 * i + 1] = FilterSample(c, right, s[2 * i + 1]);
    }
    state.history[1] = right;
  }
  state.history[0] = left;
}

std::int32_t Run(Module who, std::int16_t* s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                 std::int32_t rate) {
  if (!s || n <= 0 || bits != 16 || channels < 1 || channels > 2 || rate <= 0) return n;
  const std::int32_t frequency = g_boost.frequency.load(std::memory_order_relaxed);
  const std::int32_t gain = g_boost.gain.load(std::memory_order_relaxed);
  const std::int32_t type = who == kBoostModule ? kLowShelf : g_boost.type.load(std::memory_order_relaxed);
  const double q = g_boost.q.load(std::memory_order_relaxed);
  if (type < 0 || type > kPeaking) return n;
  FilterState& state = g_states[who];
  const bool same = state.computed && state.rate == rate && state.frequency == frequency && state.gain == gain &&
                    (who == kBoostModule || (state.type == type && state.q == q));
  if (!same) {
    state.computed = true;
    state.rate = rate;
    state.frequency = frequency;
    state.gain = gain;
    state.type = type;
    state.q = q;
    state.c = ComputeCoefficients(type, frequency, gain, q, rate);
    state.history[0] = state.history[1] = History{};
  }
  Process(state, s, n, channels);
  return n;
}

}  // namespace

BoostSettings& Boost() { return g_boost; }

Coefficients ComputeCoefficients(std::int32_t type, std::int32_t frequency, std::int32_t gain, double q,
                                 std::int32_t rate) {
  const double fc = std::min(static_cast<double>(std::max(frequency, 1)), rate * kHighestCorner);
  const double w0 = 2 * std::numbers::pi * fc / rate;
  const double sn = std::sin(w0), cs = std::cos(w0);
  const double A = std::pow(10.0, gain / 40.0), G = std::pow(10.0, gain / 20.0);
  const double alpha = sn / (2 * (q < 0.1 ? 1.0 : q));
  const double beta = std::sqrt((A * A + 1) - (A - 1) * (A - 1));
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  switch (type) {
    case kGain: b0 = G; break;
    case kLowPass:
      b0 = b2 = G * (1 - cs) / 2, b1 = G * (1 - cs);
      a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      break;
    case kHighPass:
      b0 = b2 = G * (1 + cs) / 2, b1 = -G * (1 + cs);
      a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      break;
    case kBandPass:
      b0 = G * alpha, b2 = -G * alpha;
      a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      break;
    case kNotch:
      b0 = b2 = G, b1 = -2 * G * cs;
      a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      break;
    case kLowShelf:
      b0 = A * ((A + 1) - (A - 1) * cs + beta * sn);
      b1 = 2 * A * ((A - 1) - (A + 1) * cs);
      b2 = A * ((A + 1) - (A - 1) * cs - beta * sn);
      a0 = (A + 1) + (A - 1) * cs + beta * sn;
      a1 = -2 * ((A - 1) + (A + 1) * cs);
      a2 = (A + 1) + (A - 1) * cs - beta * sn;
      break;
    case kHighShelf:
      b0 = A * ((A + 1) + (A - 1) * cs + beta * sn);
      b1 = -2 * A * ((A - 1) + (A + 1) * cs);
      b2 = A * ((A + 1) + (A - 1) * cs - beta * sn);
      a0 = (A + 1) - (A - 1) * cs + beta * sn;
      a1 = 2 * ((A - 1) - (A + 1) * cs);
      a2 = (A + 1) - (A - 1) * cs - beta * sn;
      break;
    case kPeaking:
      b0 = 1 + alpha * A, b1 = -2 * cs, b2 = 1 - alpha * A;
      a0 = 1 + alpha / A, a1 = -2 * cs, a2 = 1 - alpha / A;
      break;
    default: break;
  }
  const auto fixed = [a0](double v) { return static_cast<std::int64_t>(v / a0 * kQ24); };
  return {fixed(b0), fixed(b1), fixed(b2), fixed(a1), fixed(a2)};
}

std::int16_t FilterSample(const Coefficients& c, History& h, std::int16_t sample) {
  const std::int64_t x0 = std::int64_t{sample} * 256;
  const std::int64_t sum = c.b0 * x0 + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
  const std::int64_t y = std::clamp((sum + kHalfQ24) >> 24, -kHistoryLimit, kHistoryLimit);
  h.x2 = h.x1, h.x1 = x0, h.y2 = h.y1, h.y1 = y;
  return Limit16((y + 128) >> 8);
}

std::int32_t BassBoostInit() {
  g_boost.frequency = std::clamp(ReadSetting(kBoostKey, u"frequency", 60), 1, 21932);
  g_boost.gain = std::clamp(ReadSetting(kBoostKey, u"gain", 15), -50, 50);
  return 0;
}

std::int32_t FiltersInit() {
  const std::int32_t q = std::clamp(ReadSetting(kBoostKey, u"q", 100), 0, 100000);
  g_boost.q = static_cast<double>(static_cast<float>(q) * 0.01f);
  // A kind outside 0..7 (an edited registry) makes the filter pass blocks untouched.
  g_boost.type = ReadSetting(kBoostKey, u"type", 0);
  return 0;
}

void BoostFiltersQuit() {
  WriteSetting(kBoostKey, u"frequency", g_boost.frequency);
  WriteSetting(kBoostKey, u"gain", g_boost.gain);
  // Rounded: Q is the setting x 0.01 in single precision (0.69999999 for 70), so truncating would lower
  // the setting by one at every quit.
  WriteSetting(kBoostKey, u"q", static_cast<std::int32_t>(std::lround(g_boost.q.load() * 100)));
  WriteSetting(kBoostKey, u"type", g_boost.type);
}

std::int32_t BassBoostModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                    std::int32_t rate) {
  return Run(kBoostModule, s, n, channels, bits, rate);
}

std::int32_t FiltersModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                  std::int32_t rate) {
  return Run(kFiltersModule, s, n, channels, bits, rate);
}

}  // namespace dsp_suite
