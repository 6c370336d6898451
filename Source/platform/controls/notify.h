#pragma once
// Telling a control's parent what happened: WM_COMMAND with a notification code, and WM_NOTIFY with a
// header the control fills. Both are sent (not posted): parents answer some notifications.
#include <cstdint>

#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace plat::controls {

// WM_COMMAND to the parent: wParam = MAKEWPARAM(control id, code), lParam = the control.
ui::LRESULT SendCommandNotify(ui::HWND control, uint16_t code);

// WM_NOTIFY to the parent: fills header's hwndFrom, idFrom and code, sends, returns the parent's answer
// (0 without a parent). `header` is the first member of the code's own record.
ui::LRESULT SendNotify(ui::HWND control, ui::UINT code, ui::NMHDR* header);

// Common WM_NOTIFY codes the controls share.
inline constexpr ui::UINT NM_CLICK = static_cast<ui::UINT>(-2);
inline constexpr ui::UINT NM_DBLCLK = static_cast<ui::UINT>(-3);
inline constexpr ui::UINT NM_RETURN = static_cast<ui::UINT>(-4);
inline constexpr ui::UINT NM_SETFOCUS = static_cast<ui::UINT>(-7);
inline constexpr ui::UINT NM_KILLFOCUS = static_cast<ui::UINT>(-8);
inline constexpr ui::UINT NM_CUSTOMDRAW = static_cast<ui::UINT>(-12);

}  // namespace plat::controls
