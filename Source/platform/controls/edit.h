#pragma once
// The edit control (class "EDIT"): single-line and multi-line text entry with a caret, selection, the
// clipboard and notifications to the parent (WM_COMMAND with the EN_* codes). Its text is the window
// text: WM_SETTEXT / WM_GETTEXT / SetWindowText reach it.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

// ---- Styles ------------------------------------------------------------------------------------------
inline constexpr uint32_t ES_LEFT = 0x0000;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_NOHIDESEL = 0x0100;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t ES_NUMBER = 0x2000;

// Extended styles (EM_SETEXTENDEDSTYLE): holding Back clears the text; no highlighted border with the focus.
inline constexpr uint32_t ES_EX_CLEARONBACKPRESSHOLD = 0x0001;
inline constexpr uint32_t ES_EX_FOCUSBORDERDISABLED = 0x0002;

// ---- Messages ----------------------------------------------------------------------------------------
// EM_GETSEL: fills the DWORDs wParam and lParam point at (when not null) with the selection's start and
// end; answers MAKELONG(start, end). EM_SETSEL (start, end): end < 0 is the end of the text; start -1
// removes the selection and leaves the caret where it is.
inline constexpr ui::UINT EM_GETSEL = 0x00B0;
inline constexpr ui::UINT EM_SETSEL = 0x00B1;
// EM_SCROLL (SB_LINEUP/SB_LINEDOWN/SB_PAGEUP/SB_PAGEDOWN) on a multi-line edit: answers 0x10000 | the number
// of lines moved (signed, low word); 0 on a single-line edit or for another code.
inline constexpr ui::UINT EM_SCROLL = 0x00B5;
inline constexpr ui::UINT EM_GETLINECOUNT = 0x00BA;
// EM_REPLACESEL (canUndo, text): the selection becomes `text`.
inline constexpr ui::UINT EM_REPLACESEL = 0x00C2;
inline constexpr ui::UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
// EM_SETEXTENDEDSTYLE (mask, style): answers the previous extended style.
inline constexpr ui::UINT EM_SETEXTENDEDSTYLE = 0x00E0;
inline constexpr ui::UINT EM_GETEXTENDEDSTYLE = 0x00E1;

// ---- Notifications (high word of WM_COMMAND's wParam) ------------------------------------------------
inline constexpr uint16_t EN_SETFOCUS = 0x0100;
inline constexpr uint16_t EN_KILLFOCUS = 0x0200;
inline constexpr uint16_t EN_CHANGE = 0x0300;

}  // namespace plat::controls
