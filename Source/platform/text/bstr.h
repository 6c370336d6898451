#pragma once
// The system string type handed across interfaces: a UTF-16 text allocated with its length in front,
// always terminated, freed by whoever receives it. A null string reads as empty.
#include <cstdint>
#include <memory>
#include <string_view>

#include "pluginapi/system_string.h"

namespace plat::text {

Bstr SysAllocString(std::u16string_view text);
inline std::u16string_view BstrView(Bstr s) { return {s ? s : u"", SysStringLen(s)}; }

// Owns one string for the length of a scope.
struct BstrFree {
  void operator()(char16_t* s) const { SysFreeString(s); }
};
using BstrPtr = std::unique_ptr<char16_t, BstrFree>;

}  // namespace plat::text
