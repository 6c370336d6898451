#pragma once
// IUnknown's interface id, which every reference-counted object the player and its plug-ins exchange
// answers in its QueryInterface.
#include <cstdint>

namespace orv {

// {00000000-0000-0000-C000-000000000046} as it lies in memory (16 bytes: the first three fields little-endian).
inline constexpr std::uint8_t kUnknownIid[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

}  // namespace orv
