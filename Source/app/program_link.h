#pragma once
// What the core needs of the program's main window (its timers, message box, stylus and keys), and the
// core's factory as the program builds it, which keeps the skin view for the window's messages.
#include <cstdint>
#include <memory>

#include "core/core_factory.h"
#include "core/neighbours/main_window.h"
#include "platform/ui/types.h"

namespace orv {

class SkinView;

std::unique_ptr<MainWindowLink> MakeProgramWindowLink(plat::ui::HWND window);
// The library, the equalizer dialogs and the skin view; the view it made last is ProgramSkinView().
std::unique_ptr<CoreFactory> MakeProgramCoreFactory();
SkinView* ProgramSkinView();

// Taps reach the skin through the view; 0 without one.
plat::ui::LRESULT ForwardSkinMessage(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                     plat::ui::LPARAM lParam);
// A skin control's notification to the action bound to it.
plat::ui::LRESULT DispatchSkinControlMessage(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                             plat::ui::LPARAM lParam);
// A key offered to the full-screen visualization; above 0 when it took it.
intptr_t OfferKeyToVis(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);

}  // namespace orv
