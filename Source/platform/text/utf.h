#pragma once
// UTF-8 <-> UTF-16 at the operating-system boundary. Text inside the player is UTF-16.
#include <string>
#include <string_view>

namespace plat::text {

// Invalid UTF-8 sequences and lone surrogates become U+FFFD; conversion never fails.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace plat::text
