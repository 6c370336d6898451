#include "foundation/shell.h"

#include "platform/base/errors.h"
#include "platform/device/device.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {

bool CheckOsMajorVersion(int major, bool exact) {
  const int os = plat::device::OsVersionMajor();
  return exact ? os == major : os >= major;
}

bool IsSmartphone() { return plat::device::PlatformType() == u"SmartPhone"; }

bool IsSmartphoneDevice() { return IsSmartphone(); }

int GetTaskBarHeight() { return plat::device::TaskBarHeight(); }

int ShellFullScreen(plat::ui::HWND, uint32_t) { return 1; }

int SetNavBarText(plat::ui::HWND window, std::u16string_view text) {
  if (!IsSmartphone()) return 0;
  plat::ui::SetWindowText(window, std::u16string(text).c_str());
  if (plat::ui::HWND tray = plat::ui::FindWindow(u"tray", nullptr)) {
    plat::ui::PostMessage(tray, plat::ui::WM_USER, 4, 0);
    plat::ui::PostMessage(tray, plat::ui::WM_USER, 8, 0);
  }
  return 1;
}

bool ShellCloseApps(size_t) { return false; }

void SendBackToFocusWindow(uint32_t message, uintptr_t, intptr_t lParam) {
  if (message != plat::ui::WM_HOTKEY) return;
  plat::ui::HWND focus = plat::ui::GetFocus();
  if (focus == nullptr) return;
  const bool up = (plat::ui::LOWORD(static_cast<uintptr_t>(lParam)) & plat::ui::MOD_KEYUP) != 0;
  plat::ui::PostMessage(focus, up ? plat::ui::WM_KEYUP : plat::ui::WM_KEYDOWN, plat::ui::VK_BACK,
                        up ? static_cast<intptr_t>(0xC0000001u) : 1);
}

int ShellCallOrdinal155(uintptr_t) { return 1; }
int ShellCallOrdinal156(uintptr_t, uintptr_t) { return 1; }
int ShellCallOrdinal157(uintptr_t, uintptr_t) { return 1; }
int ShellCallOrdinal173(uintptr_t, uintptr_t, uint32_t*) { return 1; }

}  // namespace orv
