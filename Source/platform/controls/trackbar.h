#pragma once
// The track bar (class "msctls_trackbar32"): a thumb on a channel, horizontal or vertical (the minimum at
// the left or top), with tick marks. Moving it tells the parent with WM_HSCROLL / WM_VSCROLL (lParam the
// track bar): TB_THUMBTRACK while the thumb is dragged and TB_THUMBPOSITION where it lands, both with the
// position as the signed high word of wParam, then TB_ENDTRACK. It asks the parent NM_CUSTOMDRAW with
// the parts below as item specs.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

inline constexpr uint32_t TBS_AUTOTICKS = 0x0001;
inline constexpr uint32_t TBS_VERT = 0x0002;
inline constexpr uint32_t TBS_HORZ = 0x0000;
inline constexpr uint32_t TBS_TOP = 0x0004;
inline constexpr uint32_t TBS_BOTTOM = 0x0000;
inline constexpr uint32_t TBS_LEFT = 0x0004;
inline constexpr uint32_t TBS_RIGHT = 0x0000;
inline constexpr uint32_t TBS_BOTH = 0x0008;
inline constexpr uint32_t TBS_NOTICKS = 0x0010;

inline constexpr ui::UINT TBM_GETPOS = ui::WM_USER;
inline constexpr ui::UINT TBM_GETRANGEMIN = ui::WM_USER + 1;
inline constexpr ui::UINT TBM_GETRANGEMAX = ui::WM_USER + 2;
inline constexpr ui::UINT TBM_SETPOS = ui::WM_USER + 5;       // wParam redraw, lParam the position
inline constexpr ui::UINT TBM_SETRANGE = ui::WM_USER + 6;     // lParam: MAKELPARAM(min, max), signed halves
inline constexpr ui::UINT TBM_SETRANGEMIN = ui::WM_USER + 7;  // wParam redraw, lParam the minimum
inline constexpr ui::UINT TBM_SETRANGEMAX = ui::WM_USER + 8;
inline constexpr ui::UINT TBM_SETTICFREQ = ui::WM_USER + 20;
inline constexpr ui::UINT TBM_SETPAGESIZE = ui::WM_USER + 21;  // answers the previous size
inline constexpr ui::UINT TBM_GETPAGESIZE = ui::WM_USER + 22;
inline constexpr ui::UINT TBM_SETLINESIZE = ui::WM_USER + 23;
inline constexpr ui::UINT TBM_GETLINESIZE = ui::WM_USER + 24;
inline constexpr ui::UINT TBM_GETTHUMBRECT = ui::WM_USER + 25;    // lParam: RECT*
inline constexpr ui::UINT TBM_GETCHANNELRECT = ui::WM_USER + 26;  // lParam: RECT*

inline constexpr uint16_t TB_LINEUP = 0;
inline constexpr uint16_t TB_LINEDOWN = 1;
inline constexpr uint16_t TB_PAGEUP = 2;
inline constexpr uint16_t TB_PAGEDOWN = 3;
inline constexpr uint16_t TB_THUMBPOSITION = 4;
inline constexpr uint16_t TB_THUMBTRACK = 5;
inline constexpr uint16_t TB_TOP = 6;
inline constexpr uint16_t TB_BOTTOM = 7;
inline constexpr uint16_t TB_ENDTRACK = 8;

// NM_CUSTOMDRAW item specs.
inline constexpr uintptr_t TBCD_TICS = 1;
inline constexpr uintptr_t TBCD_THUMB = 2;
inline constexpr uintptr_t TBCD_CHANNEL = 3;

}  // namespace plat::controls
