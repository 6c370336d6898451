#pragma once
// The progress bar (class "msctls_progress32"): a range, a position and a step, drawn as blocks or,
// with PBS_SMOOTH, as one bar.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

inline constexpr uint32_t PBS_SMOOTH = 0x01;

inline constexpr ui::UINT PBM_SETRANGE = ui::WM_USER + 1;  // lParam: MAKELPARAM(min, max); answers the old range
inline constexpr ui::UINT PBM_SETPOS = ui::WM_USER + 2;    // answers the old position
inline constexpr ui::UINT PBM_DELTAPOS = ui::WM_USER + 3;
inline constexpr ui::UINT PBM_SETSTEP = ui::WM_USER + 4;
inline constexpr ui::UINT PBM_STEPIT = ui::WM_USER + 5;
inline constexpr ui::UINT PBM_SETRANGE32 = ui::WM_USER + 6;  // wParam min, lParam max
inline constexpr ui::UINT PBM_GETRANGE = ui::WM_USER + 7;    // wParam nonzero: the minimum, else the maximum
inline constexpr ui::UINT PBM_GETPOS = ui::WM_USER + 8;

}  // namespace plat::controls
