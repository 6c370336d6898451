#pragma once
// The 16-byte GUID that names interfaces, services and the values of GUID-valued tags. The platform
// layer adds its text form (platform/text/guid.h).
#include <compare>
#include <cstdint>

namespace plat::text {

struct Guid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend bool operator==(const Guid&, const Guid&) = default;
  friend auto operator<=>(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes on disk and in records");

}  // namespace plat::text
