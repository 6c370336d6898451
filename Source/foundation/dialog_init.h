#pragma once
// The player's dialog initialisation: one dialog resource serves every device. The handheld shell's part
// (the Done button in the caption, sizing to the work area) is done by our own window layer.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

// The shell's dialog-initialisation record, passed through.
struct SHINITDLGINFO {
  uint32_t dwMask = 0;
  plat::ui::HWND hDlg = nullptr;
  uint32_t dwFlags = 0;
};
inline constexpr uint32_t SHIDIM_FLAGS = 0x1;
inline constexpr uint32_t SHIDIF_DONEBUTTON = 0x1;
inline constexpr uint32_t SHIDIF_SIZEDLG = 0x2;
inline constexpr uint32_t SHIDIF_SIZEDLGFULLSCREEN = 0x4;
// Our own flag: the controls are not adapted afterwards. The shell never sees it.
inline constexpr uint32_t SHIDF_NO_ADAPT = 0x1000000;

// Null gives 0. On a Smartphone "size the dialog" becomes "full screen". The Done button puts the OK
// button into the caption (WS_EX_CAPTIONOKBTN: a tap on it is WM_COMMAND IDOK); either size flag moves the
// dialog over the whole work area. Unless SHIDF_NO_ADAPT is given, the controls are then adapted to the
// device (AdaptDialogControls). Answers 1 for a live dialog, else 0.
int ShellInitDialog(SHINITDLGINFO* info);

}  // namespace orv
