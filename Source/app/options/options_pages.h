#pragma once
// The dialog procedures of the Options and About sheets' pages, shared between the sheet (which builds
// the page table) and the files that implement each page.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

intptr_t OptionsGeneralPageProc(plat::ui::HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                plat::ui::LPARAM lParam);
intptr_t OptionsLibraryPageProc(plat::ui::HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                plat::ui::LPARAM lParam);
intptr_t OptionsSkinsPageProc(plat::ui::HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam,
                              plat::ui::LPARAM lParam);
intptr_t OptionsButtonsPageProc(plat::ui::HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                plat::ui::LPARAM lParam);
intptr_t OptionsAssociationsPageProc(plat::ui::HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                     plat::ui::LPARAM lParam);
intptr_t OptionsVisPageProc(plat::ui::HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam,
                            plat::ui::LPARAM lParam);
intptr_t OptionsAdvancedPageProc(plat::ui::HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                 plat::ui::LPARAM lParam);

// The About sheet (its pages live with it).
void ShowAboutDialog(plat::ui::HWND owner);

}  // namespace orv
