#pragma once
// The filter arithmetic of Bass Boost and Variable Filters, for the modules and their tests.
#include <cstdint>

namespace dsp_suite {

// Filter kinds of Variable Filters; Bass Boost is always the low shelf.
enum FilterKind : std::int32_t {
  kGain = 0,
  kLowPass = 1,
  kHighPass = 2,
  kBandPass = 3,
  kNotch = 4,
  kLowShelf = 5,
  kHighShelf = 6,
  kPeaking = 7,
};

// Q24, already divided by a0.
struct Coefficients {
  std::int64_t b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
// The last two inputs and outputs, times 256.
struct History {
  std::int64_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

Coefficients ComputeCoefficients(std::int32_t type, std::int32_t frequency, std::int32_t gain, double q,
                                 std::int32_t rate);
std::int16_t FilterSample(const Coefficients& c, History& h, std::int16_t sample);

}  // namespace dsp_suite
