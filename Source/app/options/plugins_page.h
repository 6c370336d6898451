#pragma once
// The Plugins page of the Options sheet: the general plug-in modules and the decoders of plug-in libraries,
// their configuration and about boxes, and the update check through an updater plug-in's checker.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

intptr_t OptionsPluginsPageProc(plat::ui::HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                plat::ui::LPARAM lParam);

// The update link's own procedure in front of the button's.
plat::ui::LRESULT LinkButtonProc(plat::ui::HWND button, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                 plat::ui::LPARAM lParam);

// The choices of an item's popup menu.
enum class PluginCommand : uint32_t { Configure = 1, About = 2 };
// Runs `command` on the module of list item `item` of the page, as its popup menu does.
void RunPluginCommand(plat::ui::HWND page, int item, PluginCommand command);

}  // namespace orv
