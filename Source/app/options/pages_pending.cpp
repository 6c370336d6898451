// Pages not written yet: each shows empty until its own file replaces it.
#include "app/options/options_pages.h"
#include "app/options/page_common.h"

namespace orv {

intptr_t OptionsAssociationsPageProc(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM) {
  return 0;
}
bool ConsumePendingOk(plat::ui::HWND) { return false; }

}  // namespace orv
