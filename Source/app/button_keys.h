#pragma once
// Hardware buttons, hot keys and the button lock as the main window uses them.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

// WM_KEYDOWN, WM_KEYUP and WM_HOTKEY of the main window; the message's result.
intptr_t HandleButtonKeyMessage(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                plat::ui::LPARAM lParam);
bool IsButtonLocked();
void SetButtonLock(bool locked);
void InstallButtonHooks(bool mapAll, bool lock);
void FreeButtonTable();
// Whether a hardware button mapped to the action is down (with `anyEntry`, any entry of the action).
bool IsButtonActionHeld(uint32_t action, bool anyEntry);

}  // namespace orv
