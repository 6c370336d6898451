#pragma once
// Main-window ids the button code needs until the main window's own vocabulary lands.
#include "platform/ui/types.h"
#include "pluginapi/window_messages.h"

namespace orv {

inline constexpr plat::ui::UINT WMU_BUTTON_LOCK_CHANGED = plat::ui::WM_USER + 312;
// Hold timers: action << 16 | TIMER_BUTTON_HOLD.
inline constexpr uint32_t TIMER_BUTTON_HOLD = 0x100;
// WM_COMMAND of the notification's "Unlock" soft key.
inline constexpr uint32_t kCmdUnlockButtons = 2399;

}  // namespace orv
