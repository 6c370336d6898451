/*
 * Prepares a dialog for the device in two stages, first the window and then its controls.
 * ShellInitDialog works out the effective flags, ShellPart applies them to the caption and the
 * size, and AdaptDialogControls comes last, after the dialog has been moved.
 */
#include "foundation/dialog_init.h"

#include "foundation/dialog_adapt.h"
#include "foundation/shell.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {

namespace {

// What the handheld shell does for a dialog: the Done button in the caption, the dialog over the work area.
void ShellPart(plat::ui::HWND dialog, uint32_t flags) {
  if (flags & SHIDIF_DONEBUTTON) {
    const auto ex = plat::ui::GetWindowLong(dialog, plat::ui::GWL_EXSTYLE);
    plat::ui::SetWindowLong(dialog, plat::ui::GWL_EXSTYLE,
                            ex | static_cast<plat::ui::LONG_PTR>(plat::ui::WS_EX_CAPTIONOKBTN));
  }
  if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN)) {
    plat::ui::RECT work;
    plat::ui::SystemParametersInfo(plat::ui::SPI_GETWORKAREA, 0, &work, 0);
    plat::ui::MoveWindow(dialog, work.left, work.top, work.right - work.left, work.bottom - work.top, true);
  }
}

}  // namespace

int ShellInitDialog(SHINITDLGINFO* info) {
  if (info == nullptr) return 0;
  uint32_t flags = info->dwFlags & ~SHIDF_NO_ADAPT;
  // The Done bit survives the swap: on a Smartphone 0x3 becomes 0x5.
  if (IsSmartphone() && (flags & SHIDIF_SIZEDLG))
    flags = (flags & ~(SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN)) | SHIDIF_SIZEDLGFULLSCREEN;
  plat::ui::HWND dialog = info->hDlg;
  if (!plat::ui::IsWindow(dialog)) return 0;
  // Without SHIDIM_FLAGS the window itself stays as it is, yet the flags still go to the adapting
  // step.
  if (info->dwMask & SHIDIM_FLAGS) ShellPart(dialog, flags);
  if (!(info->dwFlags & SHIDF_NO_ADAPT)) AdaptDialogControls(dialog, flags, nullptr, 0);
  return 1;
}

}  // namespace orv
