#pragma once
// The up-down control (class "msctls_updown32"): two arrows that step a position within a range. With a
// buddy window and UDS_SETBUDDYINT the buddy shows the position as its text (and a number typed there is
// where the next step starts); UDS_ALIGNRIGHT puts the arrows at the buddy's right end, taking their width
// from it. A step tells the parent WM_VSCROLL (WM_HSCROLL with UDS_HORZ): SB_THUMBPOSITION with the
// position as the signed high word, lParam the control; the stylus lifting sends SB_ENDSCROLL. A list box
// buddy makes a spinner: a step moves its selection by one (LB_SETCURSEL; wrapping with UDS_WRAP) and
// nothing is written into it.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

inline constexpr uint32_t UDS_WRAP = 0x0001;
inline constexpr uint32_t UDS_SETBUDDYINT = 0x0002;
inline constexpr uint32_t UDS_ALIGNRIGHT = 0x0004;
inline constexpr uint32_t UDS_ALIGNLEFT = 0x0008;
inline constexpr uint32_t UDS_AUTOBUDDY = 0x0010;
inline constexpr uint32_t UDS_ARROWKEYS = 0x0020;
inline constexpr uint32_t UDS_HORZ = 0x0040;
inline constexpr uint32_t UDS_NOTHOUSANDS = 0x0080;

inline constexpr ui::UINT UDM_SETRANGE = ui::WM_USER + 101;  // lParam: MAKELPARAM(max, min), signed halves
inline constexpr ui::UINT UDM_GETRANGE = ui::WM_USER + 102;  // answers MAKELPARAM(max, min)
inline constexpr ui::UINT UDM_SETPOS = ui::WM_USER + 103;    // lParam: the position (low word, signed)
inline constexpr ui::UINT UDM_GETPOS = ui::WM_USER + 104;
inline constexpr ui::UINT UDM_SETBUDDY = ui::WM_USER + 105;  // wParam: the buddy; answers the previous one
inline constexpr ui::UINT UDM_GETBUDDY = ui::WM_USER + 106;
inline constexpr ui::UINT UDM_SETRANGE32 = ui::WM_USER + 111;  // wParam min, lParam max
inline constexpr ui::UINT UDM_GETRANGE32 = ui::WM_USER + 112;  // wParam int32_t* min, lParam int32_t* max
inline constexpr ui::UINT UDM_SETPOS32 = ui::WM_USER + 113;
inline constexpr ui::UINT UDM_GETPOS32 = ui::WM_USER + 114;
// The common controls' version request; answered, otherwise without effect.
inline constexpr ui::UINT CCM_SETVERSION = 0x2007;

}  // namespace plat::controls
