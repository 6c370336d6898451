// Pages not written yet: each shows empty until its own file replaces it.
#include "app/options/options_pages.h"

namespace orv {

intptr_t OptionsGeneralPageProc(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM) { return 0; }
intptr_t OptionsSkinsPageProc(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM) { return 0; }
intptr_t OptionsButtonsPageProc(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM) { return 0; }
intptr_t OptionsAssociationsPageProc(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM) {
  return 0;
}
void ShowAboutDialog(plat::ui::HWND) {}

}  // namespace orv
