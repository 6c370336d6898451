#pragma once
// Reading and writing the caller's buffers of a host message; every write is bounded by the size given.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/host_dispatch.h"
#include "pluginapi/host_messages.h"

namespace orv {

inline std::uint32_t InWord(const HostMessage& m) {
  std::uint32_t value = 0;
  std::memcpy(&value, m.in, 4);
  return value;
}

// An optional 4-byte in word: its value, or `absent` when the caller left it out.
inline std::uint32_t OptionalInWord(const HostMessage& m, std::uint32_t absent) {
  return Absent(m.in, m.inSize) ? absent : InWord(m);
}

inline void PutWord(const HostMessage& m, std::uint32_t value) {
  if (m.out && m.outSize == 4) std::memcpy(m.out, &value, 4);
}

// Out buffers that receive a pointer value (an item, a collection, a reader copy, a bitmap).
inline void PutPointer(const HostMessage& m, const void* value) {
  if (m.out && m.outSize == kHostMsgPointerSize) std::memcpy(m.out, &value, sizeof value);
}

// A wide text input. The in size, when given, bounds the read (bytes).
inline std::u16string InText(const void* in, std::uint32_t inSize) {
  if (!in) return {};
  const auto* text = static_cast<const char16_t*>(in);
  std::size_t n = 0;
  const std::size_t bound = inSize ? inSize / 2 : SIZE_MAX;
  while (n < bound && text[n]) ++n;
  return std::u16string(text, n);
}
inline std::u16string InText(const HostMessage& m) { return InText(m.in, m.inSize); }

// Copies the text and its terminator into a wide buffer of `bytes` bytes, cut to fit; true when whole.
inline bool CopyWide(std::u16string_view text, void* out, std::uint64_t bytes) {
  const std::uint64_t chars = bytes / 2;
  if (!out || chars == 0) return false;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), chars - 1));
  auto* buffer = static_cast<char16_t*>(out);
  std::memcpy(buffer, text.data(), n * 2);
  buffer[n] = 0;
  return n == text.size();
}

}  // namespace orv
