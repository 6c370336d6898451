#pragma once
// The legacy Bluetooth controls plug-in (record 1). Its headphone buttons came through one vendor's
// Bluetooth stack clicking at a system media player's window; neither exists on Linux (headset buttons
// arrive as MPRIS calls, record 13), so init and quit stay inert and its settings say the stack is missing.
#include <cstdint>

#include "pluginapi/records.h"

namespace gen_suite {

inline constexpr std::uint32_t kLegacyBtControlsRecord = 1;

void LegacyBtControlsConfig(orv::HWND parent);
void LegacyBtControlsAbout(orv::HWND parent);
std::int32_t LegacyBtControlsInit();
void LegacyBtControlsQuit();

}  // namespace gen_suite
