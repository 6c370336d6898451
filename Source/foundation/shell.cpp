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

int ShellFullScreen(plat::ui::HWND window, uint32_t flags) {
  plat::shell::SHFullScreen(window, flags);
  if (IsSmartphone() && CheckOsMajorVersion(4, true) && (flags & (SHFS_HIDETASKBAR | SHFS_SHOWTASKBAR))) {
    if (plat::ui::HWND tray = plat::ui::FindWindow(u"tray", u"tray"))
      plat::ui::ShowWindow(tray, (flags & SHFS_HIDETASKBAR) ? plat::ui::SW_HIDE : plat::ui::SW_SHOW);
  }
  return 1;
}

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

namespace {
using plat::shell::SHNOTIFICATIONDATA;
}  // namespace

int ShellCallOrdinal155(uintptr_t data) {
  return static_cast<int>(plat::shell::SHNotificationAdd(reinterpret_cast<const SHNOTIFICATIONDATA*>(data)));
}

int ShellCallOrdinal156(uintptr_t mask, uintptr_t data) {
  return static_cast<int>(plat::shell::SHNotificationUpdate(static_cast<uint32_t>(mask),
                                                            reinterpret_cast<const SHNOTIFICATIONDATA*>(data)));
}

int ShellCallOrdinal157(uintptr_t clsid, uintptr_t id) {
  return static_cast<int>(
      plat::shell::SHNotificationRemove(reinterpret_cast<const plat::text::Guid*>(clsid), static_cast<uint32_t>(id)));
}

int ShellCallOrdinal173(uintptr_t clsid, uintptr_t id, uint32_t* count) {
  // The count is the record's own size word: the shell fills no more than it says and leaves it alone.
  return static_cast<int>(plat::shell::SHNotificationGetData(reinterpret_cast<const plat::text::Guid*>(clsid),
                                                             static_cast<uint32_t>(id),
                                                             reinterpret_cast<SHNOTIFICATIONDATA*>(count)));
}

}  // namespace orv
