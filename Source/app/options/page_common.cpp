#include "app/options/page_common.h"

#include "platform/dialogs/dialogs.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {

namespace {

// The sheet looks for the pages' templates before any page runs.
const bool g_registered = (RegisterOptionsPageResources(), true);

}  // namespace

intptr_t AnswerNotify(plat::ui::HWND page, intptr_t result) {
  plat::ui::SetWindowLongPtr(page, plat::dialogs::DWL_MSGRESULT, result);
  return 1;
}

plat::ui::POINT ControlOrigin(plat::ui::HWND page, plat::ui::HWND control) {
  plat::ui::RECT box{};
  plat::ui::GetWindowRect(control, &box);
  plat::ui::POINT origin{box.left, box.top};
  plat::ui::ScreenToClient(page, &origin);
  return origin;
}

}  // namespace orv
