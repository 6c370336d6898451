#pragma once
// The soft-key menu bar: a strip along the bottom of the screen, owned by a window (usually a dialog),
// holding buttons as a tool bar does. A tap on a button, or its soft key (F1 the first button, F2 the
// second), sends the owner WM_COMMAND with the button's command, or opens the button's popup menu above
// the bar. The owner, when it reaches down over the bar, is shortened to end where the bar begins.
//
// Buttons are described by the menu-bar records the resource compiler writes (menu id, button count,
// then per button: image, command, state, style, string id, 0, popup position) or by a menu template.
// A key the owner overrides (SHCMBM_OVERRIDEKEY) comes to the bar and is passed on as WM_HOTKEY.
#include <cstdint>

#include "platform/controls/menus.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace plat::controls {

inline constexpr char16_t MENUBAR_CLASS[] = u"menu_worker";

// The description SHCreateMenuBar reads and fills in (hwndMB).
struct SHMENUBARINFO {
  uint32_t cbSize = sizeof(SHMENUBARINFO);
  ui::HWND hwndParent = nullptr;
  uint32_t dwFlags = 0;
  uintptr_t nToolBarId = 0;        // a resource id; some callers put a menu handle here
  const char* hInstRes = nullptr;  // the module holding the resource; null: the program
  uint32_t nBmpId = 0;
  uint32_t cBmpImages = 0;
  ui::HWND hwndMB = nullptr;  // out
  gdi::COLORREF clrBk = 0;    // with SHCMBF_COLORBK
};

inline constexpr uint32_t SHCMBF_EMPTYBAR = 0x1;
inline constexpr uint32_t SHCMBF_HIDDEN = 0x2;
inline constexpr uint32_t SHCMBF_HIDESIPBUTTON = 0x4;
inline constexpr uint32_t SHCMBF_COLORBK = 0x8;
inline constexpr uint32_t SHCMBF_HMENU = 0x10;  // nToolBarId names a menu template

// Makes the bar for `info->hwndParent` and writes it to hwndMB. A record whose cbSize is not
// sizeof(SHMENUBARINFO), a missing parent, or a resource the module lacks (without SHCMBF_EMPTYBAR)
// fails with ERROR_INVALID_PARAMETER or ERROR_RESOURCE_NAME_NOT_FOUND and makes nothing.
bool SHCreateMenuBar(SHMENUBARINFO* info);
// The bar owned by `window`, null when it has none.
ui::HWND SHFindMenuBar(ui::HWND window);

// ---- Tool-bar messages the bar answers ---------------------------------------------------------------

inline constexpr ui::UINT TB_GETBUTTON = ui::WM_USER + 23;      // wParam index, lParam TBBUTTON*
inline constexpr ui::UINT TB_GETBUTTONINFO = ui::WM_USER + 63;  // wParam command (or index), lParam TBBUTTONINFO*
inline constexpr ui::UINT TB_SETBUTTONINFO = ui::WM_USER + 64;
// wParam the flags to change, lParam their new values (DT_CENTER centres the labels); answers the old.
inline constexpr ui::UINT TB_SETDRAWTEXTFLAGS = ui::WM_USER + 70;

inline constexpr uint8_t TBSTATE_CHECKED = 0x01;
inline constexpr uint8_t TBSTATE_PRESSED = 0x02;
inline constexpr uint8_t TBSTATE_ENABLED = 0x04;
inline constexpr uint8_t TBSTATE_HIDDEN = 0x08;
inline constexpr uint8_t TBSTATE_INDETERMINATE = 0x10;  // shown blank and not usable

inline constexpr uint8_t TBSTYLE_BUTTON = 0x00;
inline constexpr uint8_t TBSTYLE_DROPDOWN = 0x08;
inline constexpr uint8_t TBSTYLE_AUTOSIZE = 0x10;

struct TBBUTTON {
  int32_t iBitmap = 0;
  int32_t idCommand = 0;
  uint8_t fsState = 0;
  uint8_t fsStyle = 0;
  uintptr_t dwData = 0;  // the button's popup menu
  intptr_t iString = 0;
};

inline constexpr uint32_t TBIF_IMAGE = 0x01;
inline constexpr uint32_t TBIF_TEXT = 0x02;
inline constexpr uint32_t TBIF_STATE = 0x04;
inline constexpr uint32_t TBIF_STYLE = 0x08;
inline constexpr uint32_t TBIF_LPARAM = 0x10;  // the button's popup menu
inline constexpr uint32_t TBIF_COMMAND = 0x20;
inline constexpr uint32_t TBIF_SIZE = 0x40;
inline constexpr uint32_t TBIF_BYINDEX = 0x80000000;  // wParam is the button's position

// TB_GETBUTTONINFO / TB_SETBUTTONINFO answer the button's position, or -1 when there is no such button
// or cbSize is wrong. Get copies at most cchText - 1 characters of the label.
struct TBBUTTONINFO {
  uint32_t cbSize = sizeof(TBBUTTONINFO);
  uint32_t dwMask = 0;
  int32_t idCommand = 0;
  int32_t iImage = 0;
  uint8_t fsState = 0;
  uint8_t fsStyle = 0;
  uint16_t cx = 0;
  uintptr_t lParam = 0;
  char16_t* pszText = nullptr;
  int32_t cchText = 0;
};

// ---- The bar's own messages --------------------------------------------------------------------------

// wParam the button's command, lParam the new popup; answers the previous one.
inline constexpr ui::UINT SHCMBM_SETSUBMENU = ui::WM_USER + 400;
// lParam the button's command; answers its popup.
inline constexpr ui::UINT SHCMBM_GETSUBMENU = ui::WM_USER + 401;
// Answers the menu the bar's buttons were made from.
inline constexpr ui::UINT SHCMBM_GETMENU = ui::WM_USER + 402;
// wParam a virtual key; lParam: low word the bits to change, high word their values. With
// SHMBOF_NODEFAULT the key no longer reaches the focus window; with SHMBOF_NOTIFY the owner is posted
// WM_HOTKEY (the key, modifiers | MOD_KEYUP on release | key << 16). Answers true.
inline constexpr ui::UINT SHCMBM_OVERRIDEKEY = ui::WM_USER + 403;
inline constexpr uint16_t SHMBOF_NODEFAULT = 0x1;
inline constexpr uint16_t SHMBOF_NOTIFY = 0x2;

// The bar's height for the current device.
int MenuBarHeight();

}  // namespace plat::controls
