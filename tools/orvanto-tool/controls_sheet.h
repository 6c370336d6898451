#pragma once
// The controls sheet: each family of standard controls places its controls, in their states, into a cell
// of the sheet. controls_sheet.cpp lists the families; each family's placing function lives in
// controls_sheet_<family>.cpp.
#include "platform/ui/types.h"

namespace tool::sheet {

// Places controls as children of `parent` inside `cell` (parent client coordinates, the cell's width
// fixed, its top given); answers the height used. Sizes follow plat::controls::CurrentLook().
using PlaceFn = int (*)(plat::ui::HWND parent, const plat::ui::RECT& cell);

// Makes a visible child control with an id; the sheet's windows go when the parent does.
plat::ui::HWND Child(plat::ui::HWND parent, const char16_t* cls, const char16_t* text, uint32_t style,
                     const plat::ui::RECT& r);

int PlaceBasic(plat::ui::HWND parent, const plat::ui::RECT& cell);
int PlaceScrollAndRanges(plat::ui::HWND parent, const plat::ui::RECT& cell);

}  // namespace tool::sheet
