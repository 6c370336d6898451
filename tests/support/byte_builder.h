/*
 * Appends integers to a byte vector in either byte order, building each 32-bit value from two
 * 16-bit halves.
 */
#pragma once
// Files built byte by byte in tests.
#include <cstdint>
#include <vector>

namespace bytebuild {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutBe16(Bytes& b, std::uint32_t v) {
  b.push_back((v >> 8) & 0xFF);
  b.push_back(v & 0xFF);
}
inline void PutBe32(Bytes& b, std::uint32_t v) {
  // The high half goes first, so 0x01020304 becomes 01 02 03 04, where Put32 gives 04 03 02 01.
  PutBe16(b, v >> 16);
  PutBe16(b, v & 0xFFFF);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

}  // namespace bytebuild
