#include "app/options/page_common.h"

#include <algorithm>

#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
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

void FitListColumn(plat::ui::HWND list, bool insert) {
  namespace ui = plat::ui;
  namespace ctl = plat::controls;
  ui::RECT client{};
  ui::GetClientRect(list, &client);
  const int width = std::max(client.right - ui::GetSystemMetrics(ui::SM_CXVSCROLL), 0);
  if (insert) {
    ctl::LVCOLUMN column;
    column.mask = ctl::LVCF_WIDTH;
    column.cx = width;
    ui::SendMessage(list, ctl::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&column));
  } else {
    ui::SendMessage(list, ctl::LVM_SETCOLUMNWIDTH, 0, width);
  }
}

}  // namespace orv
