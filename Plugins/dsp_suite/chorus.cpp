// Chorus Effect: each stereo channel plus a copy of its input delayed by a triangle-swept time.
#include <algorithm>
#include <new>
#include <vector>

#include "dsp_suite/modules.h"
#include "dsp_suite/suite.h"

namespace dsp_suite {

namespace {

constexpr std::int32_t kVoiceSlots = 10;
// A sweep slower than this (a speed below 10 mHz, which the dialog never sets) would take a table of
// hundreds of megabytes.
constexpr double kLongestSweepSeconds = 100.0;

struct Voice {
  std::int32_t gain = 0;  // 16.16
  float delayMs = 0, depthMs = 0, rateHz = 0;
  std::int32_t position = 0;
  std::vector<std::int32_t> table;  // delays in samples
};

struct ChorusChannel {
  std::int32_t voices = 1;
  std::int32_t write = 0;
  std::vector<std::int32_t> ring;
  std::int32_t outputGain = 0;  // 16.16
  Voice voice[kVoiceSlots];
};

struct ChorusSettings {
  std::int32_t delay = 20, depth = 10, gain = 600, decay = 666;
};

std::atomic<std::int32_t> g_speed{250};
ChorusSettings g_settings;
ChorusChannel g_channels[2];
std::int32_t g_rate = 0;          // the rate the tables are for; negative after a failed build
std::int32_t g_rebuiltSpeed = 0;  // the speed of the last rebuild a speed change made

void Setup(std::int32_t speed) {
  g_settings.delay = ReadSetting(kEchoKey, u"chorusDelay", 20);
  g_settings.depth = ReadSetting(kEchoKey, u"chorusDepth", 10);
  // Thousandths of full gain; no dialog sets them, so a stored value beyond full or below none acts as
  // that end (the 16.16 factors then always fit).
  g_settings.gain = std::clamp(ReadSetting(kEchoKey, u"chorusGain", 600), 0, 1000);
  g_settings.decay = std::clamp(ReadSetting(kEchoKey, u"chorusDecay", 666), 0, 1000);
  for (ChorusChannel& channel : g_channels) {
    channel = ChorusChannel{};
    channel.outputGain = static_cast<std::int32_t>(g_settings.gain * 65.536);
    Voice& v = channel.voice[0];
    v.gain = static_cast<std::int32_t>(g_settings.decay * 65.536);
    v.delayMs = static_cast<float>(g_settings.delay);
    v.depthMs = static_cast<float>(g_settings.depth);
    v.rateHz = static_cast<float>(speed * 0.001);
  }
}

// False when the settings make no oscillator period (a rate above the sample rate), no ring, or a ring
// longer than a second, or when memory runs out: blocks then pass untouched.
bool Rebuild(std::int32_t rate, std::int32_t speed) {
  Setup(speed);
  try {
    for (ChorusChannel& channel : g_channels) {
      std::int64_t ringLength = 0;
      for (std::int32_t k = 0; k < channel.voices; ++k) {
        Voice& v = channel.voice[k];
        const auto maxDelay = static_cast<std::int64_t>(rate * (v.depthMs + v.delayMs) * 0.001);
        const auto depth = static_cast<std::int64_t>(rate * v.depthMs * 0.001);
        const double period = v.rateHz > 0 ? rate / v.rateHz : 0;
        if (period < 1 || period > rate * kLongestSweepSeconds || maxDelay < 1 || maxDelay > rate) return false;
        const auto T = static_cast<std::int64_t>(period);
        v.table.resize(static_cast<std::size_t>(T));
        const std::int64_t base = maxDelay - 1 - 2 * depth;
        for (std::int64_t i = 0; i < T / 2; ++i) v.table[i] = static_cast<std::int32_t>(base + 4 * i * depth / T);
        std::int64_t k2 = T - T / 2;
        for (std::int64_t i = T / 2; i < T; ++i, --k2) v.table[i] = static_cast<std::int32_t>(base + 4 * k2 * depth / T);
        v.position = 0;
        ringLength = std::max(ringLength, maxDelay);
      }
      channel.ring.assign(static_cast<std::size_t>(ringLength), 0);
      channel.write = 0;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void Free() {
  for (ChorusChannel& channel : g_channels) channel = ChorusChannel{};
}

}  // namespace

std::atomic<std::int32_t>& ChorusSpeed() { return g_speed; }

std::int32_t ChorusInit() {
  Free();
  g_speed = ReadSetting(kEchoKey, u"chorusSpeed", 250);
  Setup(g_speed);
  return 0;
}

void ChorusQuit() {
  WriteSetting(kEchoKey, u"chorusSpeed", g_speed);
  WriteSetting(kEchoKey, u"chorusDelay", g_settings.delay);
  WriteSetting(kEchoKey, u"chorusDepth", g_settings.depth);
  WriteSetting(kEchoKey, u"chorusGain", g_settings.gain);
  WriteSetting(kEchoKey, u"chorusDecay", g_settings.decay);
  Free();
}

std::int32_t ChorusModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                 std::int32_t rate) {
  const std::int32_t speed = g_speed.load(std::memory_order_relaxed);
  if (!s || n <= 0 || speed <= 0 || g_settings.delay == 0 || channels != 2 || bits != 16) return n;
  // Tables built at a new rate are built for the current speed too: the next block does not rebuild.
  if ((rate != g_rate && rate + g_rate != 0) || speed != g_rebuiltSpeed) {
    g_rebuiltSpeed = speed;
    g_rate = Rebuild(rate, speed) ? rate : -rate;
  }
  if (g_rate <= 0) return n;
  for (std::int32_t c = 0; c < 2; ++c) {
    ChorusChannel& ch = g_channels[c];
    const auto length = static_cast<std::int32_t>(ch.ring.size());
    for (std::int32_t i = 0; i < n; ++i) {
      std::int16_t& sample = s[2 * static_cast<std::size_t>(i) + c];
      const std::int32_t x = sample;
      std::int64_t acc = x;
      for (std::int32_t k = 0; k < ch.voices; ++k) {
        Voice& v = ch.voice[k];
        // Delays below zero (a delay shorter than the depth) read a ring length further back.
        std::int32_t at = (ch.write - v.table[v.position]) % length;
        if (at < 0) at += length;
        acc += (std::int64_t{ch.ring[at]} * v.gain) >> 16;
        if (++v.position == static_cast<std::int32_t>(v.table.size())) v.position = 0;
      }
      sample = Limit16((acc * ch.outputGain) >> 16);
      ch.ring[ch.write] = x;
      if (++ch.write == length) ch.write = 0;
    }
  }
  return n;
}

}  // namespace dsp_suite
