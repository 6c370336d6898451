#pragma once
// The player's menu bars: soft keys made from a menu-bar resource or from a menu, a dialog's OK and
// Cancel buttons turned into the two soft keys, the Back key taken over, and the two buttons kept equally
// wide on older Pocket PC shells.
#include <cstdint>

#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/ui/types.h"

namespace orv {

using plat::controls::SHMENUBARINFO;

// Own flags in SHMENUBARINFO::dwFlags; the shell never sees them.
inline constexpr uint32_t MBF_OK_CANCEL = 0x100000;       // resource 4801; OK (1) and Cancel (2) become the keys
inline constexpr uint32_t MBF_BACK_KEY = 0x200000;        // the Back key comes to the dialog as WM_HOTKEY
inline constexpr uint32_t MBF_FROM_MENU = 0x800000;       // nToolBarId is a menu handle
inline constexpr uint32_t MBF_EQUAL_BUTTONS = 0x1000000;  // the two buttons keep equal widths
inline constexpr uint32_t kOwnMenuBarFlags = MBF_OK_CANCEL | MBF_BACK_KEY | MBF_FROM_MENU | MBF_EQUAL_BUTTONS;

// The program's menu-bar resources: two plain keys, the second key a menu, both menus, the first a menu.
inline constexpr uint32_t kMenuBarPlain = 4801;
inline constexpr uint32_t kMenuBarSecondMenu = 4802;
inline constexpr uint32_t kMenuBarBothMenus = 4803;
inline constexpr uint32_t kMenuBarFirstMenu = 4804;

// The Back key (VK_ESCAPE, the device's Back) and its override: take it, and tell the owner.
inline constexpr uint32_t kBackKey = 27;
inline constexpr intptr_t kBackKeyOverride = 0x30003;
inline constexpr size_t kBackKeySlots = 100;

// The shell's menu bar. Without sizeFixed the caller's record is tried first; when that fails (or with
// sizeFixed) a copy whose size field is sizeof(SHMENUBARINFO) is used and written back with the
// caller's size restored. True when a bar was made.
bool ShellCreateMenuBar(SHMENUBARINFO* description, bool sizeFixed);

// Keeps the bar's two buttons equally wide (only on Pocket PCs before OS 5).
void SubclassMenuBar(plat::ui::HWND menuBar);
plat::ui::LRESULT MenuBarSubclassProc(plat::ui::HWND menuBar, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                      plat::ui::LPARAM lParam);

// Empties `destination` and fills it with the items of `source` (texts, commands, check marks,
// separators), sub-menus copied as new popups.
void CopyMenuItems(plat::controls::HMENU destination, plat::controls::HMENU source);

// A bar whose keys are the menu's items: item 0 the first key, later items the second; an item with a
// sub-menu makes its key open a copy of it. Null when no bar could be made.
plat::ui::HWND CreateMenuBarFromMenu(plat::ui::HWND parent, const char* instance, plat::controls::HMENU menu,
                                     uint32_t flags);

// The dialog's bar by the own flags above (description->hwndMB receives it). False when no bar was made,
// which is also the answer for a page of the own property sheet asking for an empty bar.
bool CreateDialogMenuBar(SHMENUBARINFO* description);

// The dialog procedure put in place by MBF_BACK_KEY: the Back key's WM_HOTKEY goes to the focus window,
// then every message to the dialog's own procedure.
intptr_t BackKeySubclassProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                             plat::ui::LPARAM lParam);

}  // namespace orv
