/*
 * Turns a dialog's combo box into a choice between a fixed label, entry 0, and a text holding a
 * number that can be edited in place, entry 1. AttachSpinEdit subclasses the dialog and the combo
 * and hangs the state on the combo's user data, where the other calls find it. A tap on the number
 * opens an edit field with arrows over it; losing the focus or releasing Enter runs Commit, which
 * stores the number, rewrites the entry and notifies the dialog. DetachSpinEdit frees the state.
 */
#include "controls/spin_edit.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/updown.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/shell.h"
#include "platform/text/format.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

// Longest label, format and formatted text, in characters; anything beyond is cut off.
constexpr size_t kTextCapacity = 260;
// Sent whenever the text or font may have moved the number; SpinEditProc measures again and then
// has the combo redrawn.
constexpr ui::UINT kLayout = ui::WM_USER;
constexpr ui::UINT kCommit = ui::WM_USER + 1;

struct SpinEditState {
  std::u16string label;
  std::u16string format;
  std::u16string text;
  // The entry last set or read with UpdateSpinEditValue. It does not follow the user's choice by
  // itself. Other than 0 means the number is shown, underlined and open to editing.
  int32_t selection = 0;
  int32_t value = 0;
  ui::HWND dialog = nullptr;
  int controlId = 0;
  ui::RECT numberRect{};
  // The number's area made wider for tapping; numberRect places the editor and the underline.
  ui::RECT hitRect{};
};

// The procedures from before the subclassing, saved from the first window of each kind and used
// for all later ones, which must therefore have had the same one.
ui::WNDPROC g_dialogProc = nullptr;
ui::WNDPROC g_editorProc = nullptr;
ui::WNDPROC g_comboProc = nullptr;

// Null before AttachSpinEdit and after DetachSpinEdit; SpinEditProc then passes everything on.
SpinEditState* StateOf(ui::HWND combo) {
  return reinterpret_cast<SpinEditState*>(ui::GetWindowLongPtr(combo, ui::GWL_USERDATA));
}

ui::HWND ComboOf(ui::HWND dialog, int controlId) { return dlg::GetDlgItem(dialog, controlId); }

// Replaces the first "%d" by hand, so other percent signs stay as they are: "Last %d items" with
// 25 gives "Last 25 items". A format without "%d" is shown unchanged.
std::u16string Formatted(const SpinEditState& s) {
  std::u16string text = s.format;
  const size_t at = text.find(u"%d");
  if (at != std::u16string::npos) text.replace(at, 2, plat::text::Format(u"%d", s.value));
  return text.substr(0, kTextCapacity);
}

bool Inside(const ui::RECT& r, ui::POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

int TextWidth(gdi::HDC dc, const std::u16string& text, size_t count) {
  gdi::SIZE size{};
  if (count > 0) gdi::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(count), &size);
  return size.cx;
}

void Layout(ui::HWND combo, SpinEditState& s) {
  ui::GetClientRect(combo, &s.numberRect);
  // The text before the number is the same in format and text, so the place of "%d" is where the
  // digits start. For "Last 25 items" n is 5 and m is 7, and the widths of the first 5 and 7
  // characters give the edges. Without "%d" both are the text's length and the area has no width.
  const size_t n = std::min(s.format.find(u"%d"), s.text.size());
  size_t m = n;
  while (m < s.text.size() && ((s.text[m] >= u'0' && s.text[m] <= u'9') || s.text[m] == u'-')) ++m;
  gdi::HDC dc = ui::GetDC(combo);
  // Measured in the combo's own font; the one a fresh device context holds would give other
  // widths.
  gdi::HGDIOBJ old = gdi::SelectObject(dc, reinterpret_cast<gdi::HGDIOBJ>(ui::SendMessage(combo, ui::WM_GETFONT, 0, 0)));
  s.numberRect.left = TextWidth(dc, s.text, n);
  s.numberRect.right = TextWidth(dc, s.text, m);
  gdi::SelectObject(dc, old);
  ui::ReleaseDC(combo, dc);
  const int border = ui::GetSystemMetrics(ui::SM_CXBORDER);
  s.numberRect.left += 2 * border;
  s.numberRect.right += 2 * border;
  if (plat::device::CurrentProfile().osMajor == 3) {
    // One border in on each side, the right edge then one border out again.
    s.numberRect = {s.numberRect.left + border, s.numberRect.top + border, s.numberRect.right,
                    s.numberRect.bottom - border};
  }
  const int half = (s.numberRect.bottom - s.numberRect.top) / 2;
  // Half the height is added on each side: a number at 40 to 54 by 0 to 20 can be hit from 30 to
  // 64 by -1 to 21.
  s.hitRect = {s.numberRect.left - half, s.numberRect.top - 1, s.numberRect.right + half, s.numberRect.bottom + 1};
}

// Deleting entry 1 and appending puts the new text back at 1, given that the label is the only
// other entry. Both callers select an entry again afterwards.
void ReplaceEntry(ui::HWND combo, SpinEditState& s) {
  s.text = Formatted(s);
  ui::SendMessage(combo, ctl::CB_DELETESTRING, 1, 0);
  ui::SendMessage(combo, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(s.text.c_str()));
}

ui::LRESULT EditorProc(ui::HWND editor, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // A hidden editor does not commit when it loses the focus, which keeps Commit's own hiding and
  // focus change from starting a second one.
  const bool commit = (message == ui::WM_KILLFOCUS && ui::IsWindowVisible(editor)) ||
                      (message == ui::WM_KEYUP && wParam == ui::VK_RETURN);
  if (commit) {
    ui::SendMessage(ui::GetParent(editor), kCommit, 0, reinterpret_cast<ui::LPARAM>(editor));
    // The commit destroyed it.
    if (!ui::IsWindow(editor)) return 0;
  }
  return ui::CallWindowProc(g_editorProc, editor, message, wParam, lParam);
}

void OpenEditor(ui::HWND combo, SpinEditState& s) {
  if (dlg::GetDlgItem(combo, kSpinEditEditor) != nullptr) return;
  const ui::RECT& r = s.numberRect;
  const int border = ui::GetSystemMetrics(ui::SM_CXBORDER);
  const int height = r.bottom - r.top;
  // Leaves room for the arrows beside the digits. With digits 14 wide, height 20, border 1 and a
  // scroll bar width of 13: 14 + 3 + (2 * 33 * 3) / 4 = 66.
  const int width =
      (r.right - r.left) + 3 * border + (2 * (height + ui::GetSystemMetrics(ui::SM_CXVSCROLL)) * 3) / 4;
  const std::u16string digits = plat::text::Format(u"%d", s.value);
  ui::HWND editor = ui::CreateWindowEx(
      0, ctl::WC_EDIT, digits.c_str(), ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER | ctl::ES_WANTRETURN | ctl::ES_NUMBER,
      r.left - 3 * border, r.top, width, height, combo, reinterpret_cast<void*>(uintptr_t{kSpinEditEditor}), nullptr,
      nullptr);
  if (editor == nullptr) return;
  ui::SendMessage(editor, ui::WM_SETFONT, static_cast<ui::WPARAM>(ui::SendMessage(combo, ui::WM_GETFONT, 0, 0)), 0);
  ui::SetFocus(editor);
  ui::HWND arrows = ui::CreateWindowEx(0, ctl::UPDOWN_CLASS, u"",
                                       ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER | ctl::UDS_SETBUDDYINT |
                                           ctl::UDS_ALIGNRIGHT | ctl::UDS_HORZ | ctl::UDS_NOTHOUSANDS,
                                       0, 0, 0, 0, combo, reinterpret_cast<void*>(uintptr_t{kSpinEditArrows}), nullptr,
                                       nullptr);
  if (arrows != nullptr) {
    // Limits the arrows only; a typed number can be larger and is checked by ParseSpinEditNumber.
    ui::SendMessage(arrows, ctl::UDM_SETRANGE32, 0, 32767);
    ui::SendMessage(arrows, ctl::UDM_SETPOS32, 0, s.value);
    // Aligns the arrows inside the editor's right edge, which is why they could be created with no
    // size.
    ui::SendMessage(arrows, ctl::UDM_SETBUDDY, reinterpret_cast<ui::WPARAM>(editor), 0);
    ui::SendMessage(arrows, ctl::CCM_SETVERSION, 0x20C, 0);
  }
  // Selected after the arrows wrote their position into it.
  ui::SendMessage(editor, ctl::EM_SETSEL, 0, -1);
  plat::shell::SHSipPreference(editor, plat::shell::SIP_UP);
  // From now on the next IDOK that comes without a control is swallowed, so Enter ends the editing
  // and not the dialog.
  SetPendingOk(true);
  const auto own = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLongPtr(editor, ui::GWL_WNDPROC));
  if (g_editorProc == nullptr) g_editorProc = own;
  // Subclassed last, so nothing that the steps above send to the editor can pass through
  // EditorProc and commit.
  ui::SetWindowLongPtr(editor, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&EditorProc));
}

// Closes the editor whether or not its text is a number; an empty or refused text keeps the old
// value and sends no notification. The result is 1 when a number was taken, even an equal one.
ui::LRESULT Commit(ui::HWND combo, SpinEditState& s) {
  ui::HWND editor = dlg::GetDlgItem(combo, kSpinEditEditor);
  if (editor == nullptr || !ui::IsWindowVisible(editor)) return 0;
  // Read before the hiding, which may itself take the focus away.
  const bool hadFocus = ui::GetFocus() == editor;
  // Hidden before anything else, because the notification and the focus change below can lead back
  // here; the visibility tests then stop a second commit.
  ui::ShowWindow(editor, ui::SW_HIDE);
  std::array<char16_t, 32> text{};
  ui::GetWindowText(editor, text.data(), static_cast<int>(text.size()));
  ui::LRESULT changed = 0;
  if (int32_t value = 0; ParseSpinEditNumber(text.data(), &value)) {
    s.value = value;
    ReplaceEntry(combo, s);
    // Looks to the dialog like a closed list, so one handler serves both a new choice and a new
    // number. The value is already stored when it arrives.
    ui::SendMessage(s.dialog, ui::WM_COMMAND, ui::MAKELPARAM(static_cast<uint16_t>(s.controlId), ctl::CBN_CLOSEUP), 0);
    changed = 1;
  }
  plat::shell::SHSipPreference(editor, plat::shell::SIP_DOWN);
  if (hadFocus) ui::SetFocus(combo);
  ui::DestroyWindow(editor);
  // The arrows are a child of the combo and not of the editor, so they have to be destroyed
  // separately.
  if (ui::HWND arrows = dlg::GetDlgItem(combo, kSpinEditArrows)) ui::DestroyWindow(arrows);
  ui::SendMessage(combo, ctl::CB_SETCURSEL, static_cast<ui::WPARAM>(s.selection), 0);
  // The new number may have more or fewer digits, as from 9 to 10, so its area is measured again.
  ui::SendMessage(combo, kLayout, 0, 0);
  SetPendingOk(false);
  return changed;
}

void Underline(ui::HWND combo, const SpinEditState& s, gdi::HDC given) {
  // Draws into the given device context, or into one obtained from the combo, which is then also
  // released here.
  gdi::HDC dc = given != nullptr ? given : ui::GetDC(combo);
  const int y = s.numberRect.bottom - 4 * ui::GetSystemMetrics(ui::SM_CXBORDER);
  // A focused combo shows its text highlighted, so the line takes the matching colour.
  const int color = ui::GetFocus() == combo ? gdi::COLOR_HIGHLIGHTTEXT : gdi::COLOR_STATICTEXT;
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, ui::GetSystemMetrics(ui::SM_CYBORDER), gdi::GetSysColor(color));
  gdi::HGDIOBJ old = gdi::SelectObject(dc, pen);
  gdi::MoveToEx(dc, s.numberRect.left, y, nullptr);
  gdi::LineTo(dc, s.numberRect.right, y);
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(pen);
  if (given == nullptr) ui::ReleaseDC(combo, dc);
}

// Messages after which the combo may look different; the underline is drawn again after them. Others
// (painting among them) must not invalidate, or the combo would paint for ever.
bool ChangesLook(ui::UINT message) {
  switch (message) {
    case kLayout:
    case ui::WM_SIZE:
    case ui::WM_SETFONT:
    case ui::WM_SETFOCUS:
    case ui::WM_KILLFOCUS:
    case ui::WM_KEYDOWN:
    case ui::WM_KEYUP:
    case ui::WM_CHAR:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP:
    case ui::WM_COMMAND:
    case ctl::CB_SETCURSEL:
    case ctl::CB_ADDSTRING:
    case ctl::CB_DELETESTRING: return true;
    default: return false;
  }
}

// Handles taps, typing and commits for the number and leaves the rest to the combo's own
// procedure.
ui::LRESULT SpinEditProc(ui::HWND combo, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  SpinEditState* s = StateOf(combo);
  if (s == nullptr) return ui::CallWindowProc(g_comboProc, combo, message, wParam, lParam);
  const ui::POINT at{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
  switch (message) {
    case ui::WM_PAINT:
      // The combo paints first, or it would paint over the underline.
      ui::CallWindowProc(g_comboProc, combo, message, wParam, lParam);
      if (s->selection != 0) Underline(combo, *s, reinterpret_cast<gdi::HDC>(wParam));
      return 1;
    case ui::WM_LBUTTONDOWN:
      if (!Inside(s->hitRect, at)) {
        if (dlg::GetDlgItem(combo, kSpinEditEditor) != nullptr) {
          // A tap beside an open editor only commits it; the combo does not see it, so the list
          // stays closed.
          Commit(combo, *s);
          return 0;
        }
        break;
      }
      if (s->selection != 0) {
        // Kept from the combo, which would otherwise drop its list; the release below is held back
        // for the same reason.
        OpenEditor(combo, *s);
        return 0;
      }
      break;
    case ui::WM_LBUTTONUP:
      if (Inside(s->hitRect, at) && s->selection != 0) return 0;
      break;
    case ui::WM_CHAR:
      // Typing a digit or a space acts as a tap on the middle of the number: for a hit area of 30
      // to 64 by -1 to 21, at (47, 10). With the label selected, that tap goes on to the combo
      // instead.
      if (wParam == u' ' || (wParam >= u'0' && wParam <= u'9')) {
        const ui::LPARAM centre = ui::MAKELPARAM(static_cast<uint16_t>((s->hitRect.left + s->hitRect.right) / 2),
                                                 static_cast<uint16_t>((s->hitRect.top + s->hitRect.bottom) / 2));
        ui::SendMessage(combo, ui::WM_LBUTTONDOWN, 0, centre);
        ui::SendMessage(combo, ui::WM_LBUTTONUP, 0, centre);
      }
      break;
    case ui::WM_COMMAND:
      // A second way to the commit when the editor loses the focus; if EditorProc was first, the
      // editor is hidden or gone by now.
      if (ui::LOWORD(wParam) == kSpinEditEditor && ui::HIWORD(wParam) == ctl::EN_KILLFOCUS) {
        if (ui::HWND editor = dlg::GetDlgItem(combo, kSpinEditEditor); editor != nullptr && ui::IsWindowVisible(editor))
          Commit(combo, *s);
        return 0;
      }
      break;
    case kCommit: return Commit(combo, *s);
    default: break;
  }
  if (message == kLayout) Layout(combo, *s);
  const ui::LRESULT result = ui::CallWindowProc(g_comboProc, combo, message, wParam, lParam);
  // The message may have led to the combo's destruction, so the window is checked before it is
  // redrawn.
  if (ChangesLook(message) && ui::IsWindow(combo)) ui::InvalidateRect(combo, nullptr, false);
  return result;
}

}  // namespace

namespace {
// One flag for the whole program, raised by OpenEditor and lowered by Commit or by the IDOK it
// holds back.
bool g_pendingOk = false;
}  // namespace

void SetPendingOk(bool on) { g_pendingOk = on; }
bool IsPendingOk() { return g_pendingOk; }

// Accepts an optional minus and then digits only; null, an empty text and a lone minus are
// refused. On failure *value is left untouched.
bool ParseSpinEditNumber(const char16_t* text, int32_t* value) {
  if (text == nullptr) return false;
  const char16_t* c = text;
  const bool negative = *c == u'-';
  if (negative) ++c;
  if (*c == 0) return false;
  int64_t n = 0;
  for (; *c != 0; ++c) {
    if (*c < u'0' || *c > u'9') return false;
    // The 64-bit sum is checked after each digit, so it cannot overflow however long the text is.
    // 2147483648 is refused, while -2147483648 is accepted.
    n = n * 10 + (*c - u'0');
    // More than 32 bits hold is refused like any other text that is no number.
    if (n > int64_t{INT32_MAX} + (negative ? 1 : 0)) return false;
  }
  *value = static_cast<int32_t>(negative ? -n : n);
  return true;
}

ui::LRESULT SpinEditDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // Enter arrives with no control in lParam, while a tapped button sends its window and passes.
  // The flag falls with the first command, so a second Enter gets through.
  if (IsPendingOk() && message == ui::WM_COMMAND && wParam == dlg::IDOK && lParam == 0) {
    SetPendingOk(false);
    return 0;
  }
  return ui::CallWindowProc(g_dialogProc, dialog, message, wParam, lParam);
}

// Does nothing if the control is missing or its user data is already in use. The combo must be
// empty, as the label has to become entry 0 and the number's text entry 1.
void AttachSpinEdit(ui::HWND dialog, int controlId, const char16_t* label, const char16_t* format, int32_t selection,
                    int32_t value) {
  ui::HWND combo = ComboOf(dialog, controlId);
  if (combo == nullptr || StateOf(combo) != nullptr) return;
  const auto own = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLongPtr(dialog, ui::GWL_WNDPROC));
  // A dialog with several of these controls is subclassed once only; a second time would make the
  // procedure call itself.
  if (own != &SpinEditDialogProc) {
    if (g_dialogProc == nullptr) g_dialogProc = own;
    ui::SetWindowLongPtr(dialog, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&SpinEditDialogProc));
  }
  auto* s = new SpinEditState;
  s->label = std::u16string(label != nullptr ? label : u"").substr(0, kTextCapacity);
  s->format = std::u16string(format != nullptr ? format : u"%d").substr(0, kTextCapacity);
  s->value = value;
  s->dialog = dialog;
  s->controlId = controlId;
  s->text = Formatted(*s);
  ui::SetWindowLongPtr(combo, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(s));
  const auto comboOwn = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLongPtr(combo, ui::GWL_WNDPROC));
  // Already true of a combo that was detached and is attached again, since detaching leaves the
  // procedure in place.
  if (comboOwn != &SpinEditProc) {
    if (g_comboProc == nullptr) g_comboProc = comboOwn;
    ui::SetWindowLongPtr(combo, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&SpinEditProc));
  }
  ui::SendMessage(combo, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(s->label.c_str()));
  ui::SendMessage(combo, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(s->text.c_str()));
  ui::SendMessage(combo, kLayout, 0, 0);
  // Comes after both entries exist, because it replaces entry 1.
  SetSpinEditValue(dialog, controlId, selection, value);
}

// Sets choice and number without notifying the dialog.
void SetSpinEditValue(ui::HWND dialog, int controlId, int32_t selection, int32_t value) {
  ui::HWND combo = ComboOf(dialog, controlId);
  SpinEditState* s = combo != nullptr ? StateOf(combo) : nullptr;
  if (s == nullptr) return;
  s->selection = selection;
  s->value = value;
  ReplaceEntry(combo, *s);
  ui::SendMessage(combo, ctl::CB_SETCURSEL, static_cast<ui::WPARAM>(selection), 0);
  ui::SendMessage(combo, kLayout, 0, 0);
}

// An open editor is made to commit first, so a number still being typed is included. Either
// pointer may be null; both targets stay unchanged when the control is not attached.
intptr_t GetSpinEditValue(ui::HWND dialog, int controlId, int32_t* selection, int32_t* value) {
  ui::HWND combo = ComboOf(dialog, controlId);
  SpinEditState* s = combo != nullptr ? StateOf(combo) : nullptr;
  if (s == nullptr) return 0;
  intptr_t result = 0;
  if (ui::HWND editor = dlg::GetDlgItem(combo, kSpinEditEditor))
    result = static_cast<intptr_t>(ui::SendMessage(editor, ui::WM_KILLFOCUS, 0, 0));
  if (selection != nullptr) *selection = s->selection;
  if (value != nullptr) *value = s->value;
  return result;
}

// To be called when the user has chosen another entry; until then taps and the underline follow
// the old choice, and a commit selects it again.
void UpdateSpinEditValue(ui::HWND dialog, int controlId) {
  ui::HWND combo = ComboOf(dialog, controlId);
  if (SpinEditState* s = combo != nullptr ? StateOf(combo) : nullptr)
    s->selection = static_cast<int32_t>(ui::SendMessage(combo, ctl::CB_GETCURSEL, 0, 0));
}

void DetachSpinEdit(ui::HWND dialog, int controlId) {
  ui::HWND combo = ComboOf(dialog, controlId);
  SpinEditState* s = combo != nullptr ? StateOf(combo) : nullptr;
  if (s == nullptr) return;
  // Cleared before the delete, so a later message finds no state and passes straight through. The
  // subclassed procedures stay installed.
  ui::SetWindowLongPtr(combo, ui::GWL_USERDATA, 0);
  delete s;
}

}  // namespace orv
