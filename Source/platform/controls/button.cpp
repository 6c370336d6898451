/*
 * Runs push buttons, check boxes and owner-drawn buttons with one window procedure and two
 * integers per window. Input handlers change the state word through SetState, which asks for a
 * repaint, and Paint later draws from that word alone. A press takes the focus and the capture,
 * movement shows whether a release would count, and the release ends in Click. Click is also where
 * keys and BM_CLICK arrive, so the toggle of an auto check box and BN_CLICKED happen in one place.
 */
#include "platform/controls/button.h"

#include "platform/controls/control_base.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/notify.h"
#include "platform/controls/registry.h"
#include "platform/gdi/text/draw_text.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

// Word 0: the BST_* state (check, pushed, focus). Word 1: the stylus holds the button.
constexpr int kState = 0;
// Kept apart from BST_PUSHED because a stylus that slides off the button clears the pushed look
// while the press goes on. Only a held button follows the movement.
constexpr int kHeld = 1;

uint32_t Style(ui::HWND w) { return static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_STYLE)); }
// The type is a number, not a set of flags: BS_OWNERDRAW (0xB) contains both bits of
// BS_AUTOCHECKBOX (0x3), so types are compared whole.
uint32_t Type(ui::HWND w) { return Style(w) & BS_TYPEMASK; }
bool IsCheckBox(ui::HWND w) { return Type(w) == BS_CHECKBOX || Type(w) == BS_AUTOCHECKBOX; }
// Focus news reach the parent only when asked for; an owner-drawn button's owner draws the focus and
// always hears of it.
bool TellsFocus(ui::HWND w) { return (Style(w) & BS_NOTIFY) || Type(w) == BS_OWNERDRAW; }

// An unchanged state returns early, so repeated stylus moves cause no repaint. The background is
// not erased because painting covers the whole client area.
void SetState(ui::HWND w, int32_t state) {
  if (state == internal::Word(w, kState)) return;
  internal::SetWord(w, kState, state);
  ui::InvalidateRect(w, nullptr, false);
}

void SetFlag(ui::HWND w, int32_t flag, bool on) {
  const int32_t state = internal::Word(w, kState);
  SetState(w, on ? state | flag : state & ~flag);
}

// The toggle comes before the notification, so a parent that asks for the check in its BN_CLICKED
// handler reads the new value. With the focus, state 8 becomes 9 and the next click makes it 8
// again. A plain BS_CHECKBOX is left for its parent to change.
void Click(ui::HWND w) {
  if (Type(w) == BS_AUTOCHECKBOX) {
    const int32_t state = internal::Word(w, kState);
    SetState(w, (state & ~3) | ((state & BST_CHECKED) ? 0 : static_cast<int32_t>(BST_CHECKED)));
  }
  SendCommandNotify(w, BN_CLICKED);
}

void DrawOwner(ui::HWND w, gdi::HDC dc, const ui::RECT& client, int32_t state) {
  ui::DRAWITEMSTRUCT item;
  item.CtlType = ui::ODT_BUTTON;
  item.CtlID = static_cast<ui::UINT>(ui::GetWindowLong(w, ui::GWL_ID));
  item.itemAction = ui::ODA_DRAWENTIRE;
  item.itemState = ((state & BST_PUSHED) ? ui::ODS_SELECTED : 0) | ((state & BST_FOCUS) ? ui::ODS_FOCUS : 0) |
                   (ui::IsWindowEnabled(w) ? 0 : ui::ODS_DISABLED);
  item.hwndItem = w;
  item.hDC = dc;
  item.rcItem = client;
  // Sent, not posted: `item` lives on this stack frame and the device context is valid only until
  // EndPaint.
  ui::SendMessage(ui::GetParent(w), ui::WM_DRAWITEM, item.CtlID, reinterpret_cast<ui::LPARAM>(&item));
}

void DrawPush(ui::HWND w, gdi::HDC dc, ui::RECT r, int32_t state, const std::u16string& text) {
  const Look& look = CurrentLook();
  gdi::FillRect(dc, &r, LookBrush(gdi::COLOR_BTNFACE));
  // The default button and the focused one wear a dark outline.
  if (Type(w) == BS_DEFPUSHBUTTON || (state & BST_FOCUS)) {
    DrawFlatFrame(dc, r, gdi::COLOR_WINDOWFRAME);
    // `r` is a copy, so the outline moves everything drawn after it inwards, including the label
    // and the focus frame.
    r = InsideFrame(r);
  }
  const bool pushed = state & BST_PUSHED;
  if (pushed) {
    DrawPressedFrame(dc, r);
  } else {
    DrawRaisedFrame(dc, r);
  }
  ui::RECT inner = InsideFrame(r);
  ui::RECT label = inner;
  // The label moves right and down by one scale unit with the press; the focus frame, taken from
  // `inner`, stays in place.
  if (pushed) {
    label.left += look.scale;
    label.top += look.scale;
  }
  gdi::SelectObject(dc, internal::FontOf(w));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, LookColor(ui::IsWindowEnabled(w) ? gdi::COLOR_BTNTEXT : gdi::COLOR_GRAYTEXT));
  uint32_t format = gdi::DT_CENTER;
  if (Style(w) & BS_MULTILINE) {
    // DT_VCENTER works only with a single line, so wrapped text is measured into a copy and moved
    // down by hand. A label 40 high with text 24 high shifts by 8; text taller than the label
    // gives a negative shift, which becomes 0 so that its first line stays visible.
    ui::RECT measure = label;
    gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &measure,
                  format | gdi::DT_WORDBREAK | gdi::DT_CALCRECT);
    const int shift = ((label.bottom - label.top) - (measure.bottom - measure.top)) / 2;
    label.top += std::max(0, shift);
    format |= gdi::DT_WORDBREAK;
  } else {
    format |= gdi::DT_VCENTER | gdi::DT_SINGLELINE;
  }
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &label, format);
  if (state & BST_FOCUS) {
    ui::RECT focus = {inner.left + look.padding, inner.top + look.padding, inner.right - look.padding,
                      inner.bottom - look.padding};
    gdi::DrawFocusRect(dc, &focus);
  }
}

void DrawCheckBox(ui::HWND w, gdi::HDC dc, const ui::RECT& client, int32_t state, const std::u16string& text) {
  const Look& look = CurrentLook();
  gdi::HBRUSH brush = internal::StaticColors(w, dc);
  gdi::FillRect(dc, &client, brush);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  // A client 30 high with a box of 14 puts the box at 8. Client rectangles start at 0, so no top
  // needs adding.
  const int top = (client.bottom - client.top - look.checkBox) / 2;
  ui::RECT box = {client.left, top, client.left + look.checkBox, top + look.checkBox};
  gdi::DrawFrameControl(dc, &box, gdi::DFC_BUTTON,
                        gdi::DFCS_BUTTONCHECK | ((state & BST_CHECKED) ? gdi::DFCS_CHECKED : 0) |
                            ((state & BST_PUSHED) ? gdi::DFCS_PUSHED : 0) |
                            (ui::IsWindowEnabled(w) ? 0 : gdi::DFCS_INACTIVE));
  ui::RECT label = {box.right + 2 * look.padding, client.top, client.right, client.bottom};
  // The text's own extent, centred vertically: the focus frame goes round it.
  const uint32_t wrap = (Style(w) & BS_MULTILINE) ? gdi::DT_WORDBREAK : gdi::DT_SINGLELINE;
  ui::RECT extent = label;
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &extent, gdi::DT_LEFT | wrap | gdi::DT_CALCRECT);
  const int shift = std::max(0, ((label.bottom - label.top) - (extent.bottom - extent.top)) / 2);
  // The measured height is kept while the block moves down. In a label 30 high, an extent of 0 to
  // 16 shifts by 7 and becomes 7 to 23. The minimums keep the focus frame within the label when
  // the text is larger.
  extent.top += shift;
  extent.bottom = std::min(label.bottom, extent.bottom + shift);
  extent.right = std::min(label.right, extent.right);
  ui::RECT draw = {label.left, extent.top, label.right, label.bottom};
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &draw, gdi::DT_LEFT | wrap);
  if (state & BST_FOCUS) {
    ui::RECT focus = {extent.left - look.scale, extent.top, extent.right + look.scale, extent.bottom};
    gdi::DrawFocusRect(dc, &focus);
  }
}

void Paint(ui::HWND w) {
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(w, &ps);
  if (dc != nullptr) {
    ui::RECT client;
    ui::GetClientRect(w, &client);
    const int32_t state = internal::Word(w, kState);
    const std::u16string text = ui::GetWindowTextString(w);
    if (Type(w) == BS_OWNERDRAW) {
      DrawOwner(w, dc, client, state);
    } else if (IsCheckBox(w)) {
      DrawCheckBox(w, dc, client, state, text);
    } else {
      DrawPush(w, dc, client, state, text);
    }
  }
  // EndPaint pairs with BeginPaint even when no device context came back.
  ui::EndPaint(w, &ps);
}

// The right and bottom edges are outside: in a client 50 wide, x = 49 counts and x = 50 does not.
// Under capture the coordinates can be negative, which the left and top tests reject.
bool Inside(ui::HWND w, ui::LPARAM lp) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  const int x = ui::GET_X_LPARAM(lp), y = ui::GET_Y_LPARAM(lp);
  return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

ui::LRESULT ButtonProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  ui::LRESULT result = 0;
  if (internal::HandleFont(w, m, wp, lp, &result)) return result;
  switch (m) {
    case ui::WM_PAINT: Paint(w); return 0;
    // Reports the background as erased, which avoids flicker. Push buttons and check boxes fill
    // their whole client area; an owner has to do the same.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_SETTEXT:
      result = ui::DefWindowProc(w, m, wp, lp);
      ui::InvalidateRect(w, nullptr, false);
      return result;
    case ui::WM_ENABLE: ui::InvalidateRect(w, nullptr, false); return 0;
    case ui::WM_GETDLGCODE:
      if (IsCheckBox(w)) return ui::DLGC_BUTTON;
      // Tells the dialog code whether this push button is the default one, so that it can move
      // that role with the focus.
      return ui::DLGC_BUTTON | (Type(w) == BS_DEFPUSHBUTTON ? ui::DLGC_DEFPUSHBUTTON : ui::DLGC_UNDEFPUSHBUTTON);
    case ui::WM_SETFOCUS:
      SetFlag(w, BST_FOCUS, true);
      if (TellsFocus(w)) SendCommandNotify(w, BN_SETFOCUS);
      return 0;
    case ui::WM_KILLFOCUS:
      // Losing the focus abandons a press in progress. Both flags go in one SetState call, and the
      // parent hears only after the state is settled.
      internal::SetWord(w, kHeld, 0);
      SetState(w, internal::Word(w, kState) & ~(BST_FOCUS | BST_PUSHED));
      if (TellsFocus(w)) SendCommandNotify(w, BN_KILLFOCUS);
      return 0;
    case ui::WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick taps arrives as this message
    // and must start a press too.
    case ui::WM_LBUTTONDBLCLK:
      if (ui::GetFocus() != w) ui::SetFocus(w);
      ui::SetCapture(w);
      internal::SetWord(w, kHeld, 1);
      SetFlag(w, BST_PUSHED, true);
      return 0;
    case ui::WM_MOUSEMOVE:
      if (internal::Word(w, kHeld) != 0) SetFlag(w, BST_PUSHED, Inside(w, lp));
      return 0;
    case ui::WM_LBUTTONUP: {
      if (internal::Word(w, kHeld) == 0) return 0;
      // Cleared before the capture is released, so that the WM_CAPTURECHANGED this may cause finds
      // no press to cancel.
      internal::SetWord(w, kHeld, 0);
      const bool clicked = Inside(w, lp);
      SetFlag(w, BST_PUSHED, false);
      if (ui::GetCapture() == w) ui::ReleaseCapture();
      // Click comes last because the parent may destroy the button in its handler; nothing after
      // it uses the window.
      if (clicked) Click(w);
      return 0;
    }
    // Another window took the capture, so the release will not arrive here: the press ends without
    // a click.
    case ui::WM_CAPTURECHANGED:
      if (internal::Word(w, kHeld) != 0) {
        internal::SetWord(w, kHeld, 0);
        SetFlag(w, BST_PUSHED, false);
      }
      return 0;
    case ui::WM_KEYDOWN:
      // Space only presses and clicks on its release, as the stylus does; return clicks at once.
      if (wp == ui::VK_SPACE) SetFlag(w, BST_PUSHED, true);
      if (wp == ui::VK_RETURN) Click(w);
      return 0;
    case ui::WM_KEYUP:
      // If the focus left while space was down, BST_PUSHED is already gone and the release clicks
      // nothing.
      if (wp == ui::VK_SPACE && (internal::Word(w, kState) & BST_PUSHED)) {
        SetFlag(w, BST_PUSHED, false);
        Click(w);
      }
      return 0;
    case BM_GETCHECK: return internal::Word(w, kState) & 3;
    // Only the two check bits are replaced. State 9 (focused and checked) with wp = 0 becomes 8,
    // so the focus stays. No notification is sent.
    case BM_SETCHECK: SetState(w, (internal::Word(w, kState) & ~3) | static_cast<int32_t>(wp & 3)); return 0;
    case BM_GETSTATE: return internal::Word(w, kState);
    case BM_SETSTATE: SetFlag(w, BST_PUSHED, wp != 0); return 0;
    case BM_SETSTYLE:
      // Button styles fill the low 16 bits and window styles the high ones, which must survive:
      // 0x50010001 with wp = 0 becomes 0x50010000.
      ui::SetWindowLong(w, ui::GWL_STYLE, static_cast<ui::LONG_PTR>((Style(w) & ~0xFFFFu) | (wp & 0xFFFF)));
      if (lp != 0) ui::InvalidateRect(w, nullptr, false);
      return 0;
    case BM_CLICK: Click(w); return 0;
    default: return ui::DefWindowProc(w, m, wp, lp);
  }
}

}  // namespace

namespace internal {
// The 2 matches the words used above, kState and kHeld; a further word needs a larger number.
bool RegisterButton() { return RegisterControl(WC_BUTTON, ButtonProc, 2, ui::CS_DBLCLKS); }
}  // namespace internal

}  // namespace plat::controls
