#pragma once
// The skin's popup menus as the harness and the main window reach them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/uber_popup_menu.h"
#include "platform/controls/menus.h"
#include "platform/ui/types.h"

namespace orv {

class SkinView;

// The skinned popup's look for the skin's menus: the playlist colour scheme's colours, the system's
// highlight, a dimmed backdrop, a sliding glossy highlight, vertical.
UberPopupMenuParams SkinMenuParams();
// TrackUberPopupMenu with SkinMenuParams.
uintptr_t TrackSkinMenu(plat::controls::HMENU menu, uint32_t flags, int x, int y, plat::ui::HWND owner);

// "main", "seek", "eqpresets", "equalizer", "play", and "sample" / "sample-horizontal" (every kind of item).
std::vector<std::string> SkinMenuNames();
// Shows the named menu at `at` (screen coordinates) over the view's window as the skin shows it; the
// chosen command after the plug-ins' steps, not run (0 when cancelled). Nothing for an unknown name or a
// view without core.
std::optional<int32_t> ShowNamedSkinMenu(SkinView& view, std::string_view name, plat::ui::POINT at);

}  // namespace orv
