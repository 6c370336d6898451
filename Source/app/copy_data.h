#pragma once
// The requests other processes send the main window (WM_COPYDATA), the command-line hand-over and the
// open step.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

plat::ui::LRESULT OnCopyData(plat::ui::HWND window, plat::ui::WPARAM wParam, const plat::ui::COPYDATASTRUCT* data);
// The steps of a handed-over command line; `startup` for the program's own, which keeps the window as
// the skin loader left it.
void RunCommandLine(plat::ui::HWND window, const char16_t* text, bool startup);
// WMU_OPEN: wParam 0 opens, 1 enqueues; a skin file becomes the skin.
void OpenText(plat::ui::HWND window, plat::ui::WPARAM wParam, const char16_t* text);

}  // namespace orv
