/*
 * Gives a dialog the full screen and a menu bar, and answers the window messages it passes on. The
 * two steps meet at the Back key: the set-up overrides the key on the bar, and the message step
 * forwards the resulting hot key to the focused control.
 */
#include "gen_suite/dialog_shell.h"

#include "foundation/dialog_init.h"
#include "foundation/menu_bar.h"
#include "foundation/shell.h"
#include "gen_suite/host.h"
#include "platform/controls/menu_bar.h"
#include "platform/ui/message.h"

namespace gen_suite {

namespace ui = plat::ui;

ui::HWND InitFullScreenDialog(ui::HWND dialog, std::uint32_t barFlags, bool adapt) {
  orv::SHINITDLGINFO init;
  init.dwMask = orv::SHIDIM_FLAGS;
  init.hDlg = dialog;
  init.dwFlags = orv::SHIDIF_SIZEDLGFULLSCREEN;
  orv::ShellInitDialog(&init);
  if (adapt) HostCall(orv::HOSTMSG_ADAPT_DIALOG, dialog, orv::kHostMsgPointerSize, nullptr, 0);
  plat::controls::SHMENUBARINFO bar;
  bar.hwndParent = dialog;
  bar.nToolBarId = orv::kMenuBarPlain;
  bar.hInstRes = kModuleName;
  bar.dwFlags = barFlags;
  orv::CreateDialogMenuBar(&bar);
  if (bar.hwndMB) ui::SendMessage(bar.hwndMB, plat::controls::SHCMBM_OVERRIDEKEY, orv::kBackKey, orv::kBackKeyOverride);
  return bar.hwndMB;
}

std::optional<std::intptr_t> HandleDialogShellMessage(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam,
                                                      ui::LPARAM lParam, plat::shell::SHACTIVATEINFO* activation,
                                                      bool lowerWhenInactive) {
  switch (message) {
    case ui::WM_ACTIVATE:
      // The low half of wParam is zero on deactivation; the high half tells of a minimised window
      // and must not count as activation.
      if ((wParam & 0xFFFF) != 0)
        plat::shell::SHSipPreference(dialog, plat::shell::SIP_UP);
      else if (lowerWhenInactive)
        plat::shell::SHSipPreference(dialog, plat::shell::SIP_DOWN);
      plat::shell::SHHandleWMActivate(dialog, wParam, lParam, activation, 0);
      return 0;
    case ui::WM_SETTINGCHANGE: plat::shell::SHHandleWMSettingChange(dialog, wParam, lParam, activation); return 0;
    case ui::WM_HOTKEY:
      // The high half of lParam is the key code. Other hot keys are not forwarded but still answer
      // 1.
      if (((static_cast<std::uintptr_t>(lParam) >> 16) & 0xFFFF) == orv::kBackKey)
        orv::SendBackToFocusWindow(message, wParam, lParam);
      return 1;
    default: return std::nullopt;
  }
}

}  // namespace gen_suite
