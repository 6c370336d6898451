/*
 * Fits a dialog's controls to key-only use by subclassing them. AdaptDialogControls walks the
 * children and gives each eligible combo box a list box and an up-down, whose messages are
 * translated back to the combo box, so it remains the one holder of items and selection. Track
 * bars get a focus frame painted on their parent. SubclassListNavigation is called separately for
 * list views. Each subclass procedure hands what it does not handle to the procedure saved for its
 * kind.
 */
#include "foundation/dialog_adapt.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "foundation/shell.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/listbox.h"
#include "platform/controls/updown.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace gdi = plat::gdi;

namespace {

// Each subclass keeps the procedure it replaced in one process-wide word: the controls of a kind all
// share one class procedure.
std::atomic<ui::WNDPROC> comboPrevious{nullptr};
std::atomic<ui::WNDPROC> spinnerListPrevious{nullptr};
std::atomic<ui::WNDPROC> trackbarPrevious{nullptr};
std::atomic<ui::WNDPROC> listNavPrevious{nullptr};

constexpr uint32_t kSpinnerListStyle = 0x50210102;
constexpr uint32_t kSpinnerArrowsStyle = 0x50000267;

ui::WNDPROC ProcOf(ui::HWND w) { return reinterpret_cast<ui::WNDPROC>(ui::GetWindowLongPtr(w, ui::GWL_WNDPROC)); }

// Answers the procedure that was in place before, which the caller must save for CallPrevious.
ui::WNDPROC Subclass(ui::HWND w, ui::WNDPROC proc) {
  return reinterpret_cast<ui::WNDPROC>(ui::SetWindowLongPtr(w, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(proc)));
}

ui::LRESULT CallPrevious(const std::atomic<ui::WNDPROC>& previous, ui::HWND w, ui::UINT m, ui::WPARAM wp,
                         ui::LPARAM lp) {
  const ui::WNDPROC proc = previous.load();
  // Until a previous procedure has been saved, messages fall back to the default window procedure.
  return proc != nullptr ? ui::CallWindowProc(proc, w, m, wp, lp) : ui::DefWindowProc(w, m, wp, lp);
}

bool IsClass(ui::HWND w, const char16_t* name) {
  char16_t cls[64] = {};
  return ui::GetClassName(w, cls, 64) > 0 && plat::text::EqualsNoCase(cls, name);
}

int IdOf(ui::HWND w) { return static_cast<int>(ui::GetWindowLong(w, ui::GWL_ID)); }

// Looks at direct children only and answers the first with this id, or null.
ui::HWND ItemOf(ui::HWND dialog, int id) {
  for (ui::HWND c = ui::GetWindow(dialog, ui::GW_CHILD); c != nullptr; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
    if (IdOf(c) == id) return c;
  }
  return nullptr;
}

// The window's rectangle in its parent's client coordinates.
ui::RECT RectInParent(ui::HWND w) {
  ui::RECT r;
  ui::GetWindowRect(w, &r);
  ui::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ui::MapWindowPoints(nullptr, ui::GetParent(w), corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

ui::HWND MakeChild(const char16_t* cls, uint32_t style, const ui::RECT& r, ui::HWND dialog, int id) {
  return ui::CreateWindowEx(0, cls, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, dialog,
                            reinterpret_cast<void*>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

void ReplaceCombo(ui::HWND dialog, ui::HWND combo) {
  const int id = IdOf(combo);
  const ui::WNDPROC previous = Subclass(combo, ComboSubclassProc);
  // A combo box subclassed earlier returns ComboSubclassProc itself; saving that would make
  // CallPrevious call it without end.
  if (previous != ComboSubclassProc) comboPrevious = previous;

  const ui::RECT r = RectInParent(combo);
  ui::HWND list = MakeChild(ctl::WC_LISTBOX, kSpinnerListStyle, r, dialog, id + kSpinnerListOffset);
  if (list == nullptr) return;
  // SpinnerListSubclassProc finds its combo box through this word, so it is set before the
  // procedure is swapped in.
  ui::SetWindowLongPtr(list, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(combo));
  const ui::WNDPROC listPrevious = Subclass(list, SpinnerListSubclassProc);
  if (listPrevious != SpinnerListSubclassProc) spinnerListPrevious = listPrevious;
  ui::HWND arrows = MakeChild(ctl::UPDOWN_CLASS, kSpinnerArrowsStyle, r, dialog, id + kSpinnerArrowsOffset);
  if (arrows == nullptr) return;
  constexpr ui::UINT kKeepPlace = ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE;
  // Dialogs tab through controls in z-order, so the list goes right behind the combo box and the
  // arrows right behind the list.
  ui::SetWindowPos(list, combo, 0, 0, 0, 0, kKeepPlace);
  ui::SetWindowPos(arrows, list, 0, 0, 0, 0, kKeepPlace);
  ui::SendMessage(arrows, ctl::UDM_SETBUDDY, reinterpret_cast<ui::WPARAM>(list), 0);

  ui::RECT arrowsRect;
  ui::GetWindowRect(arrows, &arrowsRect);
  const int u = arrowsRect.right - arrowsRect.left;
  if (ui::HWND edit = ui::GetWindow(combo, ui::GW_CHILD)) {
    // The edit reaches over where the drop-down button was, up to the spinner's arrows.
    const ui::RECT e = RectInParent(edit);
    // With the edit's right side at 80, a scroll bar width of 13 and arrows 20 wide, the new right
    // side is 73.
    const int right = e.right + ui::GetSystemMetrics(ui::SM_CXVSCROLL) - u;
    ui::MoveWindow(edit, e.left, e.top, std::max(0, right - e.left), e.bottom - e.top, true);
  } else {
    // Without an edit child the combo box has nothing to type into, so it leaves the tab order and
    // the list takes the focus in its stead.
    ui::SetWindowLong(combo, ui::GWL_STYLE, ui::GetWindowLong(combo, ui::GWL_STYLE) & ~ui::LONG_PTR{ui::WS_TABSTOP});
  }
  // Only the combo box's text shows, beside the spinner's arrows.
  const int bx = ui::GetSystemMetrics(ui::SM_CXBORDER), by = ui::GetSystemMetrics(ui::SM_CYBORDER);
  // For a combo box 100 wide with arrows 20 wide and a border of 1, the region runs from 1 to 79.
  // The window owns the region after this call, so it must not be deleted here.
  ui::SetWindowRgn(combo, gdi::CreateRectRgn(bx, by, r.right - r.left - u - bx, r.bottom - r.top - by), true);
}

}  // namespace

int AdaptDialogControls(ui::HWND dialog, uint32_t /*flags*/, const int* excludedIds, int excludedCount) {
  if (!IsSmartphone()) return 1;
  std::vector<ui::HWND> children;  // taken first: the adaptation adds children of its own
  for (ui::HWND c = ui::GetWindow(dialog, ui::GW_CHILD); c != nullptr; c = ui::GetWindow(c, ui::GW_HWNDNEXT))
    children.push_back(c);
  // A null list gives two equal pointers, hence an empty range and no exclusions.
  const int* excludedEnd = excludedIds != nullptr ? excludedIds + std::max(0, excludedCount) : excludedIds;
  int replaced = 0;
  for (ui::HWND child : children) {
    const int id = IdOf(child);
    if (std::find(excludedIds, excludedEnd, id) != excludedEnd) continue;
    if (IsClass(child, ctl::WC_COMBOBOX)) {
      const bool dropDown = (ui::GetWindowLong(child, ui::GWL_STYLE) & 3) != 0;
      // An existing control with the list's id marks the combo box as already adapted: for id 100
      // that is 16483.
      if (dropDown && ItemOf(dialog, id + kSpinnerListOffset) == nullptr) {
        ReplaceCombo(dialog, child);
        ++replaced;
      }
    } else if (IsClass(child, ctl::TRACKBAR_CLASS) && ProcOf(child) != TrackbarFocusProc) {
      ui::WNDCLASS wc;
      // Takes the procedure from the window class, not from this control, and does so before the
      // swap so that the first message already finds it.
      if (ui::GetClassInfo(nullptr, ctl::TRACKBAR_CLASS, &wc)) trackbarPrevious = wc.lpfnWndProc;
      Subclass(child, TrackbarFocusProc);
    }
  }
  return replaced;
}

ui::LRESULT ComboSubclassProc(ui::HWND combo, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_ENABLE) {
    ui::HWND dialog = ui::GetParent(combo);
    const int id = IdOf(combo);
    // The list and arrows follow the combo box, so a dialog need only enable or disable the
    // control it knows. A partner that was not created is skipped.
    for (int offset : {kSpinnerListOffset, kSpinnerArrowsOffset}) {
      if (ui::HWND item = ItemOf(dialog, id + offset)) ui::EnableWindow(item, wParam != 0);
    }
  }
  return CallPrevious(comboPrevious, combo, message, wParam, lParam);
}

// The list box's own items are not consulted: count, selection and text come from the combo box.
// The up-down, whose buddy is this list, therefore steps through the combo box's entries.
ui::LRESULT SpinnerListSubclassProc(ui::HWND list, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto combo = reinterpret_cast<ui::HWND>(ui::GetWindowLongPtr(list, ui::GWL_USERDATA));
  if (combo == nullptr) return CallPrevious(spinnerListPrevious, list, message, wParam, lParam);
  switch (message) {
    case ctl::LB_GETCOUNT: return ui::SendMessage(combo, ctl::CB_GETCOUNT, wParam, lParam);
    case ctl::LB_GETCURSEL: return ui::SendMessage(combo, ctl::CB_GETCURSEL, wParam, lParam);
    case ctl::LB_SETCURSEL: {
      const ui::LRESULT result = ui::SendMessage(combo, ctl::CB_SETCURSEL, wParam, lParam);
      const auto id = static_cast<uint16_t>(IdOf(combo));
      // CB_SETCURSEL sends no notification by itself, so the parent is told here as if the user
      // had chosen: the code in the high word, the combo box's id in the low word.
      ui::SendMessage(ui::GetParent(combo), ui::WM_COMMAND, (ui::WPARAM{ctl::CBN_SELCHANGE} << 16) | id,
                      reinterpret_cast<ui::LPARAM>(combo));
      return result;
    }
    case ctl::LB_GETTEXTLEN: return ui::SendMessage(combo, ctl::CB_GETLBTEXTLEN, wParam, lParam);
    case ctl::LB_GETTEXT: return ui::SendMessage(combo, ctl::CB_GETLBTEXT, wParam, lParam);
    case ui::WM_KEYDOWN: {
      const ui::LRESULT result = ui::SendMessage(combo, message, wParam, lParam);
      if (wParam == ui::VK_RETURN) {
        ui::SendMessage(combo, ctl::CB_SHOWDROPDOWN, 0, 0);
        // A nonzero last argument means that the handle passed is the control to focus, so the
        // focus returns to the list after the drop-down closes.
        ui::SendMessage(ui::GetParent(list), ui::WM_NEXTDLGCTL, reinterpret_cast<ui::WPARAM>(list), 1);
      }
      return result;
    }
    case ui::WM_KEYUP:
    case ui::WM_CHAR: return ui::SendMessage(combo, message, wParam, lParam);
    default: return CallPrevious(spinnerListPrevious, list, message, wParam, lParam);
  }
}

ui::LRESULT TrackbarFocusProc(ui::HWND trackbar, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  const bool framed = CheckOsMajorVersion(3, true) || CheckOsMajorVersion(4, true);
  if (framed && (message == ui::WM_SETFOCUS || message == ui::WM_KILLFOCUS)) {
    ui::HWND parent = ui::GetParent(trackbar);
    const ui::RECT r = RectInParent(trackbar);
    if (message == ui::WM_SETFOCUS) {
      // A one-pixel frame just outside the track bar, drawn on the parent.
      gdi::HDC dc = ui::GetDC(parent);
      gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::GetSysColor(gdi::COLOR_HIGHLIGHT));
      gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen);
      gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
      gdi::Rectangle(dc, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
      // The pen must be out of the DC before it can be deleted.
      gdi::SelectObject(dc, oldBrush);
      gdi::SelectObject(dc, oldPen);
      gdi::DeleteObject(pen);
      ui::ReleaseDC(parent, dc);
    } else {
      // Growing by 2 covers the frame, which lies one pixel outside the track bar, so the parent's
      // repaint removes it.
      const ui::RECT grown = {r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
      ui::InvalidateRect(parent, &grown, true);
    }
  }
  return CallPrevious(trackbarPrevious, trackbar, message, wParam, lParam);
}

void SubclassListNavigation(ui::HWND listView) {
  if (!ui::IsWindow(listView) || ProcOf(listView) == ListNavSubclassProc) return;
  const ui::WNDPROC previous = Subclass(listView, ListNavSubclassProc);
  ui::WNDPROC none = nullptr;
  // Only the first saved procedure is kept; later list views do not replace it.
  listNavPrevious.compare_exchange_strong(none, previous);
}

namespace {

void SetItemState(ui::HWND listView, int item, ui::UINT state) {
  ctl::LVITEM lv;
  // The mask confines the change to selection and focus, leaving the item's other states alone.
  lv.stateMask = ctl::LVIS_SELECTED | ctl::LVIS_FOCUSED;
  lv.state = state;
  ui::SendMessage(listView, ctl::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(item), reinterpret_cast<ui::LPARAM>(&lv));
}

// The list leaves its selection at `from` for `to` and hands the focus on.
ui::LRESULT LeaveList(ui::HWND listView, int from, int to, bool previous) {
  SetItemState(listView, from, 0);
  SetItemState(listView, to, ctl::LVIS_SELECTED | ctl::LVIS_FOCUSED);
  ui::SendMessage(listView, ctl::LVM_ENSUREVISIBLE, static_cast<ui::WPARAM>(to), 0);
  ui::HWND dialog = ui::GetParent(listView);
  // The list may sit on a child page inside the dialog, so the search climbs to the first popup
  // window; without one the focus stays put.
  while (dialog != nullptr && !(ui::GetWindowLong(dialog, ui::GWL_STYLE) & ui::LONG_PTR{ui::WS_POPUP}))
    dialog = ui::GetParent(dialog);
  return dialog != nullptr ? ui::SendMessage(dialog, ui::WM_NEXTDLGCTL, previous ? 1 : 0, 0) : 0;
}

}  // namespace

ui::LRESULT ListNavSubclassProc(ui::HWND listView, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // The dialog manager would otherwise use these keys for its own navigation and the list would
  // not see them as key presses.
  if (message == ui::WM_GETDLGCODE &&
      (wParam == ui::VK_UP || wParam == ui::VK_DOWN || (wParam == ui::VK_RETURN && IsSmartphone())))
    return ui::DLGC_WANTALLKEYS;
  // Bit 30 is set when the key was already down, so a held arrow key stops at the end of the list,
  // and leaving takes a fresh press.
  const bool firstPress = message == ui::WM_KEYDOWN && !(static_cast<uintptr_t>(lParam) & (1u << 30));
  if (firstPress && (wParam == ui::VK_UP || wParam == ui::VK_DOWN)) {
    const auto count = static_cast<int>(ui::SendMessage(listView, ctl::LVM_GETITEMCOUNT, 0, 0));
    const auto selected = static_cast<int>(
        ui::SendMessage(listView, ctl::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ctl::LVNI_SELECTED));
    if (wParam == ui::VK_UP && (selected == 0 || count == 0)) return LeaveList(listView, 0, count - 1, true);
    // With nothing selected the answer is -1, which equals count - 1 in an empty list; the count
    // check keeps Down from leaving with item -1.
    if (wParam == ui::VK_DOWN && count > 0 && selected == count - 1) return LeaveList(listView, count - 1, 0, false);
  }
  return CallPrevious(listNavPrevious, listView, message, wParam, lParam);
}

}  // namespace orv
