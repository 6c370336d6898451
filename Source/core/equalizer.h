#pragma once
// The player's own equalizer: a preamp gain and ten peaking filters (Q = 1) over interleaved signed
// 16-bit PCM, in fixed point with coefficients scaled by 2^28; plus the fixed-point FFT behind the
// visualization's spectrum.
//
// Slider bytes: 0-63 for each band and the preamp, 31 = 0 dB; a byte v stands for (31 - v) * 8 / 31 dB.
// Bytes above 63 (from a damaged file or setting) are taken as 63.
#include <cstddef>
#include <cstdint>

namespace orv {

inline constexpr int kEqBandCount = 10;
inline constexpr int kEqStageCount = 11;  // stage 0 the preamp, stages 1-10 the bands
inline constexpr uint8_t kEqSliderFlat = 31;
inline constexpr uint8_t kEqSliderMax = 63;
inline constexpr int kEqCoefficientShift = 28;

// Band centres of stages 1-10, in Hz; always designed for 44.1 kHz whatever the stream's rate.
inline constexpr int kEqBandCentres[kEqBandCount] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
inline constexpr double kEqDesignRate = 44100.0;

// One filter stage of one channel: history and coefficients (a0-normalised, scaled by 2^28).
struct EqSection {
  int32_t x1 = 0;     // previous input
  int32_t x2 = 0;     // the input before that
  int32_t y1 = 0;     // previous output
  int32_t y2 = 0;     // the output before that
  int32_t invA0 = 0;  // 1/a0 (kept, not used by the filter)
  int32_t a1 = 0;     // a1/a0, which equals b1/a0 for a peaking filter
  int32_t a2 = 0;
  int32_t b0 = 0;  // stage 0: the preamp gain
  int32_t unused = 0;
  int32_t b2 = 0;
};
static_assert(sizeof(EqSection) == 40);

struct EqFilterBank {
  EqSection stages[kEqStageCount][2];  // [stage][channel]
  int32_t eqBandsFlat = 1;             // all ten bands at 31: only the preamp is applied
};

// Slider byte to decibels, with out-of-range bytes clamped first.
double EqSliderToDb(int value);
uint8_t ClampEqSlider(int value);

// Recomputes the whole bank from ten band bytes (null: all flat) and the preamp byte, and clears all
// filter history. `on` is the equalizer's on/off word, which the set-up itself does not use.
void SetupEqualizer(EqFilterBank& bank, int32_t on, const uint8_t* bands, uint8_t preamp);
// Filters interleaved PCM in place. Channels is 1 or 2; blocks of other channel counts pass unchanged
// (the bank has sections for two channels). A trailing partial frame is left as it is.
void ApplyEqualizer(EqFilterBank& bank, int16_t* samples, size_t byteCount, int channels);

// The player's bank: set up on the user-interface thread, applied on the decoder thread; a lock
// keeps a set-up from tearing a block in progress.
void SetupEqualizer(int32_t on, const uint8_t* bands, uint8_t preamp);
void ApplyEqualizer(int16_t* samples, size_t byteCount, int channels);

// 32767 * sin(2 * pi * i / 1024), truncated toward zero; entries 256-511 are the cosine of 0-255.
extern const int32_t FftSineTable[512];

// In-place complex FFT over n = 2^log2n values (n at most 1024) held in re and im. Scaled mode clear:
// every stage halves (forward transform over n). Scaled mode set: block floating point, a stage halves
// only when some value exceeds 16383, and the result is the number of halved stages. -1 when n is too
// large (or log2n negative).
int ComputeFft(int32_t* re, int32_t* im, int log2n, int scaled);

}  // namespace orv
