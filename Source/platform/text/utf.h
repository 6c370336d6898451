#pragma once
// UTF-8 <-> UTF-16 at the operating-system boundary. Text inside the player is UTF-16.
#include <string>
#include <string_view>

namespace plat::text {

// Invalid UTF-8 sequences and lone surrogates become U+FFFD; conversion never fails.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Paths and other names the system holds as bytes. Valid UTF-8 converts as above; each byte that is not
// part of valid UTF-8 (a name from an old Latin-1 disk) becomes the lone low surrogate U+DC80 + (byte -
// 0x80) and back again, so that every name the system gives round-trips byte for byte. Other lone
// surrogates still become U+FFFD. Text that is not a name (tags, settings) keeps the forms above.
std::u16string PathFromNative(std::string_view bytes);
std::string PathToNative(std::u16string_view path);

}  // namespace plat::text
