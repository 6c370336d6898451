/*
 * Builds a combo box from a popup list box, which holds the entries and the selection, and for
 * CBS_DROPDOWN a child edit for the text. Most CB_ messages are passed on to the list as their LB_
 * counterparts; those that change the selection then call ShowSelection to bring the field into
 * line. DropDown and CloseUp bracket the time the list is open and remember the selection from
 * before, so that closing can accept or undo. Selections by the user are told to the parent with
 * CBN_SELCHANGE, those by CB_SETCURSEL are not.
 */
#include "platform/controls/combobox.h"

#include <algorithm>
#include <string>

#include "platform/controls/control_base.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/listbox.h"
#include "platform/controls/look.h"
#include "platform/controls/notify.h"
#include "platform/controls/registry.h"
#include "platform/controls/text_controls.h"
#include "platform/device/device.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

using internal::kDropListDone;
using internal::kDropListMode;
using internal::StateOf;

// One per window: made in WM_CREATE, reached through the window's state pointer and deleted in
// WM_NCDESTROY.
struct Combo {
  ui::HWND list = nullptr;  // the drop-down: a popup list box, hidden while closed
  ui::HWND edit = nullptr;  // CBS_DROPDOWN only
  gdi::HFONT font = nullptr;
  bool dropped = false;
  bool settingEdit = false;  // the combo box itself is changing the edit's text
  // Put back when the list is cancelled and compared when it is accepted; -1 means nothing was
  // selected.
  int selectionAtDrop = -1;
};

// Entries shown at most when the list drops down.
constexpr int kDropRows = 6;

// CBS_DROPDOWNLIST includes the bit of CBS_DROPDOWN, so testing that bit alone would match both
// styles. Masking with the larger value and comparing tells them apart.
bool HasEdit(ui::HWND w) { return (ui::GetWindowLong(w, ui::GWL_STYLE) & CBS_DROPDOWNLIST) == CBS_DROPDOWN; }

ui::LRESULT ToList(const Combo& c, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return ui::SendMessage(c.list, message, wParam, lParam);
}

int Selection(const Combo& c) { return static_cast<int>(ToList(c, LB_GETCURSEL, 0, 0)); }

// LB_GETTEXT writes a terminating zero, so the buffer has one character more than the text and is
// cut back afterwards: length 5 needs 6. A bad index gives a negative length and an empty string.
std::u16string ItemText(const Combo& c, int index) {
  const auto length = ToList(c, LB_GETTEXTLEN, static_cast<ui::WPARAM>(index), 0);
  if (length < 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  ToList(c, LB_GETTEXT, static_cast<ui::WPARAM>(index), reinterpret_cast<ui::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// The window text is what the field shows, so GetWindowText answers without a message.
void ShowSelection(ui::HWND w, Combo& c) {
  const int selection = Selection(c);
  const std::u16string text = selection >= 0 ? ItemText(c, selection) : std::u16string();
  if (c.edit != nullptr) {
    // The edit answers a text change with EN_CHANGE while this call is still running. The flag
    // lets OnCommandFromEdit store the text without reporting it as typed by the user.
    c.settingEdit = true;
    ui::SetWindowText(c.edit, text.c_str());
    c.settingEdit = false;
  } else {
    // Goes straight to the default procedure: the combo box's own WM_SETTEXT looks the text up in
    // the list and calls this function again.
    ui::DefWindowProc(w, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
  }
  ui::InvalidateRect(w, nullptr, false);
}

// With a client 100 wide, a frame of 1 and a scroll bar of 13, the button runs from 86 to 99. The
// maximum keeps it from starting left of a very narrow client.
ui::RECT ButtonRect(ui::HWND w) {
  ui::RECT r;
  ui::GetClientRect(w, &r);
  const int frame = CurrentLook().frame;
  return {std::max(r.left, r.right - frame - CurrentLook().scrollBar), r.top + frame, r.right - frame,
          r.bottom - frame};
}

void CloseUp(ui::HWND w, Combo& c, bool chosen) {
  if (!c.dropped) return;
  // Cleared before the capture is released and the list hidden, since both can send messages that
  // lead back here; a nested call then returns at the first line.
  c.dropped = false;
  if (ui::GetCapture() == c.list) ui::ReleaseCapture();
  ui::ShowWindow(c.list, ui::SW_HIDE);
  // Cancelling restores the old selection, even -1, without CBN_SELCHANGE. Accepting reports a
  // change only if the selection differs from the one at opening. CBN_CLOSEUP follows in either
  // case.
  if (!chosen) {
    ToList(c, LB_SETCURSEL, static_cast<ui::WPARAM>(c.selectionAtDrop), 0);
  } else if (Selection(c) != c.selectionAtDrop) {
    ShowSelection(w, c);
    SendCommandNotify(w, CBN_SELCHANGE);
  }
  ui::InvalidateRect(w, nullptr, false);
  SendCommandNotify(w, CBN_CLOSEUP);
}

// Below the combo box, or above it when the screen ends first; as wide as the combo box.
void DropDown(ui::HWND w, Combo& c) {
  if (c.dropped || !ui::IsWindowEnabled(w)) return;
  ui::RECT r;
  ui::GetWindowRect(w, &r);
  const int border = device::GetSystemMetrics(device::SM_CYBORDER);
  // An empty list still gets one row. 4 entries give 4 rows, 20 give 6; at 16 per row and a border
  // of 1, 6 rows make a height of 98.
  const int rows = std::clamp(static_cast<int>(ToList(c, LB_GETCOUNT, 0, 0)), 1, kDropRows);
  const int height = rows * static_cast<int>(ToList(c, LB_GETITEMHEIGHT, 0, 0)) + 2 * border;
  int top = r.bottom;
  // Goes above only if the whole list fits there. On a screen 320 high, a box from 280 to 300
  // needs 398 below, so a list of 98 opens at 182. If neither side has room it stays below.
  if (top + height > device::ScreenHeight() && r.top - height >= 0) top = r.top - height;
  c.selectionAtDrop = Selection(c);
  c.dropped = true;
  ui::SetWindowPos(c.list, ui::HWND_TOPMOST, r.left, top, r.right - r.left, height,
                   ui::SWP_SHOWWINDOW | ui::SWP_NOACTIVATE);
  // The selection is set again, unchanged, once the list has its final size: LB_SETCURSEL also
  // scrolls the entry into view.
  const int selection = Selection(c);
  if (selection >= 0) ToList(c, LB_SETCURSEL, static_cast<ui::WPARAM>(selection), 0);
  // With the capture the list also receives taps outside its own window, which it needs to know
  // when to close.
  ui::SetCapture(c.list);
  ui::InvalidateRect(w, nullptr, false);
}

void Paint(ui::HWND w, Combo& c, gdi::HDC dc) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  const bool enabled = ui::IsWindowEnabled(w);
  // With an edit the focus belongs to that child, so the highlight is for the plain list style.
  const bool focused = ui::GetFocus() == w && c.edit == nullptr;
  if (!enabled && c.edit == nullptr) {
    // A list that cannot be changed reads as a label: painted as static text is, colours from the parent.
    gdi::FillRect(dc, &client, internal::StaticColors(w, dc));
    const int selection = Selection(c);
    if (selection < 0) return;
    const std::u16string text = ItemText(c, selection);
    gdi::SelectObject(dc, internal::FontOr(c.font));
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    gdi::SetTextColor(dc, LookColor(gdi::COLOR_STATICTEXT));
    ui::RECT textRect = InsideFrame(client);
    textRect.left = 2 * device::GetSystemMetrics(device::SM_CXBORDER);
    gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                  gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
    return;
  }
  gdi::FillRect(dc, &client, LookBrush(enabled ? gdi::COLOR_WINDOW : gdi::COLOR_BTNFACE));
  DrawFlatFrame(dc, client, enabled ? gdi::COLOR_WINDOWFRAME : gdi::COLOR_BTNSHADOW);
  ui::RECT button = ButtonRect(w);
  gdi::DrawFrameControl(dc, &button, gdi::DFC_SCROLL,
                        gdi::DFCS_SCROLLDOWN | (enabled ? 0 : gdi::DFCS_INACTIVE) | (c.dropped ? gdi::DFCS_PUSHED : 0));
  if (c.edit != nullptr) return;  // the edit paints the text
  ui::RECT field = InsideFrame(client);
  // The field ends where the button starts, so neither the highlight nor a long text runs under
  // the arrow.
  field.right = button.left;
  if (focused) gdi::FillRect(dc, &field, LookBrush(gdi::COLOR_HIGHLIGHT));
  const int selection = Selection(c);
  if (selection < 0) return;
  const std::u16string text = ItemText(c, selection);
  gdi::SelectObject(dc, internal::FontOr(c.font));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, LookColor(!enabled  ? gdi::COLOR_GRAYTEXT
                                  : focused ? gdi::COLOR_HIGHLIGHTTEXT
                                            : gdi::COLOR_WINDOWTEXT));
  // The text starts two borders in: callers measure where its characters lie from there.
  ui::RECT textRect{2 * device::GetSystemMetrics(device::SM_CXBORDER), field.top, field.right, field.bottom};
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
}

// A selection made with keys or characters while closed: shown and told at once.
void KeySelect(ui::HWND w, Combo& c, int index) {
  // A negative index, such as LB_ERR from a failed search, is ignored, and so is the current
  // entry: keys at either end of the list send no notification.
  if (index < 0 || index == Selection(c)) return;
  ToList(c, LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
  ShowSelection(w, c);
  SendCommandNotify(w, CBN_SELCHANGE);
}

void OnKeyDown(ui::HWND w, Combo& c, ui::UINT vk) {
  const int count = static_cast<int>(ToList(c, LB_GETCOUNT, 0, 0));
  const int selection = Selection(c);
  if (c.dropped) {
    if (vk == ui::VK_RETURN) return CloseUp(w, c, true);
    if (vk == ui::VK_ESCAPE) return CloseUp(w, c, false);
    if ((vk == ui::VK_UP || vk == ui::VK_DOWN) && count > 0) {
      // With 5 entries, Down on 4 stays at 4. With nothing selected (-1), Down gives 0 and Up
      // gives -2, clamped to 0. The parent is not told until CloseUp accepts the choice.
      const int next = std::clamp(selection + (vk == ui::VK_UP ? -1 : 1), 0, count - 1);
      ToList(c, LB_SETCURSEL, static_cast<ui::WPARAM>(next), 0);
    }
    return;
  }
  if (count == 0) return;
  // Closed, each key press is a finished choice, so KeySelect reports it at once.
  if (vk == ui::VK_UP) KeySelect(w, c, std::max(0, selection - 1));
  if (vk == ui::VK_DOWN) KeySelect(w, c, std::min(count - 1, selection + 1));
}

ui::LRESULT OnCommandFromEdit(ui::HWND w, Combo& c, uint16_t code) {
  switch (code) {
    case EN_CHANGE: {
      const std::u16string text = ui::GetWindowTextString(c.edit);
      // Copies the edit's text to the combo box's window text through the default procedure; a
      // WM_SETTEXT to the combo box would write it back into the edit.
      ui::DefWindowProc(w, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
      if (!c.settingEdit) SendCommandNotify(w, CBN_EDITCHANGE);
      return 0;
    }
    case EN_SETFOCUS: SendCommandNotify(w, CBN_SETFOCUS); return 0;
    case EN_KILLFOCUS:
      CloseUp(w, c, false);
      // Focus that moves from the edit to the combo box stays within the control: WM_SETFOCUS
      // hands it back to the edit, so the parent hears of no loss.
      if (ui::GetFocus() != w) SendCommandNotify(w, CBN_KILLFOCUS);
      return 0;
    default: return 0;
  }
}

ui::LRESULT ComboProc(ui::HWND w, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  Combo* c = StateOf<Combo>(w);
  if (c == nullptr) {
    // Messages that arrive before WM_CREATE, or after the state is gone, get the default handling.
    if (message != ui::WM_CREATE) return ui::DefWindowProc(w, message, wParam, lParam);
    c = new Combo;
    // Attached before the children are created, so that messages they cause find the state.
    internal::SetState(w, c);
    const auto style = static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_STYLE));
    // A popup, since a child would be clipped to the combo box. It lacks WS_VISIBLE and so stays
    // hidden until DropDown shows it.
    c->list = ui::CreateWindowEx(ui::WS_EX_TOPMOST | ui::WS_EX_NOACTIVATE, WC_LISTBOX, u"",
                                 ui::WS_POPUP | ui::WS_BORDER | ui::WS_VSCROLL | ((style & CBS_SORT) ? LBS_SORT : 0), 0,
                                 0, 10, 10, w, nullptr, nullptr, nullptr);
    if (c->list == nullptr) return -1;
    ui::SendMessage(c->list, kDropListMode, 1, reinterpret_cast<ui::LPARAM>(w));
    if (HasEdit(w)) {
      ui::RECT r;
      ui::GetClientRect(w, &r);
      const ui::RECT inner = InsideFrame(r);
      c->edit = ui::CreateWindowEx(0, WC_EDIT, u"", ui::WS_CHILD | ui::WS_VISIBLE | ES_AUTOHSCROLL, inner.left,
                                   inner.top, std::max(0, ButtonRect(w).left - inner.left), inner.bottom - inner.top, w,
                                   reinterpret_cast<void*>(uintptr_t{kComboEditId}), nullptr, nullptr);
    }
    ShowSelection(w, *c);
    // The window text a template gives a drop-down combo box is its edit's first text.
    const auto* cs = reinterpret_cast<const ui::CREATESTRUCT*>(lParam);
    // The settings pointer or its name may be null and the name may be empty; the edit then keeps
    // the empty text ShowSelection gave it.
    if (c->edit != nullptr && cs != nullptr && cs->lpszName != nullptr && cs->lpszName[0] != 0) {
      ui::SendMessage(w, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(cs->lpszName));
    }
    return 0;
  }
  switch (message) {
    // The list is a popup, not a child, so it is destroyed by hand; the edit goes with its parent.
    // The state must outlast this message because more follow until WM_NCDESTROY.
    case ui::WM_DESTROY: ui::DestroyWindow(c->list); return 0;
    case ui::WM_NCDESTROY:
      // The pointer is cleared before the delete, so a later message cannot reach freed memory.
      internal::SetState<Combo>(w, nullptr);
      delete c;
      return ui::DefWindowProc(w, message, wParam, lParam);
    case CB_ADDSTRING: return ToList(*c, LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING: return ToList(*c, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: {
      // Asked before the deletion, which changes the list's selection. With an edit the text
      // stays, as the user may have typed it.
      const bool wasSelected = Selection(*c) == static_cast<int>(static_cast<int32_t>(wParam));
      const ui::LRESULT result = ToList(*c, LB_DELETESTRING, wParam, lParam);
      if (wasSelected && c->edit == nullptr) ShowSelection(w, *c);
      return result;
    }
    case CB_RESETCONTENT:
      ToList(*c, LB_RESETCONTENT, 0, 0);
      ShowSelection(w, *c);
      return CB_OKAY;
    case CB_GETCOUNT: return ToList(*c, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return Selection(*c);
    case CB_SETCURSEL: {
      const ui::LRESULT result = ToList(*c, LB_SETCURSEL, wParam, 0);
      // Runs even if the list refuses the index or gets -1: the field then shows whatever is
      // selected now, or nothing.
      ShowSelection(w, *c);
      return result;
    }
    case CB_GETLBTEXT: return ToList(*c, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN: return ToList(*c, LB_GETTEXTLEN, wParam, 0);
    case CB_FINDSTRING: return ToList(*c, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT: return ToList(*c, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_SELECTSTRING: {
      const ui::LRESULT result = ToList(*c, LB_SELECTSTRING, wParam, lParam);
      if (result != CB_ERR) ShowSelection(w, *c);
      return result;
    }
    case CB_GETITEMDATA: return ToList(*c, LB_GETITEMDATA, wParam, 0);
    case CB_SETITEMDATA: return ToList(*c, LB_SETITEMDATA, wParam, lParam);
    case CB_SHOWDROPDOWN:
      if (wParam != 0) {
        DropDown(w, *c);
      } else {
        CloseUp(w, *c, false);
      }
      return 1;
    case CB_GETDROPPEDSTATE: return c->dropped ? 1 : 0;
    case CB_GETEDITSEL: return c->edit != nullptr ? ui::SendMessage(c->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
      if (c->edit == nullptr) return CB_ERR;
      // Both halves are widened with their sign, so 0xFFFF becomes -1, which EM_SETSEL reads as
      // the end of the text. An lParam of 0xFFFF0000 gives 0 and -1 and selects everything.
      ui::SendMessage(c->edit, EM_SETSEL, static_cast<ui::WPARAM>(static_cast<int16_t>(ui::LOWORD(lParam))),
                      static_cast<int16_t>(ui::HIWORD(lParam)));
      return 1;
    // The list box reports the end of the choice here; a nonzero wParam means an entry was taken.
    case kDropListDone: CloseUp(w, *c, wParam != 0); return 0;
    case ui::WM_SETTEXT:
      if (c->edit != nullptr) {
        c->settingEdit = true;
        ui::SetWindowText(c->edit, reinterpret_cast<const char16_t*>(lParam));
        c->settingEdit = false;
        return 1;
      }
      if (lParam == 0) return CB_ERR;
      {
        // Without an edit only the text of an existing entry can be set. The search starts at the
        // top (-1) and wants the whole text; a miss changes nothing and returns CB_ERR.
        const ui::LRESULT found = ToList(*c, LB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1), lParam);
        if (found == LB_ERR) return CB_ERR;
        ToList(*c, LB_SETCURSEL, static_cast<ui::WPARAM>(found), 0);
        ShowSelection(w, *c);
      }
      return 1;
    case ui::WM_CUT:
    case ui::WM_COPY:
    case ui::WM_PASTE:
    case ui::WM_CLEAR: return c->edit != nullptr ? ui::SendMessage(c->edit, message, wParam, lParam) : 0;
    case ui::WM_COMMAND:
      // For a control's notification lParam is its window, so commands from anything but the edit
      // are dropped.
      if (c->edit != nullptr && reinterpret_cast<ui::HWND>(lParam) == c->edit) {
        return OnCommandFromEdit(w, *c, ui::HIWORD(wParam));
      }
      return 0;
    case ui::WM_SETFONT:
      // The handle is kept but not owned: nothing here deletes it. List and edit get the same
      // font, so row heights and text match the field.
      c->font = reinterpret_cast<gdi::HFONT>(wParam);
      ToList(*c, ui::WM_SETFONT, wParam, 0);
      if (c->edit != nullptr) ui::SendMessage(c->edit, ui::WM_SETFONT, wParam, lParam);
      ui::InvalidateRect(w, nullptr, false);
      return 0;
    case ui::WM_GETFONT: return reinterpret_cast<ui::LRESULT>(c->font);
    case ui::WM_SIZE:
      if (c->edit != nullptr) {
        ui::RECT r;
        ui::GetClientRect(w, &r);
        const ui::RECT inner = InsideFrame(r);
        ui::MoveWindow(c->edit, inner.left, inner.top, std::max(0, ButtonRect(w).left - inner.left),
                       inner.bottom - inner.top, true);
      }
      ui::InvalidateRect(w, nullptr, false);
      return 0;
    case ui::WM_ENABLE:
      if (c->edit != nullptr) ui::EnableWindow(c->edit, wParam != 0);
      // A disabled combo box must not keep an open list that holds the capture, so it closes as if
      // cancelled.
      if (wParam == 0) CloseUp(w, *c, false);
      ui::InvalidateRect(w, nullptr, false);
      return 0;
    case ui::WM_GETDLGCODE: return ui::DLGC_WANTARROWS | ui::DLGC_WANTCHARS;
    case ui::WM_SETFOCUS:
      if (c->edit != nullptr) {
        // The edit takes the focus and its whole text is selected, so typing replaces it.
        // CBN_SETFOCUS then comes from the edit's EN_SETFOCUS, not from here, which avoids sending
        // it twice.
        ui::SetFocus(c->edit);
        ui::SendMessage(c->edit, EM_SETSEL, 0, -1);
        return 0;
      }
      ui::InvalidateRect(w, nullptr, false);
      SendCommandNotify(w, CBN_SETFOCUS);
      return 0;
    case ui::WM_KILLFOCUS:
      // wParam is the window that gains the focus; the step into the combo box's own edit is no
      // loss.
      if (c->edit != nullptr && reinterpret_cast<ui::HWND>(wParam) == c->edit) return 0;
      CloseUp(w, *c, false);
      ui::InvalidateRect(w, nullptr, false);
      SendCommandNotify(w, CBN_KILLFOCUS);
      return 0;
    case ui::WM_PAINT: return internal::PaintMessage(w, wParam, [&](gdi::HDC dc) { Paint(w, *c, dc); });
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
      if (c->edit != nullptr) {
        if (ui::GetFocus() != c->edit) ui::SetFocus(c->edit);
      } else if (ui::GetFocus() != w) {
        ui::SetFocus(w);
      }
      // A tap while the list is open closes it without taking an entry.
      if (c->dropped) {
        CloseUp(w, *c, false);
      } else {
        DropDown(w, *c);
      }
      return 0;
    case ui::WM_KEYDOWN: OnKeyDown(w, *c, static_cast<ui::UINT>(wParam)); return 0;
    case ui::WM_CHAR: {
      // Codes below 0x20 are control characters such as return and escape, which OnKeyDown has
      // already handled.
      if (c->edit != nullptr || wParam < 0x20) return 0;
      const char16_t prefix[2] = {static_cast<char16_t>(wParam), 0};
      // The search starts after the current entry and wraps, so repeating a letter walks through
      // its matches. With Berlin, Bonn, Cairo and Berlin selected, "b" finds Bonn, and the next
      // "b" Berlin again.
      const ui::LRESULT found =
          ToList(*c, LB_FINDSTRING, static_cast<ui::WPARAM>(Selection(*c)), reinterpret_cast<ui::LPARAM>(prefix));
      // While open only the list's selection moves, and CloseUp tells the parent; while closed
      // KeySelect does so now and ignores a miss.
      if (c->dropped) {
        if (found != LB_ERR) ToList(*c, LB_SETCURSEL, static_cast<ui::WPARAM>(found), 0);
      } else {
        KeySelect(w, *c, static_cast<int>(found));
      }
      return 0;
    }
    default: return ui::DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

namespace internal {
bool RegisterComboBox() { return RegisterStateClass(WC_COMBOBOX, ComboProc, 0); }
}  // namespace internal

}  // namespace plat::controls
