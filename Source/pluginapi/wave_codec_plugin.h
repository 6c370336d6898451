#pragma once
// The record a WAVE codec plug-in (wav_*.so in the program folder) hands out: its export
// OrvantoWavePlugin(index) returns one descriptor per index and null after the last. Every function
// takes the descriptor first, then the arguments of the matching codec operation; results are the
// compression manager's codes. Words are pointer-sized, as in every module record.
#include <cstdint>

#include "platform/acm/acm.h"

namespace orv {

inline constexpr std::uintptr_t kWavePluginVersion = 2;

struct WavePluginDescriptor {
  std::uintptr_t version = kWavePluginVersion;  // records of another version are skipped
  std::int32_t (*supportsTag)(WavePluginDescriptor* self, std::uint32_t formatTag) = nullptr;
  // Called once for every codec object made from this descriptor when it is destroyed.
  void (*release)(WavePluginDescriptor* self) = nullptr;
  std::uint32_t (*acceptFormat)(WavePluginDescriptor* self, const plat::acm::WAVEFORMATEX* in) = nullptr;
  std::uint32_t (*open)(WavePluginDescriptor* self, const plat::acm::WAVEFORMATEX* in,
                        const plat::acm::WAVEFORMATEX* out) = nullptr;
  std::uint32_t (*outputSize)(WavePluginDescriptor* self, std::uint32_t inBytes, std::uint32_t* outBytes) = nullptr;
  std::uint32_t (*prepareHeader)(WavePluginDescriptor* self, plat::acm::ACMSTREAMHEADER* header) = nullptr;
  std::uint32_t (*unprepareHeader)(WavePluginDescriptor* self, plat::acm::ACMSTREAMHEADER* header) = nullptr;
  std::uint32_t (*convert)(WavePluginDescriptor* self, plat::acm::ACMSTREAMHEADER* header) = nullptr;
  const char16_t* (*name)(WavePluginDescriptor* self) = nullptr;
  const char16_t* (*describe)(WavePluginDescriptor* self, std::int32_t index, std::uint32_t* formatTag) = nullptr;
};

static_assert(sizeof(WavePluginDescriptor) == 11 * sizeof(void*));

using WavePluginFn = WavePluginDescriptor* (*)(std::int32_t index);
inline constexpr char kWavePluginExport[] = "OrvantoWavePlugin";

}  // namespace orv
