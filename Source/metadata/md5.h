#pragma once
// MD5 (RFC 1321), for the identity keys of media items.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orv {

std::array<std::uint8_t, 16> Md5(const void* data, std::size_t size);

}  // namespace orv
