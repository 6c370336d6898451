#pragma once
// The system string type handed across interfaces: a UTF-16 text allocated with its length in front,
// always terminated, freed by whoever receives it. A null string reads as empty.
#include <cstdint>
#include <memory>
#include <string_view>

namespace plat::text {

using Bstr = char16_t*;

// A new string holding `text` (null when memory is short). A null text gives an empty string.
Bstr SysAllocString(const char16_t* text);
Bstr SysAllocStringLen(const char16_t* text, std::uint32_t length);  // text may be null: zeroed units
Bstr SysAllocString(std::u16string_view text);
void SysFreeString(Bstr s);          // null is fine
std::uint32_t SysStringLen(Bstr s);  // units, 0 for null
inline std::u16string_view BstrView(Bstr s) { return {s ? s : u"", SysStringLen(s)}; }

// Owns one string for the length of a scope.
struct BstrFree {
  void operator()(char16_t* s) const { SysFreeString(s); }
};
using BstrPtr = std::unique_ptr<char16_t, BstrFree>;

}  // namespace plat::text
