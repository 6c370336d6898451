#pragma once
// SHA-256 (FIPS 180-4): the stream cache keys requests by a digest of their credentials, never by the
// credentials themselves.
#include <array>
#include <cstdint>
#include <string_view>

namespace orv {

std::array<std::uint8_t, 32> Sha256(std::string_view data);

}  // namespace orv
