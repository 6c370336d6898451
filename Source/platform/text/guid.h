#pragma once
// A 16-byte GUID and its braced text form "{6BF52A52-394A-11D3-B153-00C04F79FAA6}".
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pluginapi/guid.h"

namespace plat::text {

// 38 characters: braces, upper-case hexadecimal digits in groups 8-4-4-4-12.
std::u16string ToString(const Guid& g);
// Accepts the 36-character form with or without both braces, digits in either case; anything else
// (a missing or lone brace, wrong group lengths, a non-hexadecimal digit, blanks) gives nothing.
std::optional<Guid> ParseGuid(std::u16string_view text);

}  // namespace plat::text
