#pragma once
// What the option and About pages share: their strings, centring in the sheet, and the pending-OK check
// of a page's apply.
#include <cstdint>
#include <string>

#include "platform/ui/types.h"

namespace orv {

// The program's string `id` (empty when missing).
std::u16string PageString(uint32_t id);

// Centres the page in its parent's client area without resizing it; never above or left of it.
void CenterPage(plat::ui::HWND page);

// The page's answer to a WM_NOTIFY: `result` goes to DWL_MSGRESULT and the procedure answers TRUE.
intptr_t AnswerNotify(plat::ui::HWND page, intptr_t result);

// When the pending-OK flag is set (a control kept Enter for itself): refuses the page's apply once,
// through its DWL_MSGRESULT, clears the flag and answers true.
bool ConsumePendingOk(plat::ui::HWND page);

// The registration of this folder's resources (idempotent).
void RegisterOptionsPageResources();

}  // namespace orv
