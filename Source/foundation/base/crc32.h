#pragma once
#include <cstddef>
#include <cstdint>

namespace orv {

// One pass of the CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320) over `length` bytes. The
// caller starts with 0xFFFFFFFF and inverts the final value; this step does neither.
void Crc32Update(uint32_t& crc, const void* data, size_t length);

}  // namespace orv
