#pragma once
// The combo box (class "COMBOBOX"): a field showing the selected entry with a button that drops a list
// down (CBS_DROPDOWNLIST), or an edit field beside that button (CBS_DROPDOWN; the edit is a child of the
// combo box). The dropped list is a topmost popup above everything; a tap outside it closes it. The field
// is painted in WM_PAINT (into the DC in wParam when one is given), so a subclass can draw over it.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

// ---- Styles ------------------------------------------------------------------------------------------
inline constexpr uint32_t CBS_SIMPLE = 0x0001;
inline constexpr uint32_t CBS_DROPDOWN = 0x0002;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr uint32_t CBS_AUTOHSCROLL = 0x0040;
inline constexpr uint32_t CBS_SORT = 0x0100;
inline constexpr uint32_t CBS_HASSTRINGS = 0x0200;

// The id of the edit inside a CBS_DROPDOWN combo box.
inline constexpr int kComboEditId = 1001;

// ---- Messages ----------------------------------------------------------------------------------------
// Indexes and answers as the list box's (CB_ERR for a bad index or nothing found).
inline constexpr ui::LRESULT CB_OKAY = 0;
inline constexpr ui::LRESULT CB_ERR = -1;
inline constexpr ui::UINT CB_GETEDITSEL = 0x0140;  // as EM_GETSEL, of the edit
// (0, MAKELPARAM(start, end)) with -1 (0xFFFF) meaning as EM_SETSEL's -1; CB_ERR without an edit.
inline constexpr ui::UINT CB_SETEDITSEL = 0x0142;
inline constexpr ui::UINT CB_ADDSTRING = 0x0143;
inline constexpr ui::UINT CB_DELETESTRING = 0x0144;
inline constexpr ui::UINT CB_GETCOUNT = 0x0146;
inline constexpr ui::UINT CB_GETCURSEL = 0x0147;
inline constexpr ui::UINT CB_GETLBTEXT = 0x0148;
inline constexpr ui::UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr ui::UINT CB_INSERTSTRING = 0x014A;
inline constexpr ui::UINT CB_RESETCONTENT = 0x014B;
inline constexpr ui::UINT CB_FINDSTRING = 0x014C;
inline constexpr ui::UINT CB_SELECTSTRING = 0x014D;
inline constexpr ui::UINT CB_SETCURSEL = 0x014E;
inline constexpr ui::UINT CB_SHOWDROPDOWN = 0x014F;  // (show, 0)
inline constexpr ui::UINT CB_GETITEMDATA = 0x0150;
inline constexpr ui::UINT CB_SETITEMDATA = 0x0151;
inline constexpr ui::UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr ui::UINT CB_FINDSTRINGEXACT = 0x0158;

// ---- Notifications (high word of WM_COMMAND's wParam) ------------------------------------------------
inline constexpr uint16_t CBN_SELCHANGE = 1;
inline constexpr uint16_t CBN_SETFOCUS = 3;
inline constexpr uint16_t CBN_KILLFOCUS = 4;
inline constexpr uint16_t CBN_EDITCHANGE = 5;
inline constexpr uint16_t CBN_CLOSEUP = 8;

}  // namespace plat::controls
