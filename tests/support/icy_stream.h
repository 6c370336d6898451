#pragma once
// Pieces of ICY streams for the tests of the HTTP reader: audio bytes that show where they came from,
// and metadata blocks with their length byte.
#include <cstddef>
#include <string>

// n bytes of a fixed pattern, starting at stream offset `from`.
inline std::string AudioBytes(std::size_t n, std::size_t from = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(((from + i) * 131 + 7) >> 3);
  return s;
}

// The length byte (x16) and the text padded with zeros to a multiple of 16.
inline std::string MetaBlock(const std::string& text) {
  std::string block = text;
  block.resize((text.size() + 15) / 16 * 16, '\0');
  return std::string(1, static_cast<char>(block.size() / 16)) + block;
}
