#pragma once
// The list box (class "LISTBOX"): a single-selection list of strings, each with a data word, scrolled
// with WS_VSCROLL, driven by stylus and keys. With LBS_NOTIFY the parent hears of selection changes made
// by the user and of double taps; it always hears of the focus.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

// ---- Styles ------------------------------------------------------------------------------------------
inline constexpr uint32_t LBS_NOTIFY = 0x0001;
inline constexpr uint32_t LBS_SORT = 0x0002;  // case-insensitive
inline constexpr uint32_t LBS_HASSTRINGS = 0x0040;
inline constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr uint32_t LBS_DISABLENOSCROLL = 0x1000;

// ---- Messages ----------------------------------------------------------------------------------------
// Indexes are 0-based; LB_ERR answers a bad index or nothing found.
inline constexpr ui::LRESULT LB_OKAY = 0;
inline constexpr ui::LRESULT LB_ERR = -1;
inline constexpr ui::UINT LB_ADDSTRING = 0x0180;     // (0, text) -> index (its sorted place with LBS_SORT)
inline constexpr ui::UINT LB_INSERTSTRING = 0x0181;  // (index or -1 for the end, text) -> index
inline constexpr ui::UINT LB_DELETESTRING = 0x0182;  // (index, 0) -> items left
inline constexpr ui::UINT LB_RESETCONTENT = 0x0184;
inline constexpr ui::UINT LB_SETCURSEL = 0x0186;  // (index or -1, 0) -> index; LB_ERR for -1 or a bad index
inline constexpr ui::UINT LB_GETCURSEL = 0x0188;
inline constexpr ui::UINT LB_GETTEXT = 0x0189;  // (index, buffer large enough) -> length
inline constexpr ui::UINT LB_GETTEXTLEN = 0x018A;
inline constexpr ui::UINT LB_GETCOUNT = 0x018B;
// (start, text): the first item after `start` (wrapping; -1 = from the top) that begins with the text,
// without regard to case; LB_SELECTSTRING also selects it.
inline constexpr ui::UINT LB_SELECTSTRING = 0x018C;
inline constexpr ui::UINT LB_GETTOPINDEX = 0x018E;
inline constexpr ui::UINT LB_FINDSTRING = 0x018F;
inline constexpr ui::UINT LB_SETTOPINDEX = 0x0197;
inline constexpr ui::UINT LB_GETITEMRECT = 0x0198;  // (index, RECT*) client coordinates
inline constexpr ui::UINT LB_GETITEMDATA = 0x0199;
inline constexpr ui::UINT LB_SETITEMDATA = 0x019A;
inline constexpr ui::UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr ui::UINT LB_FINDSTRINGEXACT = 0x01A2;  // as LB_FINDSTRING, the whole text

// ---- Notifications (high word of WM_COMMAND's wParam) ------------------------------------------------
inline constexpr uint16_t LBN_SELCHANGE = 1;
inline constexpr uint16_t LBN_DBLCLK = 2;
inline constexpr uint16_t LBN_SETFOCUS = 4;
inline constexpr uint16_t LBN_KILLFOCUS = 5;

}  // namespace plat::controls
