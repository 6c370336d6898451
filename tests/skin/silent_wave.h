#pragma once
// A WAVE file of 8 kHz mono 16-bit silence, for the tests and benchmarks that play through the core.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace skinview_test {

// False when the file cannot be written.
[[nodiscard]] inline bool WriteSilentWave(const std::string& path, uint32_t milliseconds) {
  constexpr uint32_t kRate = 8000;
  const uint32_t bytes = kRate * 2 * milliseconds / 1000;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto put = [f](uint32_t v, size_t size) { std::fwrite(&v, size, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  put(36 + bytes, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put(16, 4), put(1, 2), put(1, 2), put(kRate, 4), put(kRate * 2, 4), put(2, 2), put(16, 2);
  std::fwrite("data", 1, 4, f);
  put(bytes, 4);
  const std::vector<char> zeros(bytes, 0);
  std::fwrite(zeros.data(), 1, zeros.size(), f);
  return std::fclose(f) == 0;
}

}  // namespace skinview_test
