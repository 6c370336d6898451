/*
 * Builds a strip window along the bottom of the screen and turns taps and routed keys into
 * commands or popup menus for its owner. SHCreateMenuBar fills a Bar from a resource and passes it
 * to the new window; MenuBarProc then reaches it through the window's extra bytes and frees it
 * when the window ends. Painting, hit testing and popup placement share LayOut, which is worked
 * out afresh on each call, so no stored rectangles can go stale. Taps and soft keys meet in
 * SetPressed and Press.
 */
#include "platform/controls/menu_bar.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/controls/look.h"
#include "platform/controls/registry.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

// One button as loaded from a resource or changed by messages. The image number is kept and
// answered to callers, but Paint draws only the label.
struct Button {
  int32_t command = 0;
  int32_t image = -2;
  uint8_t state = TBSTATE_ENABLED;
  uint8_t style = TBSTYLE_AUTOSIZE;
  uint16_t cx = 0;  // 0: as wide as its label
  HMENU menu = nullptr;
  std::u16string text;
};

// The state behind one bar window, reached through BarOf. `pressed` is an index into `buttons`, or
// -1 when none is held down. `overrides` holds only keys with at least one flag set, so finding a
// key there means it is overridden.
struct Bar {
  ui::HWND owner = nullptr;
  std::vector<Button> buttons;
  HMENU menu = nullptr;  // the menu the buttons' popups belong to; the bar destroys it
  uint32_t drawFlags = 0;
  int pressed = -1;
  std::map<ui::UINT, uint16_t> overrides;  // key -> SHMBOF_* values
  bool colorBk = false;
  gdi::COLORREF background = 0;
  // The window that ended above the bar to make room for it, and where it ended before.
  ui::HWND roomFrom = nullptr;
  int roomBottom = 0;
};

Bar* BarOf(ui::HWND w) { return reinterpret_cast<Bar*>(ui::GetWindowLongPtr(w, 0)); }

// Two soft keys sharing the bar in halves (Smartphones, and Pocket PCs from OS 5 on), or buttons as wide
// as their labels from the left as older Pocket PC shells place them.
bool SoftKeyLayout() { return device::IsSmartphone() || device::OsVersionMajor() >= 5; }

bool Shown(const Button& b) { return !(b.state & TBSTATE_HIDDEN); }
bool Usable(const Button& b) { return Shown(b) && (b.state & TBSTATE_ENABLED) && !(b.state & TBSTATE_INDETERMINATE); }

// Answers one rectangle per button, in the order of `bar.buttons`, so callers can use the same
// index for both. Hidden buttons keep an empty rectangle and take no room.
std::vector<ui::RECT> LayOut(ui::HWND w, const Bar& bar) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  std::vector<ui::RECT> rects(bar.buttons.size(), ui::RECT{0, 0, 0, 0});
  std::vector<size_t> shown;
  for (size_t i = 0; i < bar.buttons.size(); ++i)
    if (Shown(bar.buttons[i])) shown.push_back(i);
  if (shown.empty()) return rects;
  if (SoftKeyLayout()) {
    // At least two slots, so a lone button fills the left half and not the whole bar.
    const int n = std::max<int>(2, static_cast<int>(shown.size()));
    for (size_t k = 0; k < shown.size(); ++k) {
      // Both edges come from the same formula, so neighbours meet without a gap even when the
      // width does not divide evenly: 320 pixels for three keys gives 0-106, 106-213 and 213-320.
      const int left = client.right * static_cast<int>(k) / n, right = client.right * (static_cast<int>(k) + 1) / n;
      rects[shown[k]] = {left, client.top, right, client.bottom};
    }
    return rects;
  }
  gdi::HDC dc = gdi::GetDC(w);
  // The text must be measured in the font Paint draws with, or the widths would not fit the
  // labels.
  gdi::HGDIOBJ old = gdi::SelectObject(dc, LookFont());
  const int pad = 4 * CurrentLook().padding;
  int x = 0;
  for (size_t i : shown) {
    const Button& b = bar.buttons[i];
    int width = b.cx;
    if (width == 0) {
      gdi::SIZE size{};
      gdi::GetTextExtentPoint32(dc, b.text.c_str(), static_cast<int>(b.text.size()), &size);
      // At scale 1 the padding is 2, so `pad` is 8 and a label 30 pixels wide makes a button of
      // 46.
      width = size.cx + 2 * pad;
    }
    rects[i] = {x, client.top, x + width, client.bottom};
    x += width;
  }
  gdi::SelectObject(dc, old);
  gdi::ReleaseDC(w, dc);
  return rects;
}

// The right and bottom edges are exclusive, so a point on a shared edge belongs to the right-hand
// button, and the empty rectangle of a hidden button matches no point. Disabled buttons are still
// found; callers test Usable themselves.
int ButtonAt(ui::HWND w, const Bar& bar, ui::POINT p) {
  const auto rects = LayOut(w, bar);
  for (size_t i = 0; i < rects.size(); ++i) {
    const ui::RECT& r = rects[i];
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

// Also copes with a window that has no Bar attached: it then gets only the plain background and
// the top line.
void Paint(ui::HWND w, gdi::HDC dc) {
  Bar* bar = BarOf(w);
  ui::RECT client;
  ui::GetClientRect(w, &client);
  const Look& look = CurrentLook();
  if (bar != nullptr && bar->colorBk) {
    gdi::HBRUSH brush = gdi::CreateSolidBrush(bar->background);
    gdi::FillRect(dc, &client, brush);
    gdi::DeleteObject(brush);
  } else {
    gdi::FillRect(dc, &client, LookBrush(gdi::COLOR_BTNFACE));
  }
  ui::RECT line{client.left, client.top, client.right, client.top + look.frame};
  gdi::FillRect(dc, &line, LookBrush(gdi::COLOR_BTNSHADOW));
  if (bar == nullptr) return;
  const auto rects = LayOut(w, *bar);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, LookFont());
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  const bool soft = SoftKeyLayout();
  for (size_t i = 0; i < bar->buttons.size(); ++i) {
    const Button& b = bar->buttons[i];
    if (!Shown(b)) continue;
    ui::RECT r = rects[i];
    // Keeps the highlight and the label below the line drawn along the bar's top edge.
    r.top += look.frame;
    if (static_cast<int>(i) == bar->pressed) {
      gdi::FillRect(dc, &r, LookBrush(gdi::COLOR_HIGHLIGHT));
      gdi::SetTextColor(dc, LookColor(gdi::COLOR_HIGHLIGHTTEXT));
    } else {
      gdi::SetTextColor(dc, LookColor(Usable(b) ? gdi::COLOR_BTNTEXT : gdi::COLOR_GRAYTEXT));
    }
    if (soft && i > 0) {
      // A short divider between the two keys.
      ui::RECT divider{r.left, r.top + look.padding * 2, r.left + look.frame, r.bottom - look.padding * 2};
      gdi::FillRect(dc, &divider, LookBrush(gdi::COLOR_BTNSHADOW));
    }
    // An indeterminate button keeps its slot and background but gets no label.
    if (b.state & TBSTATE_INDETERMINATE) continue;
    std::u16string label = b.text;
    if (b.menu != nullptr && !label.empty()) label += u" \u25B4";  // opens a menu
    const bool centre = soft || (bar->drawFlags & gdi::DT_CENTER);
    ui::RECT text = r;
    text.left += look.padding * 2;
    text.right -= look.padding * 2;
    gdi::DrawText(
        dc, label.c_str(), static_cast<int>(label.size()), &text,
        (centre ? gdi::DT_CENTER : gdi::DT_LEFT) | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_END_ELLIPSIS);
  }
  gdi::SelectObject(dc, old);
}

// Repaints only on a real change, so the repeated key-down messages of a held soft key cause no
// flicker.
void SetPressed(ui::HWND w, Bar& bar, int index) {
  if (bar.pressed == index) return;
  bar.pressed = index;
  ui::InvalidateRect(w, nullptr, true);
}

// The button's action: its popup above the bar, or its command to the owner.
void Press(ui::HWND w, Bar& bar, int index) {
  if (index < 0 || index >= static_cast<int>(bar.buttons.size())) return;
  // Copied, because the popup's message loop may run code that changes the buttons or destroys the
  // bar.
  const Button b = bar.buttons[static_cast<size_t>(index)];
  if (!Usable(b) || !ui::IsWindowEnabled(bar.owner)) return;
  if (b.menu == nullptr) {
    // Only the low 16 bits go into wParam, which leaves the notification code in the high word 0,
    // as for a menu command. Posting lets the bar finish its own message before the owner acts,
    // perhaps by closing the bar.
    ui::PostMessage(bar.owner, ui::WM_COMMAND, static_cast<ui::WPARAM>(static_cast<uint16_t>(b.command)), 0);
    return;
  }
  const ui::RECT r = LayOut(w, bar)[static_cast<size_t>(index)];
  ui::RECT screen;
  ui::GetWindowRect(w, &screen);
  ui::RECT client;
  ui::GetClientRect(w, &client);
  // A button whose centre lies right of the middle lines its popup up with its right edge. On a
  // bar 240 wide, a key at 120-240 has its centre at 180, so the popup ends at 240 and stays on
  // the screen.
  const bool rightSide = (r.left + r.right) / 2 > client.right / 2;
  TPMPARAMS params;
  // The popup is to keep clear of the whole bar, not just of the pressed button.
  params.rcExclude = screen;
  SetPressed(w, bar, index);
  TrackPopupMenuEx(b.menu, TPM_BOTTOMALIGN | (rightSide ? TPM_RIGHTALIGN : TPM_LEFTALIGN),
                   screen.left + (rightSide ? r.right : r.left), screen.top, bar.owner, &params);
  // The bar may have been destroyed while the menu was open, and `bar` freed with it, so the
  // window is checked before either is touched.
  if (ui::IsWindow(w)) SetPressed(w, bar, -1);
}

// The shown button that soft key F1 (n 0) or F2 (n 1) stands for.
int SoftKeyButton(const Bar& bar, int n) {
  // `n` counts down only on shown buttons, because && skips the decrement for hidden ones. With a
  // hidden button first and two shown after it, n 1 passes the first shown button and answers
  // index 2.
  for (size_t i = 0; i < bar.buttons.size(); ++i)
    if (Shown(bar.buttons[i]) && n-- == 0) return static_cast<int>(i);
  return -1;
}

// A key the owner overrides: the owner hears of it, and it reaches the focus only without NODEFAULT.
void OverriddenKey(Bar& bar, ui::UINT message, ui::WPARAM vk, ui::LPARAM lParam, uint16_t how) {
  const bool up = message == ui::WM_KEYUP;
  if (how & SHMBOF_NOTIFY)
    ui::PostMessage(bar.owner, ui::WM_HOTKEY, vk,
                    ui::MAKELPARAM(static_cast<uint16_t>(up ? ui::MOD_KEYUP : 0), static_cast<uint16_t>(vk)));
  if (!(how & SHMBOF_NODEFAULT)) {
    ui::HWND focus = ui::GetFocus();
    // With no focus window the key goes to the owner, so it is not lost.
    ui::PostMessage(focus != nullptr ? focus : bar.owner, message, vk, lParam);
  }
}

// Answers an index into the buttons or -1. A search by command includes hidden buttons and takes
// the first match when several share a command.
int FindButton(const Bar& bar, ui::WPARAM which, bool byIndex) {
  if (byIndex) return which < bar.buttons.size() ? static_cast<int>(which) : -1;
  for (size_t i = 0; i < bar.buttons.size(); ++i)
    if (bar.buttons[i].command == static_cast<int32_t>(which)) return static_cast<int>(i);
  return -1;
}

// Fills in only the fields named in dwMask and leaves the rest of the caller's structure as it
// was.
ui::LRESULT GetButtonInfo(const Bar& bar, ui::WPARAM which, TBBUTTONINFO* info) {
  if (info == nullptr || info->cbSize != sizeof(TBBUTTONINFO)) return -1;
  const int i = FindButton(bar, which, info->dwMask & TBIF_BYINDEX);
  if (i < 0) return -1;
  const Button& b = bar.buttons[static_cast<size_t>(i)];
  if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
  if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
  if (info->dwMask & TBIF_STATE) info->fsState = b.state;
  if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
  if (info->dwMask & TBIF_SIZE) info->cx = b.cx;
  if (info->dwMask & TBIF_LPARAM) info->lParam = reinterpret_cast<uintptr_t>(b.menu);
  if ((info->dwMask & TBIF_TEXT) && info->pszText != nullptr && info->cchText > 0) {
    // One place is held back for the terminator: a label of 10 characters with cchText 5 is cut to
    // 4 characters and a zero.
    const size_t n = std::min(b.text.size(), static_cast<size_t>(info->cchText - 1));
    std::copy_n(b.text.begin(), n, info->pszText);
    info->pszText[n] = 0;
  }
  return i;
}

// Changes only the fields named in dwMask. The button is looked up before its command is replaced,
// so one call can find it by the old command and give it a new one.
ui::LRESULT SetButtonInfo(ui::HWND w, Bar& bar, ui::WPARAM which, const TBBUTTONINFO* info) {
  if (info == nullptr || info->cbSize != sizeof(TBBUTTONINFO)) return 0;
  const int i = FindButton(bar, which, info->dwMask & TBIF_BYINDEX);
  if (i < 0) return 0;
  Button& b = bar.buttons[static_cast<size_t>(i)];
  if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
  if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
  if (info->dwMask & TBIF_STATE) b.state = info->fsState;
  if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
  if (info->dwMask & TBIF_SIZE) b.cx = info->cx;
  if (info->dwMask & TBIF_LPARAM) b.menu = reinterpret_cast<HMENU>(info->lParam);
  // A null text with TBIF_TEXT clears the label.
  if (info->dwMask & TBIF_TEXT) b.text = info->pszText != nullptr ? std::u16string(info->pszText) : std::u16string();
  ui::InvalidateRect(w, nullptr, true);
  return 1;
}

// Along the bottom edge of the screen, as wide as the screen.
void Place(ui::HWND w) {
  const int height = MenuBarHeight();
  ui::MoveWindow(w, 0, device::ScreenHeight() - height, device::ScreenWidth(), height, true);
}

// As the shell does: a window that reaches down over the bar ends where the bar begins.
void MakeRoomAbove(ui::HWND owner, ui::HWND w, Bar& bar) {
  // Child windows are left at their size.
  if (ui::GetWindowLong(owner, ui::GWL_STYLE) & ui::WS_CHILD) return;
  ui::RECT o, b;
  ui::GetWindowRect(owner, &o);
  ui::GetWindowRect(w, &b);
  // The second test keeps the new height above zero. With the bar's top at 294, an owner covering
  // 0-320 is cut to 0-294 and 320 is remembered; one starting at 294 or lower is left alone.
  if (o.bottom > b.top && o.top < b.top) {
    bar.roomFrom = owner;
    bar.roomBottom = o.bottom;
    ui::MoveWindow(owner, o.left, o.top, o.right - o.left, b.top - o.top, true);
  }
}

// A bar that goes gives the room back: otherwise what lay under it (a dialog's bar over the player) would be
// covered by no window and keep showing the bar. A window moved or sized since keeps its own place.
void GiveRoomBack(ui::HWND w, Bar& bar) {
  // Taking the window out of `roomFrom` means the room is given back at most once.
  const ui::HWND owner = std::exchange(bar.roomFrom, nullptr);
  if (owner == nullptr || !ui::IsWindow(owner) || !ui::IsWindowVisible(owner)) return;
  ui::RECT o, b;
  ui::GetWindowRect(owner, &o);
  ui::GetWindowRect(w, &b);
  // The owner's bottom still touching the bar's top is the sign that nobody has resized it since
  // MakeRoomAbove. Its current left, top and width are kept; only the height grows.
  if (o.bottom == b.top) ui::MoveWindow(owner, o.left, o.top, o.right - o.left, bar.roomBottom - o.top, true);
}

ui::LRESULT MenuBarProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  // Null until WM_NCCREATE has stored the pointer and again after WM_NCDESTROY. The first switch
  // handles what must work without a Bar; the second is reached only with one.
  Bar* bar = BarOf(w);
  switch (m) {
    case ui::WM_NCCREATE: {
      const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lp);
      ui::SetWindowLongPtr(w, 0, reinterpret_cast<ui::LONG_PTR>(create->lpCreateParams));
      return ui::DefWindowProc(w, m, wp, lp);
    }
    // The room is given back here and not in WM_NCDESTROY because GiveRoomBack still needs the
    // bar's rectangle and its Bar.
    case ui::WM_DESTROY:
      if (bar != nullptr) GiveRoomBack(w, *bar);
      return 0;
    case ui::WM_NCDESTROY:
      if (bar != nullptr) {
        DestroyMenu(bar->menu);
        delete bar;
        // Cleared so that any later message finds no Bar instead of a freed one.
        ui::SetWindowLongPtr(w, 0, 0);
      }
      return 0;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      gdi::HDC dc = ui::BeginPaint(w, &ps);
      if (dc != nullptr) Paint(w, dc);
      ui::EndPaint(w, &ps);
      return 0;
    }
    // Paint fills the whole client area itself, so erasing first would only flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_SETTINGCHANGE:
      // The screen may have a new size, so the position is worked out again from the device.
      if (wp == ui::SETTINGCHANGE_RESET) Place(w);
      return 0;
    default: break;
  }
  if (bar == nullptr) return ui::DefWindowProc(w, m, wp, lp);
  switch (m) {
    case ui::WM_LBUTTONDOWN:
    // The second press of a quick double tap arrives as a double-click message; treating it as a
    // press keeps fast tapping from losing every other tap.
    case ui::WM_LBUTTONDBLCLK: {
      const int i = ButtonAt(w, *bar, {ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)});
      if (i >= 0 && Usable(bar->buttons[static_cast<size_t>(i)])) {
        // With the capture the bar hears of the release even when the stylus is lifted outside it,
        // and can drop the highlight.
        ui::SetCapture(w);
        SetPressed(w, *bar, i);
      }
      return 0;
    }
    case ui::WM_LBUTTONUP: {
      const int i = ButtonAt(w, *bar, {ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)});
      // Read before SetPressed resets it. The button acts only when the stylus is lifted over the
      // one it went down on.
      const int pressed = bar->pressed;
      if (ui::GetCapture() == w) ui::ReleaseCapture();
      SetPressed(w, *bar, -1);
      // Comes last because Press may run a menu during which the bar is destroyed; nothing may use
      // `bar` after it.
      if (i >= 0 && i == pressed) Press(w, *bar, i);
      return 0;
    }
    case ui::WM_KEYDOWN:
    case ui::WM_KEYUP: {
      // Overrides are looked at before the soft keys, so an overridden F1 or F2 no longer presses
      // its button.
      if (const auto it = bar->overrides.find(static_cast<ui::UINT>(wp)); it != bar->overrides.end()) {
        OverriddenKey(*bar, m, wp, lp, it->second);
        return 0;
      }
      if (wp != ui::VK_F1 && wp != ui::VK_F2) return 0;
      const int i = SoftKeyButton(*bar, wp == ui::VK_F1 ? 0 : 1);
      if (m == ui::WM_KEYDOWN) {
        if (i >= 0 && Usable(bar->buttons[static_cast<size_t>(i)])) SetPressed(w, *bar, i);
      } else if (bar->pressed == i) {
        // Acts on release, and only if the key still matches the pressed button. With no such
        // button `i` and `pressed` can both be -1; Press then turns the index away.
        SetPressed(w, *bar, -1);
        Press(w, *bar, i);
      }
      return 0;
    }
    case TB_GETBUTTON: {
      auto* out = reinterpret_cast<TBBUTTON*>(lp);
      if (out == nullptr || wp >= bar->buttons.size()) return 0;
      // The answered iString points into the bar's own label, so it holds only until that label or
      // the bar changes.
      const Button& b = bar->buttons[wp];
      *out = TBBUTTON{b.image,
                      b.command,
                      b.state,
                      b.style,
                      reinterpret_cast<uintptr_t>(b.menu),
                      reinterpret_cast<intptr_t>(b.text.c_str())};
      return 1;
    }
    case TB_GETBUTTONINFO: return GetButtonInfo(*bar, wp, reinterpret_cast<TBBUTTONINFO*>(lp));
    case TB_SETBUTTONINFO: return SetButtonInfo(w, *bar, wp, reinterpret_cast<const TBBUTTONINFO*>(lp));
    case TB_SETDRAWTEXTFLAGS: {
      const uint32_t previous = bar->drawFlags;
      // Bits outside the mask in wParam keep their value: flags 0x5 with mask 0x1 and new value 0
      // become 0x4. Paint looks only at DT_CENTER.
      bar->drawFlags =
          (previous & ~static_cast<uint32_t>(wp)) | (static_cast<uint32_t>(lp) & static_cast<uint32_t>(wp));
      ui::InvalidateRect(w, nullptr, true);
      return previous;
    }
    case SHCMBM_GETMENU: return reinterpret_cast<ui::LRESULT>(bar->menu);
    case SHCMBM_GETSUBMENU: {
      const int i = FindButton(*bar, static_cast<ui::WPARAM>(lp), false);
      return i < 0 ? 0 : reinterpret_cast<ui::LRESULT>(bar->buttons[static_cast<size_t>(i)].menu);
    }
    case SHCMBM_SETSUBMENU: {
      const int i = FindButton(*bar, wp, false);
      if (i < 0) return 0;
      HMENU& menu = bar->buttons[static_cast<size_t>(i)].menu;
      const auto previous = reinterpret_cast<ui::LRESULT>(menu);
      menu = reinterpret_cast<HMENU>(lp);
      ui::InvalidateRect(w, nullptr, true);
      return previous;
    }
    case SHCMBM_OVERRIDEKEY: {
      const auto vk = static_cast<ui::UINT>(wp & 0xFF);
      const uint16_t mask = ui::LOWORD(static_cast<uintptr_t>(lp)), values = ui::HIWORD(static_cast<uintptr_t>(lp));
      // Reading with [] adds a missing key with 0, so a first override starts from no flags.
      // Stored 0x2 with mask 0x1 and value 0x1 gives 0x3; a result of 0 must be erased again to
      // keep the map free of idle keys.
      const uint16_t how = static_cast<uint16_t>((bar->overrides[vk] & ~mask) | (values & mask));
      if (how == 0)
        bar->overrides.erase(vk);
      else
        bar->overrides[vk] = how;
      const bool soft = vk == ui::VK_F1 || vk == ui::VK_F2;
      // F1 and F2 were routed to the bar when it was made and must stay so, or ending an override
      // would cut off the soft keys. Other keys are routed only while overridden.
      if (!soft) ui::RouteKeyToWindow(bar->owner, w, vk, how != 0);
      return 1;
    }
    default: return ui::DefWindowProc(w, m, wp, lp);
  }
}

bool RegisterMenuBarClass() {
  // The class is registered once, on the first call; later calls answer the remembered result,
  // even a failure.
  static const bool ok = [] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = MenuBarProc;
    // Room for the one pointer to the Bar that BarOf reads at offset 0.
    wc.cbWndExtra = sizeof(void*);
    wc.lpszClassName = MENUBAR_CLASS;
    return ui::RegisterClass(&wc) != 0;
  }();
  return ok;
}

// Little-endian 16-bit words of a menu-bar record.
uint16_t WordAt(std::span<const uint8_t> bytes, size_t index) {
  // The bytes 0x34 0x12 give 0x1234. The caller must have checked that both bytes exist.
  return static_cast<uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// The popup at `position` of the bar's menu, made (empty) when the menu has none there.
HMENU PopupAt(Bar& bar, uint16_t position) {
  if (bar.menu == nullptr) bar.menu = CreateMenu();
  if (HMENU sub = GetSubMenu(bar.menu, position)) return sub;
  HMENU sub = CreatePopupMenu();
  AppendMenu(bar.menu, MF_POPUP, reinterpret_cast<uintptr_t>(sub), u"");
  return sub;
}

// Reads a two-word header, then seven words for each button. Word 5 of a button is not read.
bool ButtonsFromRecord(Bar& bar, std::string_view module, std::span<const uint8_t> bytes) {
  constexpr size_t kWordsPerButton = 7;
  if (bytes.size() < 4) return false;
  const uint16_t menuId = WordAt(bytes, 0), count = WordAt(bytes, 1);
  // Checked before any button is read: a count of 2 needs 4 + 2 * 14 = 32 bytes. Extra bytes at
  // the end are accepted.
  if (bytes.size() < 4 + size_t{count} * kWordsPerButton * 2) return false;
  if (menuId != 0) bar.menu = LoadMenu(module, menuId);
  for (size_t k = 0; k < count; ++k) {
    const size_t at = 2 + k * kWordsPerButton;
    Button b;
    // Through int16_t so that negative image numbers survive: 0xFFFE becomes -2, not 65534.
    b.image = static_cast<int16_t>(WordAt(bytes, at));
    b.command = WordAt(bytes, at + 1);
    b.state = static_cast<uint8_t>(WordAt(bytes, at + 2));
    b.style = static_cast<uint8_t>(WordAt(bytes, at + 3));
    if (const uint16_t text = WordAt(bytes, at + 4))
      if (const auto s = resources::LoadString(module, text)) b.text = std::u16string(*s);
    // 0xFFFF marks a button without a popup; 0 is a real position.
    if (const uint16_t popup = WordAt(bytes, at + 6); popup != 0xFFFF) b.menu = PopupAt(bar, popup);
    bar.buttons.push_back(std::move(b));
  }
  return true;
}

// Each item of the menu's top level becomes a button; its popup the button's menu.
bool ButtonsFromMenu(Bar& bar, std::string_view module, resources::ResName id) {
  HMENU menu = LoadMenu(module, id);
  // Fails before touching the bar, so LoadButtons can go on to the record with a Bar that is still
  // empty.
  if (menu == nullptr) return false;
  bar.menu = menu;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char16_t text[128] = {};
    MENUITEMINFO info;
    info.fMask = MIIM_ID | MIIM_TYPE | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 128;
    // An item that cannot be read is skipped, so button indexes need not equal menu positions.
    if (!GetMenuItemInfo(menu, static_cast<ui::UINT>(i), true, &info)) continue;
    Button b;
    b.command = static_cast<int32_t>(info.wID);
    b.text = text;
    b.menu = info.hSubMenu;
    if (b.menu != nullptr) b.style = TBSTYLE_DROPDOWN;
    bar.buttons.push_back(std::move(b));
  }
  return true;
}

bool LoadButtons(Bar& bar, std::string_view module, uint32_t flags, uintptr_t id) {
  // Resource ids fit in 16 bits, so a larger value, such as a menu handle put there by the caller,
  // is turned away.
  if (id > 0xFFFF) return false;
  const auto number = static_cast<uint32_t>(id);
  const auto record = resources::FindResource(module, resources::kTypeRcData, number);
  // With SHCMBF_HMENU the id names a menu; a module may hold only the menu-bar record of that id.
  if (flags & SHCMBF_HMENU) {
    if (ButtonsFromMenu(bar, module, number)) return true;
    return record && ButtonsFromRecord(bar, module, *record);
  }
  // Without the flag a record found decides the outcome; a menu of the same id is tried only when
  // there is no record.
  if (record) return ButtonsFromRecord(bar, module, *record);
  return ButtonsFromMenu(bar, module, number);
}

}  // namespace

// Adding 48, half of 96, rounds to the nearest pixel: 96 dpi gives 26, 120 gives 33 (from 32.5)
// and 192 gives 52.
int MenuBarHeight() { return (26 * device::Dpi() + 48) / 96; }

bool SHCreateMenuBar(SHMENUBARINFO* info) {
  if (info == nullptr || info->cbSize != sizeof(SHMENUBARINFO) || !ui::IsWindow(info->hwndParent)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!RegisterMenuBarClass()) return false;
  const std::string_view module = info->hInstRes != nullptr ? std::string_view(info->hInstRes) : resources::kProgram;
  auto* bar = new Bar;
  bar->owner = info->hwndParent;
  bar->colorBk = (info->dwFlags & SHCMBF_COLORBK) != 0;
  bar->background = info->clrBk;
  // Buttons are loaded before the window exists, so a missing resource leaves no window behind.
  if (!(info->dwFlags & SHCMBF_EMPTYBAR) && !LoadButtons(*bar, module, info->dwFlags, info->nToolBarId)) {
    DestroyMenu(bar->menu);
    delete bar;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  const bool hidden = (info->dwFlags & SHCMBF_HIDDEN) != 0;
  const int height = MenuBarHeight();
  // WS_EX_NOACTIVATE keeps a tap on the bar from taking activation away from the owner. The Bar
  // travels as the creation parameter, which WM_NCCREATE stores.
  ui::HWND w = ui::CreateWindowEx(ui::WS_EX_NOACTIVATE, MENUBAR_CLASS, u"",
                                  ui::WS_POPUP | (hidden ? 0 : ui::WS_VISIBLE), 0, device::ScreenHeight() - height,
                                  device::ScreenWidth(), height, info->hwndParent, nullptr, nullptr, bar);
  if (w == nullptr) {
    DestroyMenu(bar->menu);
    delete bar;
    return false;
  }
  ui::RouteKeyToWindow(info->hwndParent, w, ui::VK_F1, true);
  ui::RouteKeyToWindow(info->hwndParent, w, ui::VK_F2, true);
  // A hidden bar covers nothing, so the owner keeps its full height.
  if (!hidden) MakeRoomAbove(info->hwndParent, w, *bar);
  info->hwndMB = w;
  return true;
}

// Walks the windows on the same level as `window` and tests both class and owner, since other
// windows may have bars of their own. The first match wins.
ui::HWND SHFindMenuBar(ui::HWND window) {
  if (window == nullptr) return nullptr;
  for (ui::HWND w = ui::GetWindow(window, ui::GW_HWNDFIRST); w != nullptr; w = ui::GetWindow(w, ui::GW_HWNDNEXT)) {
    char16_t name[32];
    if (ui::GetClassName(w, name, 32) > 0 && std::u16string_view(name) == MENUBAR_CLASS &&
        ui::GetWindow(w, ui::GW_OWNER) == window)
      return w;
  }
  return nullptr;
}

}  // namespace plat::controls
