// The input panel and the activation helpers of a device that has a keyboard and no panel.
#include "platform/base/errors.h"
#include "platform/shell/shell.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace plat::shell {

// The requested state is ignored; the call only checks that the window exists.
bool SHSipPreference(HWND window, int /*state*/) {
  if (ui::IsWindow(window)) return true;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

bool SipGetInfo(ui::SIPINFO* info) { return ui::SystemParametersInfo(ui::SPI_GETSIPINFO, 0, info, 0); }

bool SipSetInfo(const ui::SIPINFO* info) {
  return ui::SystemParametersInfo(ui::SPI_SETSIPINFO, 0, const_cast<ui::SIPINFO*>(info), 0);
}

bool SHSipInfo(UINT action, UINT ui, void* pv, UINT winIni) { return ui::SystemParametersInfo(action, ui, pv, winIni); }

uint32_t GetKeyboardStatus() {
  return KBDI_KEYBOARD_PRESENT | KBDI_KEYBOARD_ENABLED | KBDI_KEYBOARD_ENTER_ESC | KBDI_KEYBOARD_ALPHA_NUM;
}

namespace {

ui::LRESULT SipPrefProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ui::DefWindowProc(w, m, wp, lp); }

// A failed query counts as a panel that is down.
bool PanelUp() {
  ui::SIPINFO sip;
  return SipGetInfo(&sip) && (sip.fdwFlags & ui::SIPF_ON);
}

// The size must match exactly, which turns away records the caller did not initialize.
bool ValidRecord(const SHACTIVATEINFO* info) {
  if (info != nullptr && info->cbSize == sizeof(SHACTIVATEINFO)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

// Can be called repeatedly: a class that is already there counts as success. The second lookup
// covers a registration that fails because another caller got there first.
bool SHInitExtraControls() {
  ui::WNDCLASS wc;
  if (ui::GetClassInfo(nullptr, kSipPrefClass, &wc)) return true;
  wc.lpfnWndProc = SipPrefProc;
  wc.lpszClassName = kSipPrefClass;
  return ui::RegisterClass(&wc) != 0 || ui::GetClassInfo(nullptr, kSipPrefClass, &wc);
}

bool SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM /*lParam*/, SHACTIVATEINFO* info, uint32_t /*flags*/) {
  if (!ValidRecord(info)) return false;
  if (ui::LOWORD(wParam) == ui::WA_INACTIVE) {
    HWND focus = ui::GetFocus();
    // Focus outside this window is not recorded, so an earlier saved handle stays in place.
    if (focus != nullptr && (focus == window || ui::IsChild(window, focus))) info->hwndLastFocus = focus;
    info->fSipOnDeactivation = PanelUp();
    info->fActive = 0;
    return true;
  }
  info->fActive = 1;
  info->fSipUp = PanelUp();  // the panel cannot come back up: there is none
  // Since deactivation the saved control may have been destroyed or moved to another parent, so
  // both are checked before it gets the focus back.
  if (info->hwndLastFocus != nullptr && ui::IsWindow(info->hwndLastFocus) &&
      (info->hwndLastFocus == window || ui::IsChild(window, info->hwndLastFocus)))
    ui::SetFocus(info->hwndLastFocus);
  return true;
}

bool SHHandleWMSettingChange(HWND /*window*/, WPARAM wParam, LPARAM /*lParam*/, SHACTIVATEINFO* info) {
  if (!ValidRecord(info)) return false;
  // Other setting changes leave the record as it is and still return true.
  if (wParam == ui::SPI_SETSIPINFO) info->fSipUp = PanelUp();
  return true;
}

}  // namespace plat::shell
