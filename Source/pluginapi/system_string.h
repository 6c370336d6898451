#pragma once
// The system string handed across interfaces: UTF-16 text allocated with its length in front, always
// terminated, freed by whoever receives it. A null string reads as empty. The shared platform library
// that the program and every plug-in load implements the pair, so a string may be freed on either side.
#include <cstdint>

namespace plat::text {

using Bstr = char16_t*;

// A new string holding `text` (null when memory is short). A null text gives an empty string.
Bstr SysAllocString(const char16_t* text);
Bstr SysAllocStringLen(const char16_t* text, std::uint32_t length);  // text may be null: zeroed units
void SysFreeString(Bstr s);                                            // null is fine
std::uint32_t SysStringLen(Bstr s);                                    // units, 0 for null

}  // namespace plat::text
