#pragma once
// The button control (class "BUTTON"): push and default push buttons, check boxes (also multi-line) and
// owner-drawn buttons (WM_DRAWITEM to the parent). A tap, space or return clicks it: BN_CLICKED to the
// parent, an auto check box toggles first. Gaining and losing the focus sends BN_SETFOCUS / BN_KILLFOCUS.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

inline constexpr uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr uint32_t BS_CHECKBOX = 0x0002;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr uint32_t BS_OWNERDRAW = 0x000B;
inline constexpr uint32_t BS_TYPEMASK = 0x000F;
inline constexpr uint32_t BS_MULTILINE = 0x2000;
inline constexpr uint32_t BS_NOTIFY = 0x4000;

inline constexpr ui::UINT BM_GETCHECK = 0x00F0;
inline constexpr ui::UINT BM_SETCHECK = 0x00F1;
inline constexpr ui::UINT BM_GETSTATE = 0x00F2;
inline constexpr ui::UINT BM_SETSTATE = 0x00F3;
inline constexpr ui::UINT BM_SETSTYLE = 0x00F4;
inline constexpr ui::UINT BM_CLICK = 0x00F5;

inline constexpr ui::LRESULT BST_UNCHECKED = 0x0000;
inline constexpr ui::LRESULT BST_CHECKED = 0x0001;
inline constexpr ui::LRESULT BST_PUSHED = 0x0004;
inline constexpr ui::LRESULT BST_FOCUS = 0x0008;

inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t BN_SETFOCUS = 6;
inline constexpr uint16_t BN_KILLFOCUS = 7;

}  // namespace plat::controls
