#pragma once
// What the General, Skins, Buttons, Associations and About pages share: their page's answer to a
// notification, and their resources (registered with the program's at start).
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

// The page's answer to a WM_NOTIFY: `result` goes to DWL_MSGRESULT and the procedure answers TRUE.
intptr_t AnswerNotify(plat::ui::HWND page, intptr_t result);

// Where a control of the page sits, in the page's client coordinates.
plat::ui::POINT ControlOrigin(plat::ui::HWND page, plat::ui::HWND control);

// A one-column list's column: as wide as the list's client less a vertical scroll bar, inserted or resized.
void FitListColumn(plat::ui::HWND list, bool insert);

// Lets Enter reach a list of the page, which the dialog would otherwise take for OK. Call it after the
// list's other subclasses.
void LetListTakeReturn(plat::ui::HWND list);

// The registration of this folder's page resources (options_pages.rc); later calls do nothing.
void RegisterOptionsPageResources();

}  // namespace orv
