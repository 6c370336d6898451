/*
 * Allocates, measures and frees length-prefixed UTF-16 strings. SysAllocStringLen builds the
 * block, and both SysAllocString forms end up there. The pointer handed out lies past the header,
 * so SysFreeString has to step back to the address malloc gave, and SysStringLen finds the length
 * in the word just before the text.
 */
#include "platform/text/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace plat::text {

namespace {
// The length word (bytes, without the terminator) sits right before the first unit; the block starts
// 8 bytes earlier to keep the text aligned.
constexpr std::size_t kHeader = 8;
}  // namespace

Bstr SysAllocStringLen(const char16_t* text, std::uint32_t length) {
  // The largest length let through is 2147483642: header, units and terminator then take
  // 4294967294 bytes, which still fits 32 bits, as does the stored byte length.
  if (length > (std::numeric_limits<std::uint32_t>::max() - kHeader) / 2 - 1) return nullptr;
  const std::size_t bytes = kHeader + (static_cast<std::size_t>(length) + 1) * sizeof(char16_t);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (!block) return nullptr;
  const std::uint32_t byteLength = length * 2;
  std::memcpy(block + kHeader - sizeof(byteLength), &byteLength, sizeof(byteLength));
  auto* s = reinterpret_cast<char16_t*>(block + kHeader);
  if (text) {
    std::memcpy(s, text, static_cast<std::size_t>(length) * sizeof(char16_t));
  } else {
    std::memset(s, 0, static_cast<std::size_t>(length) * sizeof(char16_t));
  }
  s[length] = 0;
  return s;
}

Bstr SysAllocString(std::u16string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

Bstr SysAllocString(const char16_t* text) {
  // Null yields an allocated empty string, not a null one.
  return SysAllocString(text ? std::u16string_view(text) : std::u16string_view());
}

void SysFreeString(Bstr s) {
  if (s) std::free(reinterpret_cast<unsigned char*>(s) - kHeader);
}

std::uint32_t SysStringLen(Bstr s) {
  if (!s) return 0;
  std::uint32_t byteLength;
  std::memcpy(&byteLength, reinterpret_cast<unsigned char*>(s) - sizeof(byteLength), sizeof(byteLength));
  return byteLength / 2;
}

}  // namespace plat::text
