#pragma once
// The main window's handler of WMU_BUTTON_ACTION.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

intptr_t HandleButtonActionMessage(plat::ui::HWND window, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);

}  // namespace orv
