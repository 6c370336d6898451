#pragma once
// The edit, list box and combo box in their states, for the sheet of every control.
#include "platform/ui/types.h"

// Creates the controls as children of `sheet` inside `area` (client coordinates): edits normal, focused
// with a selection and the caret, disabled and multi-line read-only with a scroll bar; a list box with a
// selection and a disabled one; combo boxes disabled, with an edit, and one dropped down. The caller pumps
// the messages that paint them.
void PaintEditSheet(plat::ui::HWND sheet, const plat::ui::RECT& area);
