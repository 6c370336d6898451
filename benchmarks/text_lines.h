#pragma once
// The 1,000 lines of 30 characters that the text benchmarks draw: letters, digits and punctuation from a
// fixed pseudo-random sequence, the same on every run.
#include <cstdint>
#include <string>
#include <vector>

inline const std::vector<std::u16string>& BenchmarkLines() {
  static const std::vector<std::u16string> lines = [] {
    const std::u16string alphabet = u"abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,-";
    std::vector<std::u16string> out;
    uint32_t seed = 12345;
    for (int i = 0; i < 1000; ++i) {
      std::u16string line;
      for (int j = 0; j < 30; ++j) {
        seed = seed * 1103515245 + 12345;
        line += alphabet[(seed >> 16) % alphabet.size()];
      }
      out.push_back(line);
    }
    return out;
  }();
  return lines;
}
