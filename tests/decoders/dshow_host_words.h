#pragma once
// The player's host words as the graph decoder and its audio filter call them, recorded for the tests.
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pluginapi/records.h"

namespace dstest {

struct VisBlock {
  std::int32_t bytes, channels, bits, positionMs;
};

struct HostWords {
  std::vector<std::string> calls;  // "visOpen 5000 44100", ...
  std::vector<VisBlock> vis, reserved;
  std::vector<std::int32_t> chainBits;
  // The chain: frames out for frames in, and what it writes; identity by default.
  std::function<std::int32_t(std::int32_t)> outputSize = [](std::int32_t f) { return f; };
  std::function<std::int32_t(std::int16_t*, std::int32_t, std::int32_t, std::int32_t)> process =
      [](std::int16_t*, std::int32_t frames, std::int32_t, std::int32_t) { return frames; };
};
inline HostWords& Words() {
  static HostWords words;
  return words;
}

inline void Note(const std::string& call, std::initializer_list<std::int64_t> args) {
  std::string line = call;
  for (std::int64_t a : args) line += " " + std::to_string(a);
  Words().calls.push_back(line);
}

// Fills the record's host words with recorders (the host query and call stay as the test sets them).
inline void InstallHostWords(orv::DecModule& m) {
  Words() = HostWords{};
  m.visOpen = [](std::int32_t latency, std::int32_t rate) -> std::int32_t {
    Note("visOpen", {latency, rate});
    return 0;
  };
  m.visClose = [] { Note("visClose", {}); };
  m.visSelect = [](std::int32_t rate, std::int32_t channels) { Note("visSelect", {rate, channels}); };
  m.setInfo = [](std::int32_t kbps, std::int32_t khz, std::int32_t channels, std::int32_t x) {
    Note("setInfo", {kbps, khz, channels, x});
  };
  m.visAddSamples = [](const void*, std::int32_t bytes, std::int32_t channels, std::int32_t bits, std::int32_t ms) {
    Words().vis.push_back({bytes, channels, bits, ms});
  };
  m.visReserved = [](const void*, std::int32_t bytes, std::int32_t channels, std::int32_t bits, std::int32_t ms) {
    Words().reserved.push_back({bytes, channels, bits, ms});
  };
  m.dspOutputSize = [](std::int32_t frames) { return Words().outputSize(frames); };
  m.dspProcess = [](std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                    std::int32_t) {
    Words().chainBits.push_back(bits);
    return Words().process(samples, frames, channels, bits);
  };
}

}  // namespace dstest
