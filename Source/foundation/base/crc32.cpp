/*
 * Folds bytes into a running CRC-32 with a table built at compile time; a buffer may be fed in
 * pieces by passing the same crc on.
 */
#include "foundation/base/crc32.h"

#include <array>

namespace orv {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

void Crc32Update(uint32_t& crc, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t value = crc;
  // The low byte picks the entry.
  for (size_t i = 0; i < length; ++i) value = kTable[(value ^ bytes[i]) & 0xFF] ^ (value >> 8);
  crc = value;
}

}  // namespace orv
