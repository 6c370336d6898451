#pragma once
// The shell's part of the suite's full-screen text dialogs: the set-up with a soft-key bar that takes the
// Back key over, and the messages that keep the input panel and the Back key working.
#include <cstdint>
#include <optional>

#include "platform/shell/shell.h"
#include "platform/ui/types.h"

namespace gen_suite {

// Full-screen set-up, the player's adaptation of the controls when `adapt`, and the bar of menu 4801
// made with `barFlags` (the menu-bar layer's own flags); the bar, or null when none was made.
plat::ui::HWND InitFullScreenDialog(plat::ui::HWND dialog, std::uint32_t barFlags, bool adapt = false);

// Activation raises the input panel (and, with `lowerWhenInactive`, deactivation lowers it), setting
// changes go to the shell, the Back key taken over goes to the focused control. The result for the
// message when it was one of these, else nothing.
std::optional<std::intptr_t> HandleDialogShellMessage(plat::ui::HWND dialog, plat::ui::UINT message,
                                                      plat::ui::WPARAM wParam, plat::ui::LPARAM lParam,
                                                      plat::shell::SHACTIVATEINFO* activation, bool lowerWhenInactive);

}  // namespace gen_suite
