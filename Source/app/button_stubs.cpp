// Until the button handling lands: no actions run, keys are not handled, nothing is locked.
#include "app/button_actions.h"
#include "app/button_keys.h"

namespace orv {

intptr_t HandleButtonActionMessage(plat::ui::HWND, plat::ui::WPARAM, plat::ui::LPARAM) { return 0; }
intptr_t HandleButtonKeyMessage(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM) { return 0; }
bool IsButtonLocked() { return false; }
void SetButtonLock(bool) {}
void InstallButtonHooks(bool, bool) {}
void FreeButtonTable() {}
bool IsButtonActionHeld(uint32_t, bool) { return false; }
bool IsFeedbackPressed(uint32_t) { return false; }
void PressSkinControl(const char16_t*) {}

}  // namespace orv
