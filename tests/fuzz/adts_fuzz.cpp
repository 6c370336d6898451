// links: decoders
// The ADTS sync search over raw bytes, from the start and from a position the input's first byte picks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decoders/aac/aac_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto valid = static_cast<std::uint32_t>(size);
  for (std::uint32_t from : {0u, size ? std::uint32_t{data[0]} : 0u}) {
    const std::int64_t at = orv::aac::FindAdtsSync(data, from, valid);
    if (at >= 0 && (at < from || at + 32 >= static_cast<std::int64_t>(valid) || !orv::aac::IsAdtsSync(data + at))) {
      std::abort();
    }
  }
  return 0;
}
