#pragma once
// What the core needs of the program's main window (its timers, message box, stylus and keys), and the
// core's factory as the program builds it.
#include <cstdint>
#include <memory>

#include "core/core_factory.h"
#include "core/neighbours/main_window.h"
#include "platform/ui/types.h"

namespace orv {

std::unique_ptr<MainWindowLink> MakeProgramWindowLink(plat::ui::HWND window);
// The library, the equalizer dialogs and the skin view.
std::unique_ptr<CoreFactory> MakeProgramCoreFactory();
// A key offered to the full-screen visualization; above 0 when it took it.
intptr_t OfferKeyToVis(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);

}  // namespace orv
