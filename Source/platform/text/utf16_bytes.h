#pragma once
// UTF-16 text as the bytes that files and stores keep.
#include <string>
#include <string_view>

namespace plat::text {

// Little-endian order, two bytes for each code unit.
std::string Utf16ToLittleEndianBytes(std::u16string_view utf16);

}  // namespace plat::text
