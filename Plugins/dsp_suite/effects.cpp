// Echo, Pitch Adjust, Stereo Balance and Surround: 16-bit PCM in place.
#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "dsp_suite/modules.h"
#include "dsp_suite/suite.h"
#include "dsp_suite/thread_answer.h"

namespace dsp_suite {

namespace {

// ---- Echo: the input of 2,304 frames before, half and half with the input. One continuous line, so
// that every frame takes part whatever the decoder's block size.
constexpr std::int32_t kEchoFrames = 4 * 576;

// A ring of kEchoFrames interleaved frames. Zero channels means it has no storage yet, so the
// first usable block allocates it.
struct EchoLine {
  std::vector<std::int16_t> samples;
  std::int32_t channels = 0;
  std::int32_t position = 0;  // frame
};
EchoLine g_echo;

// ---- Pitch.
std::atomic<std::int32_t> g_pitch{100};
// The rate of the last size answer on this thread: the block that follows is resampled at it, so the
// room the decoder made for it always suffices.
ThreadAnswer g_answeredPitch;
// PitchModifySamples holds it for the whole conversion, so PitchQuit cannot free the buffer in the
// middle of a block.
std::mutex g_pitchLock;  // the scratch buffer
std::vector<std::int16_t> g_pitchScratch;

// Returns the rate within 50..200 and stores the limited value back, but only if the setting still
// holds what was read here: a change made meanwhile by the dialog wins. The result is never zero,
// which PitchFrames needs for its division.
std::int32_t LimitedPitch() {
  std::int32_t q = g_pitch.load(std::memory_order_relaxed);
  const std::int32_t limited = std::clamp(q, 50, 200);
  if (limited != q) g_pitch.compare_exchange_strong(q, limited, std::memory_order_relaxed);
  return limited;
}

// Frames that n input frames become at rate q. The ratio is first cut to whole thousandths: 1152
// frames at 150 give 1152 * 666 / 1000 = 767. The size answer and the conversion both use this
// function, so their counts agree for the same n and q.
std::int32_t PitchFrames(std::int32_t n, std::int32_t q) {
  const std::int64_t m = std::int64_t{n} * (100000 / q) / 1000;
  return static_cast<std::int32_t>(std::min<std::int64_t>(m, std::numeric_limits<std::int32_t>::max()));
}

// ---- Stereo Balance and Surround.
StereoSettings g_stereo;
std::atomic<std::int32_t> g_surround{0};

}  // namespace

// ---- Echo -------------------------------------------------------------------------------------------

std::int32_t EchoInit() {
  // Dropping the storage and the channel count makes the next block start from silence.
  g_echo = EchoLine{};
  return 0;
}

std::int32_t EchoModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits, std::int32_t) {
  if (!s || n <= 0 || bits != 16 || channels <= 0) return n;
  if (channels != g_echo.channels) {
    // A new channel count starts from silence.
    try {
      g_echo.samples.assign(static_cast<std::size_t>(kEchoFrames) * channels, 0);
    } catch (const std::bad_alloc&) {
      // Back to zero channels, so the next block tries the allocation again instead of using a
      // line of the wrong size.
      g_echo = EchoLine{};
      return n;
    }
    g_echo.channels = channels;
    g_echo.position = 0;
  }
  std::int16_t* line = g_echo.samples.data();
  std::int32_t position = g_echo.position;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int16_t* frame = s + static_cast<std::size_t>(i) * channels;
    // The slot at the current position holds the oldest frame, written kEchoFrames frames ago; it
    // is read first and then takes the new input.
    std::int16_t* delayed = line + static_cast<std::size_t>(position) * channels;
    for (std::int32_t c = 0; c < channels; ++c) {
      const std::int16_t input = frame[c];
      // Halving each part before adding keeps the sum within 16 bits: twice 32767 gives 16383 +
      // 16383 = 32766.
      frame[c] = Limit16(delayed[c] / 2 + input / 2);
      // The input is stored, not the mixed output, so each sound repeats once instead of fading
      // out over many echoes.
      delayed[c] = input;
    }
    if (++position == kEchoFrames) position = 0;
  }
  g_echo.position = position;
  return n;
}

// ---- Pitch ------------------------------------------------------------------------------------------

std::atomic<std::int32_t>& PitchRate() { return g_pitch; }

std::int32_t PitchInit() {
  g_pitch = ReadSetting(kEchoKey, u"pitch", 100);
  LimitedPitch();
  return 0;
}

void PitchQuit() {
  WriteSetting(kEchoKey, u"pitch", LimitedPitch());
  std::lock_guard<std::mutex> lock(g_pitchLock);
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<std::int16_t>().swap(g_pitchScratch);
}

// Call this before PitchModifySamples on the same thread: it notes the rate it answered for, so
// moving the bar between the two calls cannot make the block outgrow its room.
std::int32_t PitchMaxOutput(std::int32_t n) {
  const std::int32_t q = LimitedPitch();
  g_answeredPitch.Set(static_cast<std::uintptr_t>(q));
  return PitchFrames(n, q);
}

std::int32_t PitchModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits, std::int32_t) {
  const auto answered = static_cast<std::int32_t>(g_answeredPitch.Take());
  // Zero stands for no answer on this thread. A real one cannot be zero, as LimitedPitch returns
  // at least 50.
  const std::int32_t q = answered != 0 ? answered : LimitedPitch();
  // Past this point the result is written over the input, so s needs room for PitchFrames(n, q)
  // frames: at rate 50, twice the n it came with.
  if (!s || n <= 0 || q == 100 || bits != 16 || channels < 1 || channels > 2) return n;
  const std::int32_t m = PitchFrames(n, q);
  const std::size_t count = static_cast<std::size_t>(n) * channels;
  std::lock_guard<std::mutex> lock(g_pitchLock);
  if (g_pitchScratch.size() < count) {
    try {
      // The old buffer goes first, so that the two never exist together. If the new one cannot be
      // had, the block keeps its original length.
      std::vector<std::int16_t>().swap(g_pitchScratch);
      g_pitchScratch.resize(count + 1);
    } catch (const std::bad_alloc&) {
      return n;
    }
  }
  // A very short block can vanish: one frame at 200 gives 500 / 1000 = 0. Leaving here also avoids
  // dividing by zero below.
  if (m == 0) return 0;
  // Output overwrites the input in place, and below rate 100 it would overtake the frames still to
  // be read, hence the copy.
  std::copy(s, s + count, g_pitchScratch.data());
  // Input frames per output frame with 14 fraction bits: 1152 frames to 576 give 32768, every
  // second frame. Rounding down keeps the last index below n. Frames are picked, not interpolated.
  const std::int64_t step = std::int64_t{n} * 16384 / m;
  std::int64_t f = 0;
  for (std::int32_t i = 0; i < m; ++i, f += step) {
    const std::size_t from = static_cast<std::size_t>(f >> 14) * channels;
    const std::size_t to = static_cast<std::size_t>(i) * channels;
    for (std::int32_t c = 0; c < channels; ++c) s[to + c] = g_pitchScratch[from + c];
  }
  return m;
}

// ---- Stereo Balance ---------------------------------------------------------------------------------

StereoSettings& Stereo() { return g_stereo; }

std::int32_t StereoInit() {
  g_stereo.separation = std::clamp(ReadSetting(kEchoKey, u"stereo", 0), 0, 255);
  g_stereo.panning = std::clamp(ReadSetting(kEchoKey, u"stereo_panning", 0), -100, 100);
  // A mode outside 0..2 (an edited registry) makes the module pass blocks untouched.
  g_stereo.mode = ReadSetting(kEchoKey, u"stereo_mode", 0);
  return 0;
}

void StereoQuit() {
  WriteSetting(kEchoKey, u"stereo", g_stereo.separation);
  WriteSetting(kEchoKey, u"stereo_panning", g_stereo.panning);
  WriteSetting(kEchoKey, u"stereo_mode", g_stereo.mode);
}

std::int32_t StereoModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits, std::int32_t) {
  const std::int32_t sep = std::clamp(g_stereo.separation.load(std::memory_order_relaxed), 0, 255);
  const std::int32_t p = std::clamp(g_stereo.panning.load(std::memory_order_relaxed), -100, 100);
  const std::int32_t mode = g_stereo.mode.load(std::memory_order_relaxed);
  if (!s || n <= 0 || sep == 0 || channels != 2 || bits != 16 || mode < 0 || mode > 2) return n;
  const std::int64_t gs = MakeupGain(sep);
  // Only the side opposite the panning is lowered: p = -30 gives 100 and 70. The sum lies between
  // 100 and 200, so the mono mix can divide by it.
  const std::int64_t wl = p < 0 ? 100 : 100 - p, wr = p < 0 ? p + 100 : 100;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int16_t* f = s + 2 * static_cast<std::size_t>(i);
    // Both inputs are read before either output is written, since each result may need both.
    const std::int64_t L = f[0], R = f[1];
    switch (mode) {
      case 0:
        // Takes up to half of the other channel away: at 255, L = 1000 and R = 400 become 800 and
        // -100 before the gain.
        f[0] = Limit16(gs * (L - sep * R / 510) / 255);
        f[1] = Limit16(gs * (R - sep * L / 510) / 255);
        break;
      case 1:
        if (p < 0) f[1] = Limit16((p + 100) * R / 100);
        else f[0] = Limit16((100 - p) * L / 100);
        break;
      default: {
        // A weighted average for both outputs. Dividing by the sum of the weights keeps the level:
        // with p = -30 and both inputs 1000, (700 + 1000) * 100 / 170 = 1000.
        const std::int64_t m = ((p < 0 ? wr * R / 100 : R) + (p < 0 ? L : wl * L / 100)) * 100 / (wl + wr);
        f[0] = f[1] = Limit16(m);
        break;
      }
    }
  }
  return n;
}

// ---- Surround ---------------------------------------------------------------------------------------

std::atomic<std::int32_t>& SurroundAmount() { return g_surround; }

std::int32_t SurroundInit() {
  g_surround = std::clamp(ReadSetting(kEchoKey, u"surround", 0), 0, 255);
  return 0;
}

void SurroundQuit() { WriteSetting(kEchoKey, u"surround", g_surround); }

std::int32_t SurroundModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                   std::int32_t) {
  const std::int64_t t = std::clamp(g_surround.load(std::memory_order_relaxed), 0, 255);
  if (!s || n <= 0 || t == 0 || channels != 2 || bits != 16) return n;
  const std::int64_t gt = MakeupGain(static_cast<std::int32_t>(t));
  for (std::int32_t i = 0; i < n; ++i) {
    std::int16_t* f = s + 2 * static_cast<std::size_t>(i);
    const std::int64_t L = f[0], R = f[1];
    // The scaled difference is added on the left and subtracted on the right, so sound equal in
    // both channels gets no share of it. At 255, L = 1000 and R = 400 become 1600 and -200 before
    // the gain.
    const std::int64_t c = t * (L - R);
    f[0] = Limit16(gt * (L + c / 255) / 255);
    f[1] = Limit16(gt * (R - c / 255) / 255);
  }
  return n;
}

}  // namespace dsp_suite
