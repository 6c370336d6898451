/*
 * Runs a pair of arrow buttons that step a number, or the selection of a list box, held by a
 * neighbouring buddy window. Range, position and pressed arrow live in the control's own window
 * words, so the functions share state only through the window handle. A press goes from UpDownProc
 * through ArrowAt to Step, which takes in a number typed into the buddy, moves the position,
 * writes it back and then tells the parent with a scroll message. With a list box as buddy, Step
 * moves its selection instead and leaves the position alone.
 */
#include "platform/controls/updown.h"

#include <algorithm>
#include <string>

#include "platform/controls/control_base.h"
#include "platform/controls/controls.h"
#include "platform/controls/listbox.h"
#include "platform/controls/look.h"
#include "platform/controls/registry.h"
#include "platform/controls/scroll_bar.h"
#include "platform/device/device.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

// The buddy in the pointer slot after the font; then words: range, position, the pressed arrow
// (-1 none, 0 the lower one, 1 the upper one) and the version asked for.
constexpr int kBuddySlot = internal::kFirstWord;
constexpr int kMin = 2, kMax = 3, kPos = 4, kPressed = 5, kVersion = 6;
// Must stay one above the highest word index, here kVersion at 6, as this count is what
// registration is given.
constexpr int kWords = 7;

int32_t Get(ui::HWND w, int word) { return internal::Word(w, word); }
uint32_t Style(ui::HWND w) { return static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_STYLE)); }
ui::HWND Buddy(ui::HWND w) { return reinterpret_cast<ui::HWND>(ui::GetWindowLongPtr(w, kBuddySlot)); }

// The value is widened before it is negated because -INT32_MIN does not fit 32 bits. Commas go in
// from the right so that earlier insertions do not shift later ones: 1234567 becomes 1234,567 and
// then 1,234,567. The sign is added last and so is never counted as a digit.
std::u16string Format(int32_t value, bool thousands) {
  std::string digits = std::to_string(value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
  if (thousands) {
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  }
  std::u16string text = value < 0 ? u"-" : u"";
  for (char c : digits) text.push_back(static_cast<char16_t>(c));
  return text;
}

// The buddy's text as a number (thousands separators skipped); false when it is not one.
bool ReadBuddy(ui::HWND buddy, int32_t* value) {
  const std::u16string text = ui::GetWindowTextString(buddy);
  int64_t v = 0;
  bool negative = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'-' && i == 0) {
      negative = true;
    } else if (c >= u'0' && c <= u'9') {
      v = v * 10 + (c - u'0');
      any = true;
      // Checked after each digit, so v cannot outgrow 64 bits however long the text is.
      if (v > INT32_MAX) return false;
    } else if (c != u',') {
      return false;
    }
  }
  if (!any) return false;
  *value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// A list box buddy makes a spinner: the arrows step its selection instead of a number.
bool ListBuddy(ui::HWND buddy) {
  // A null buddy answers false, so Step then counts numbers.
  char16_t name[16] = {};
  return buddy != nullptr && ui::GetClassName(buddy, name, 16) > 0 && text::EqualsNoCase(name, WC_LISTBOX);
}

void ShowInBuddy(ui::HWND w) {
  ui::HWND buddy = Buddy(w);
  if (buddy == nullptr || !(Style(w) & UDS_SETBUDDYINT) || ListBuddy(buddy)) return;
  ui::SetWindowText(buddy, Format(Get(w, kPos), !(Style(w) & UDS_NOTHOUSANDS)).c_str());
}

// The range may run downwards (minimum 100, maximum 0), so the ends are put in order first;
// std::clamp needs lo <= hi. The 64-bit value lets callers pass one step beyond INT32_MAX.
int32_t Clamp(ui::HWND w, int64_t value) {
  const int32_t lo = std::min(Get(w, kMin), Get(w, kMax)), hi = std::max(Get(w, kMin), Get(w, kMax));
  return static_cast<int32_t>(std::clamp<int64_t>(value, lo, hi));
}

// Answers the previous position.
int32_t SetPos(ui::HWND w, int64_t value) {
  const int32_t previous = Get(w, kPos);
  // Stored before ShowInBuddy, which reads the position back from the window.
  internal::SetWord(w, kPos, Clamp(w, value));
  ShowInBuddy(w);
  return previous;
}

// The buddy's number counts when it holds one.
void SyncFromBuddy(ui::HWND w) {
  // Left unset when ReadBuddy fails, so it is read only after success. A typed 150 in a range of 0
  // to 100 counts as 100; the buddy's text is not rewritten here.
  int32_t typed;
  if (Buddy(w) != nullptr && (Style(w) & UDS_SETBUDDYINT) && ReadBuddy(Buddy(w), &typed)) {
    internal::SetWord(w, kPos, Clamp(w, typed));
  }
}

// One step towards the maximum (up) or the minimum; past an end it stops, or wraps with UDS_WRAP.
void StepList(ui::HWND w, ui::HWND list, bool up) {
  const auto count = ui::SendMessage(list, LB_GETCOUNT, 0, 0);
  if (count <= 0) return;
  const auto current = ui::SendMessage(list, LB_GETCURSEL, 0, 0);
  // With nothing selected, either arrow picks item 0. With three items and item 2 selected, up
  // gives 3, which wraps to 0 or is held at 2; in the latter case nothing is sent to the list.
  auto next = current < 0 ? 0 : current + (up ? 1 : -1);
  if (next >= count) next = (Style(w) & UDS_WRAP) ? 0 : count - 1;
  if (next < 0) next = (Style(w) & UDS_WRAP) ? count - 1 : 0;
  if (next != current) ui::SendMessage(list, LB_SETCURSEL, static_cast<ui::WPARAM>(next), 0);
}

void Step(ui::HWND w, bool up) {
  if (ListBuddy(Buddy(w))) {
    StepList(w, Buddy(w), up);
    return;
  }
  SyncFromBuddy(w);
  const int32_t lo = Get(w, kMin), hi = Get(w, kMax);
  // Up means towards the maximum, not towards larger numbers: with minimum 100 and maximum 0, up
  // takes 50 to 49.
  const int direction = (hi >= lo) == up ? 1 : -1;
  int64_t next = static_cast<int64_t>(Get(w, kPos)) + direction;
  const int32_t low = std::min(lo, hi), high = std::max(lo, hi);
  if (next > high) next = (Style(w) & UDS_WRAP) ? low : high;
  if (next < low) next = (Style(w) & UDS_WRAP) ? high : low;
  SetPos(w, next);
  // Sent after SetPos, so the parent finds the new position and text in place. The high word holds
  // only the low 16 bits of the position: 70000 arrives as 4464, and UDM_GETPOS32 gives the whole
  // value. The message goes out even when the position was held at an end.
  const ui::WPARAM wParam = SB_THUMBPOSITION | (static_cast<ui::WPARAM>(static_cast<uint16_t>(Get(w, kPos))) << 16);
  ui::SendMessage(ui::GetParent(w), (Style(w) & UDS_HORZ) ? ui::WM_HSCROLL : ui::WM_VSCROLL, wParam,
                  reinterpret_cast<ui::LPARAM>(w));
}

// The arrows sit at the buddy's right end; the buddy gives up their width.
void Align(ui::HWND w) {
  ui::HWND buddy = Buddy(w);
  if (buddy == nullptr || !(Style(w) & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  ui::RECT b;
  ui::GetWindowRect(buddy, &b);
  // GetWindowRect answers screen coordinates while MoveWindow takes the parent's, hence the
  // conversion. It uses the arrows' parent for both windows, so the buddy has to be a sibling.
  ui::POINT corner{b.left, b.top};
  ui::HWND parent = ui::GetParent(w);
  if (parent != nullptr) ui::ScreenToClient(parent, &corner);
  ui::RECT own;
  ui::GetWindowRect(w, &own);
  const int height = b.bottom - b.top;
  int width = own.right - own.left;
  // A spinner's arrows keep their own width, whatever the control was made with.
  if (width <= 0 || ListBuddy(buddy))
    width = device::GetSystemMetrics(device::SM_CXVSCROLL) * ((Style(w) & UDS_HORZ) ? 2 : 1);
  // Keeps buddyWidth from going negative. A buddy 100 wide with arrows 16 wide shrinks to 84; the
  // arrows go at its left edge plus 84, or the buddy moves right by 16 when they are on the left.
  width = std::min(width, b.right - b.left);
  const int buddyWidth = b.right - b.left - width;
  const bool right = Style(w) & UDS_ALIGNRIGHT;
  ui::MoveWindow(buddy, right ? corner.x : corner.x + width, corner.y, buddyWidth, height, true);
  ui::MoveWindow(w, right ? corner.x + buddyWidth : corner.x, corner.y, width, height, true);
}

// Which arrow a client point is on: 1 the upper (or right) one, 0 the lower (or left).
int ArrowAt(ui::HWND w, ui::LPARAM lp) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  if (Style(w) & UDS_HORZ) return ui::GET_X_LPARAM(lp) >= client.right / 2 ? 1 : 0;
  return ui::GET_Y_LPARAM(lp) < client.bottom / 2 ? 1 : 0;
}

void Paint(ui::HWND w, gdi::HDC dc) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  const bool horizontal = Style(w) & UDS_HORZ;
  const uint32_t inactive = ui::IsWindowEnabled(w) ? 0 : gdi::DFCS_INACTIVE;
  const int pressed = Get(w, kPressed);
  // Split at the same halves as ArrowAt, so the arrow drawn is the arrow hit.
  ui::RECT upper = client, lower = client;
  if (horizontal) {
    lower.right = upper.left = client.right / 2;
  } else {
    upper.bottom = lower.top = client.bottom / 2;
  }
  gdi::DrawFrameControl(
      dc, &upper, gdi::DFC_SCROLL,
      (horizontal ? gdi::DFCS_SCROLLRIGHT : gdi::DFCS_SCROLLUP) | inactive | (pressed == 1 ? gdi::DFCS_PUSHED : 0));
  gdi::DrawFrameControl(
      dc, &lower, gdi::DFC_SCROLL,
      (horizontal ? gdi::DFCS_SCROLLLEFT : gdi::DFCS_SCROLLDOWN) | inactive | (pressed == 0 ? gdi::DFCS_PUSHED : 0));
}

ui::LRESULT UpDownProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  switch (m) {
    case ui::WM_CREATE:
      // The classic default range runs from 100 down to 0.
      internal::SetWord(w, kMin, 100);
      // Zero would mean that the lower arrow is held down.
      internal::SetWord(w, kPressed, -1);
      return 0;
    case ui::WM_PAINT: return internal::PaintClient(w, Paint);
    // Paint's two arrows cover the whole client area, so no separate erase is needed.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_ENABLE: ui::InvalidateRect(w, nullptr, false); return 0;
    case ui::WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick presses arrives as this message
    // and has to step as well.
    case ui::WM_LBUTTONDBLCLK: {
      const int arrow = ArrowAt(w, lp);
      // Capture brings the button's release here even when the pointer has left the control.
      ui::SetCapture(w);
      internal::SetWord(w, kPressed, arrow);
      ui::InvalidateRect(w, nullptr, false);
      Step(w, arrow == 1);
      return 0;
    }
    case ui::WM_LBUTTONUP:
    case ui::WM_CAPTURECHANGED:
      if (Get(w, kPressed) < 0) return 0;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this case; the
      // check above then returns at once and the parent gets SB_ENDSCROLL a single time.
      internal::SetWord(w, kPressed, -1);
      ui::InvalidateRect(w, nullptr, false);
      if (m == ui::WM_LBUTTONUP && ui::GetCapture() == w) ui::ReleaseCapture();
      ui::SendMessage(ui::GetParent(w), (Style(w) & UDS_HORZ) ? ui::WM_HSCROLL : ui::WM_VSCROLL, SB_ENDSCROLL,
                      reinterpret_cast<ui::LPARAM>(w));
      return 0;
    case UDM_SETRANGE:
      // The low word is the maximum and the high word the minimum, both signed: 0xFFFF means -1.
      // The position is not moved into the new range here; the next step or set does that.
      internal::SetWord(w, kMax, static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(lp))));
      internal::SetWord(w, kMin, static_cast<int16_t>(ui::HIWORD(static_cast<uintptr_t>(lp))));
      return 0;
    case UDM_GETRANGE: return ui::MAKELPARAM(static_cast<uint16_t>(Get(w, kMax)), static_cast<uint16_t>(Get(w, kMin)));
    case UDM_SETRANGE32:
      internal::SetWord(w, kMin, static_cast<int32_t>(wp));
      internal::SetWord(w, kMax, static_cast<int32_t>(lp));
      return 0;
    case UDM_GETRANGE32:
      // Either pointer may be null when the caller wants only one end.
      if (wp != 0) *reinterpret_cast<int32_t*>(wp) = Get(w, kMin);
      if (lp != 0) *reinterpret_cast<int32_t*>(lp) = Get(w, kMax);
      return 0;
    case UDM_SETPOS:
      // The previous position comes back as an unsigned 16-bit value, so -1 is answered as 65535.
      return static_cast<uint16_t>(SetPos(w, static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(lp)))));
    case UDM_SETPOS32: return SetPos(w, static_cast<int32_t>(lp));
    case UDM_GETPOS: SyncFromBuddy(w); return static_cast<uint16_t>(Get(w, kPos));
    case UDM_GETPOS32: SyncFromBuddy(w); return Get(w, kPos);
    case UDM_SETBUDDY: {
      ui::HWND previous = Buddy(w);
      // Stored first because Align and ShowInBuddy look the buddy up in this slot. A null handle
      // detaches it, and both then do nothing.
      ui::SetWindowLongPtr(w, kBuddySlot, static_cast<ui::LONG_PTR>(wp));
      Align(w);
      ShowInBuddy(w);
      return reinterpret_cast<ui::LRESULT>(previous);
    }
    case UDM_GETBUDDY: return reinterpret_cast<ui::LRESULT>(Buddy(w));
    // The version is only kept and handed back; no behaviour here depends on it.
    case CCM_SETVERSION: {
      const int32_t previous = Get(w, kVersion);
      internal::SetWord(w, kVersion, static_cast<int32_t>(wp));
      return previous;
    }
    default: return ui::DefWindowProc(w, m, wp, lp);
  }
}

}  // namespace

namespace internal {
bool RegisterUpDown() { return RegisterControl(UPDOWN_CLASS, UpDownProc, kWords, ui::CS_DBLCLKS); }
}  // namespace internal

}  // namespace plat::controls
