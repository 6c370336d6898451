#pragma once
// The static control (class "STATIC"): a line or block of text, an icon or a bitmap. Its colours come
// from the parent's answer to WM_CTLCOLORSTATIC. A top-level STATIC with its procedure replaced serves
// as a plain host window.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

inline constexpr uint32_t SS_LEFT = 0x0000;
inline constexpr uint32_t SS_CENTER = 0x0001;
inline constexpr uint32_t SS_RIGHT = 0x0002;
inline constexpr uint32_t SS_ICON = 0x0003;
inline constexpr uint32_t SS_LEFTNOWORDWRAP = 0x000C;
inline constexpr uint32_t SS_BITMAP = 0x000E;
inline constexpr uint32_t SS_TYPEMASK = 0x001F;
inline constexpr uint32_t SS_NOPREFIX = 0x0080;
inline constexpr uint32_t SS_CENTERIMAGE = 0x0200;

inline constexpr ui::UINT STM_SETICON = 0x0170;
inline constexpr ui::UINT STM_GETICON = 0x0171;
inline constexpr ui::UINT STM_SETIMAGE = 0x0172;
inline constexpr ui::UINT STM_GETIMAGE = 0x0173;

inline constexpr ui::WPARAM IMAGE_BITMAP = 0;
inline constexpr ui::WPARAM IMAGE_ICON = 1;

}  // namespace plat::controls
