#pragma once
// The tree view's part of the controls sheet (render-controls).
#include "platform/ui/types.h"

namespace tool {

// Creates tree views as children of `parent` inside `area` (parent client coordinates): an open folder
// tree with lines, buttons and a focused selection, and a disabled one. The caller destroys `parent`.
void PaintTreeSheet(plat::ui::HWND parent, const plat::ui::RECT& area);

}  // namespace tool
