#pragma once
// The Today screen: one top-level window over the device's work area that loads the enabled items of
// the registry's list, stacks their windows by Order at the heights they report, paints the theme's
// background behind them, moves the selection between them and offers the Items settings on its left
// soft key.
#include <vector>

#include "pluginapi/today.h"

namespace orv::today {

inline constexpr std::uint32_t kRefreshMs = 2000;

// Registers the host's own resources (menu bar, Items dialog); once per process.
void RegisterTodayResources();

// Makes the Today window (hidden when `show` is false) and loads its items. Null on failure.
HWND CreateTodayWindow(bool show);

// The item windows in screen order, and the index of the selected one (-1 for none).
std::vector<HWND> TodayItemWindows(HWND today);
int TodaySelection(HWND today);

// Destroys the items, frees their libraries and reads the list again (also what WM_SETTINGCHANGE with
// kSettingChangeTodayItems does, from the window's message loop).
void ReloadTodayItems(HWND today);

// The Items settings: the list with a check box per item and "Options..."; leaving it reloads the items.
void RunItemsSettings(HWND today);

}  // namespace orv::today
