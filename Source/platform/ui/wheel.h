#pragma once
// The desktop's mouse wheel over windows that a stylus drag does not scroll (a tree view): see InjectWheel
// for the windows that take it as a drag.
#include "platform/ui/types.h"

namespace plat::ui {

// Over a window of a class named here, each wheel notch becomes kWheelLines WM_VSCROLL line steps (up for
// steps away from the user), under the same conditions as a drag: nothing while the stylus is down or a
// window holds the capture.
inline constexpr int kWheelLines = 3;
void TakeWheelAsScroll(const char16_t* className);

}  // namespace plat::ui
