#pragma once
// The main window's handler of WMU_BUTTON_ACTION.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

intptr_t HandleButtonActionMessage(plat::ui::HWND window, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);

// Whether a skin control of the action shows itself held.
bool IsFeedbackPressed(uint32_t action);
// Clicks the skin control of that name.
void PressSkinControl(const char16_t* name);

}  // namespace orv
