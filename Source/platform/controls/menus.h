#pragma once
// Menus: menu bars and popup menus held by handle, menus built from the program's menu templates, and
// TrackPopupMenuEx, the modal popup that the stylus and the keys drive.
//
// Menus are plain data shared by every thread (one lock); only TrackPopupMenuEx makes windows, on the
// calling thread. Items are found by position or by command; a command search looks into sub-menus too.
#include <cstdint>
#include <string_view>

#include "platform/gdi/types.h"
#include "platform/resources/resources.h"
#include "platform/ui/types.h"

namespace plat::controls {

struct MenuTag;
using HMENU = MenuTag*;

// ---- Item flags (AppendMenu, InsertMenu, CheckMenuItem, EnableMenuItem, templates) -------------------
inline constexpr ui::UINT MF_BYCOMMAND = 0x0000;
inline constexpr ui::UINT MF_BYPOSITION = 0x0400;
inline constexpr ui::UINT MF_STRING = 0x0000;
inline constexpr ui::UINT MF_SEPARATOR = 0x0800;
inline constexpr ui::UINT MF_ENABLED = 0x0000;
inline constexpr ui::UINT MF_GRAYED = 0x0001;
inline constexpr ui::UINT MF_DISABLED = 0x0002;
inline constexpr ui::UINT MF_UNCHECKED = 0x0000;
inline constexpr ui::UINT MF_CHECKED = 0x0008;
inline constexpr ui::UINT MF_POPUP = 0x0010;
// Templates only: the last item of its menu level.
inline constexpr ui::UINT MF_END = 0x0080;

// ---- MENUITEMINFO ------------------------------------------------------------------------------------
inline constexpr ui::UINT MIIM_STATE = 0x01;
inline constexpr ui::UINT MIIM_ID = 0x02;
inline constexpr ui::UINT MIIM_SUBMENU = 0x04;
inline constexpr ui::UINT MIIM_TYPE = 0x10;
inline constexpr ui::UINT MIIM_DATA = 0x20;

inline constexpr ui::UINT MFT_STRING = 0x0000;
inline constexpr ui::UINT MFT_SEPARATOR = 0x0800;

inline constexpr ui::UINT MFS_ENABLED = 0x0000;
inline constexpr ui::UINT MFS_GRAYED = 0x0003;
inline constexpr ui::UINT MFS_DISABLED = MFS_GRAYED;
inline constexpr ui::UINT MFS_UNCHECKED = 0x0000;
inline constexpr ui::UINT MFS_CHECKED = 0x0008;

struct MENUITEMINFO {
  uint32_t cbSize = sizeof(MENUITEMINFO);
  ui::UINT fMask = 0;
  ui::UINT fType = 0;
  ui::UINT fState = 0;
  ui::UINT wID = 0;
  HMENU hSubMenu = nullptr;
  gdi::HBITMAP hbmpChecked = nullptr;
  gdi::HBITMAP hbmpUnchecked = nullptr;
  uintptr_t dwItemData = 0;
  // MIIM_TYPE with MFT_STRING: Get copies at most cch - 1 characters and terminates them, then sets cch to
  // the text's length; a null buffer only reports the length. Set takes the terminated text.
  char16_t* dwTypeData = nullptr;
  ui::UINT cch = 0;
};

// ---- TrackPopupMenuEx --------------------------------------------------------------------------------
inline constexpr ui::UINT TPM_LEFTALIGN = 0x0000;
inline constexpr ui::UINT TPM_CENTERALIGN = 0x0004;
inline constexpr ui::UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr ui::UINT TPM_TOPALIGN = 0x0000;
inline constexpr ui::UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr ui::UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr ui::UINT TPM_NONOTIFY = 0x0080;
inline constexpr ui::UINT TPM_RETURNCMD = 0x0100;

// Where the menu must not cover (screen coordinates); the menu goes beside it instead.
struct TPMPARAMS {
  uint32_t cbSize = sizeof(TPMPARAMS);
  ui::RECT rcExclude;
};

// ---- Handles -----------------------------------------------------------------------------------------

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its sub-menus. False for a handle that is not a live menu.
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);

// ---- Items -------------------------------------------------------------------------------------------

// `item`: the command id, or with MF_POPUP the sub-menu's handle (the menu then owns it). `text` is
// ignored for a separator.
bool AppendMenu(HMENU menu, ui::UINT flags, uintptr_t item, const char16_t* text);
// Before the item at `position` (MF_BYPOSITION; past the end appends) or before the item with that
// command (MF_BYCOMMAND, in whichever sub-menu holds it).
bool InsertMenu(HMENU menu, ui::UINT position, ui::UINT flags, uintptr_t item, const char16_t* text);
// RemoveMenu keeps the item's sub-menu alive (the caller now owns it); DeleteMenu destroys it.
bool RemoveMenu(HMENU menu, ui::UINT position, ui::UINT flags);
bool DeleteMenu(HMENU menu, ui::UINT position, ui::UINT flags);

// Return the item's previous MF_CHECKED / MF_GRAYED|MF_DISABLED bits, or 0xFFFFFFFF when there is no
// such item.
uint32_t CheckMenuItem(HMENU menu, ui::UINT item, ui::UINT flags);
uint32_t EnableMenuItem(HMENU menu, ui::UINT item, ui::UINT flags);

bool GetMenuItemInfo(HMENU menu, ui::UINT item, bool byPosition, MENUITEMINFO* info);
bool SetMenuItemInfo(HMENU menu, ui::UINT item, bool byPosition, const MENUITEMINFO* info);
// -1 for a bad handle.
int GetMenuItemCount(HMENU menu);
// The sub-menu of the item at `position`, null when it has none.
HMENU GetSubMenu(HMENU menu, int position);

// ---- Menus from resources ----------------------------------------------------------------------------

// A menu bar built from the module's menu template `id` (its popups become sub-menus); null with
// ERROR_RESOURCE_NAME_NOT_FOUND when the module has no such template or it is malformed.
HMENU LoadMenu(std::string_view module, resources::ResName id);

// ---- The popup ---------------------------------------------------------------------------------------

// Shows `menu` at (x, y) on the screen, aligned by the TPM_* flags and kept inside the screen, and runs
// until an item is chosen or the menu is cancelled (a tap outside it, Escape on its first level, a soft
// key (F1, F2), the owner destroyed, WM_QUIT, which is posted again). Other messages of the thread keep
// being dispatched. Unless TPM_NONOTIFY the owner is sent WM_ENTERMENULOOP (1), WM_INITMENUPOPUP (menu,
// its index in the parent menu) as each level opens and WM_EXITMENULOOP (1) at the end. With
// TPM_RETURNCMD the answer is the chosen command or 0; otherwise WM_COMMAND (command, 0) is posted to the
// owner and the answer is nonzero when the menu was shown. `params` (optional) names a rectangle the first
// level must not cover. Stylus: a tap on an item chooses it, on an item with a sub-menu opens it. Keys: up
// and down move, right and return open a sub-menu, return chooses, left and Escape close a sub-menu.
uintptr_t TrackPopupMenuEx(HMENU menu, ui::UINT flags, int x, int y, ui::HWND owner, const TPMPARAMS* params);

// Draws `menu` as the popup shows it with its top-left corner at `origin` of `dc`, `hot` the highlighted
// position (-1 none); answers its size. For pictures of the controls.
ui::POINT DrawPopupMenu(gdi::HDC dc, HMENU menu, ui::POINT origin, int hot);

}  // namespace plat::controls
