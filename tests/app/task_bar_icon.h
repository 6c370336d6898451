#pragma once
// A stylus tap on the rightmost icon of the shell's task bar, as a user opens a notification's bubble.
#include "platform/shell/shell.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace app_test {

// False when the device has no task bar.
inline bool TapTaskBarIcon() {
  plat::ui::HWND bar = plat::shell::TaskBarWindow();
  if (!bar) return false;
  plat::ui::RECT r;
  plat::ui::GetWindowRect(bar, &r);
  const plat::ui::POINT icon{r.right - 12, (r.top + r.bottom) / 2};
  plat::ui::InjectStylus(plat::ui::StylusAction::Down, icon);
  plat::ui::InjectStylus(plat::ui::StylusAction::Up, icon);
  return true;
}

}  // namespace app_test
