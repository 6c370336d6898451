#pragma once
// Bits of the player core's state word.
#include <cstdint>

namespace orv {

inline constexpr std::uint32_t kStatePlaying = 0x4;  // a decoder plays (also while paused)
inline constexpr std::uint32_t kStateStopped = 0x8;
inline constexpr std::uint32_t kStateOpening = 0x40;  // a start attempt runs
inline constexpr std::uint32_t kStateVideoShown = 0x80;
inline constexpr std::uint32_t kStateSaved = 0x100;  // the playback state was saved on the way out

}  // namespace orv
