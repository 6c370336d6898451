#pragma once
// The choice combo: a dialog's drop-down combo box made a two-entry choice between an off label and a
// format with a number ("Turn device off after %d minutes"). While the second entry is chosen its number
// is underlined; a tap on it, a digit or Space opens a small number editor with arrows over it.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

// The editor's window ids inside the combo.
inline constexpr int kSpinEditEditor = 2;
inline constexpr int kSpinEditArrows = 3;

// `label` and `format` (which holds "%d" once) fit 260 characters each.
void AttachSpinEdit(plat::ui::HWND dialog, int controlId, const char16_t* label, const char16_t* format,
                    int32_t selection, int32_t value);
void SetSpinEditValue(plat::ui::HWND dialog, int controlId, int32_t selection, int32_t value);
// Commits an open editor first; answers that commit's answer (0 without one).
intptr_t GetSpinEditValue(plat::ui::HWND dialog, int controlId, int32_t* selection, int32_t* value);
// The combo's chosen entry becomes the selection; for the page when the user picks an entry.
void UpdateSpinEditValue(plat::ui::HWND dialog, int controlId);
// Frees the combo's state; the subclassing stays.
void DetachSpinEdit(plat::ui::HWND dialog, int controlId);

// The dialog procedure put in place by AttachSpinEdit: the Enter that ends a number edit does not close
// the page.
plat::ui::LRESULT SpinEditDialogProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                     plat::ui::LPARAM lParam);

// The process-wide pending-OK flag: a control that keeps the Enter/OK key for itself sets it while it
// holds the focus or has an editor open, so that the next page apply that consults it is refused once.
void SetPendingOk(bool on);
bool IsPendingOk();

// The number of an edited text: one decimal integer that fits 32 bits, else false.
bool ParseSpinEditNumber(const char16_t* text, int32_t* value);

}  // namespace orv
