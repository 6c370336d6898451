/*
 * Small helpers that option pages use to answer notifications, place controls and handle
 * one-column lists. The state they share is the list procedure that LetListTakeReturn saves and
 * ReturnTakingListProc forwards to. The page resources are registered by a static initializer as
 * the program starts.
 */
#include "app/options/page_common.h"

#include <atomic>

#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {

namespace {

// The sheet looks for the pages' templates before any page runs.
const bool g_registered = (RegisterOptionsPageResources(), true);

// The lists' own procedure, the same for every list of the pages.
std::atomic<plat::ui::WNDPROC> g_listPrevious{nullptr};

plat::ui::LRESULT ReturnTakingListProc(plat::ui::HWND list, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                       plat::ui::LPARAM lParam) {
  // The dialog manager asks with the key in wParam. Claiming Enter here sends it to the list
  // instead of the default button.
  if (message == plat::ui::WM_GETDLGCODE && wParam == plat::ui::VK_RETURN) return plat::ui::DLGC_WANTALLKEYS;
  return plat::ui::CallWindowProc(g_listPrevious.load(), list, message, wParam, lParam);
}

}  // namespace

intptr_t AnswerNotify(plat::ui::HWND page, intptr_t result) {
  // A dialog procedure's return value only says that the message was handled, so the result itself
  // travels in DWL_MSGRESULT.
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
  ui::RECT client;
  ui::GetClientRect(list, &client);
  // A client 200 wide with a scroll bar of 15 gives 185, so a vertical bar that appears later does
  // not bring a horizontal one.
  const int width = client.right - ui::GetSystemMetrics(ui::SM_CXVSCROLL);
  if (insert) {
    ctl::LVCOLUMN column;
    column.mask = ctl::LVCF_WIDTH;
    column.cx = width;
    ui::SendMessage(list, ctl::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&column));
  } else {
    ui::SendMessage(list, ctl::LVM_SETCOLUMNWIDTH, 0, width);
  }
}

void LetListTakeReturn(plat::ui::HWND list) {
  const auto previous = reinterpret_cast<plat::ui::WNDPROC>(plat::ui::SetWindowLongPtr(
      list, plat::ui::GWL_WNDPROC, reinterpret_cast<plat::ui::LONG_PTR>(&ReturnTakingListProc)));
  // On a second call for the same list the previous procedure is this one, and saving it would
  // make it forward to itself without end.
  if (previous != &ReturnTakingListProc) g_listPrevious.store(previous);
}

}  // namespace orv
