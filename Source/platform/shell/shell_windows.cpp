// The task bar with its tray and notification icons, full screen, and the notification bubble.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/bubble_text.h"
#include "platform/shell/shell.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::shell {

namespace {

// Keeps the shell's tray icons and notifications in one locked record and shows them through two
// windows, a task bar and a single bubble. Public calls that change the record do so under the
// lock, release it, and then make, repaint or hide windows. Painting, tapping and anchoring share
// one slot list, so an icon's index means the same place in each. ShowBubble tells the sink, lays
// the bubble out and takes the capture; HideBubble undoes this. The mutex is not recursive and
// must be free whenever a window or sink is called, since either may call back in.
constexpr uint32_t kErrorNotFound = 1168;  // ERROR_NOT_FOUND
constexpr uintptr_t kDurationTimer = 1;

struct TrayIcon {
  HWND window = nullptr;
  UINT id = 0;
  // Gathers the NIF_MESSAGE and NIF_ICON bits given so far; callback and icon count only when
  // their bit is set.
  UINT flags = 0;
  UINT callback = 0;
  gdi::HICON icon = nullptr;
};

struct Notification {
  text::Guid clsid;
  uint32_t id = 0;
  uint32_t priority = SHNP_INFORM;
  uint32_t duration = 0;
  gdi::HICON icon = nullptr;
  uint32_t flags = 0;
  HWND sink = nullptr;
  // Own copies of the caller's text, so the caller's buffers may go once the call returns.
  std::u16string html, title;
  LPARAM lParam = 0;
  std::u16string keyTitles[NOTIF_NUM_SOFTKEYS];
  SOFTKEYCMD keys[NOTIF_NUM_SOFTKEYS];
};

// One lock for the shell's records; windows are made, painted and told outside it.
struct State {
  std::mutex mutex;
  std::vector<TrayIcon> tray;
  std::vector<Notification> notifications;
  HWND taskBar = nullptr;
  HWND bubble = nullptr;
  std::optional<std::pair<text::Guid, uint32_t>> shown;  // whose bubble is up
  bool releasing = false;                                // the bubble gives up the stylus itself
};

State& S() {
  // Made on first use and never deleted, so a window destroyed late in the program's exit still
  // finds its lock.
  static auto* s = new State;
  return *s;
}

// 16 pixels at 96 dpi, scaled and rounded to the nearest: at 131 dpi (2096 + 48) / 96 gives 22,
// where plain division would give 21.
int IconSize() { return (16 * device::Dpi() + 48) / 96; }
int SlotWidth() { return IconSize() + 6; }

// The caller holds the mutex and uses the pointer only while it does: adding or removing a
// notification can move the vector's elements. Code that needs the record longer copies it.
Notification* FindLocked(const text::Guid& clsid, uint32_t id) {
  for (Notification& n : S().notifications) {
    if (n.clsid == clsid && n.id == id) return &n;
  }
  return nullptr;
}

// What the task bar shows, right to left: the tray icons, then one icon per notification.
struct Slot {
  bool tray = false;
  TrayIcon icon;
  text::Guid clsid;
  uint32_t id = 0;
  gdi::HICON picture = nullptr;
};

std::vector<Slot> SlotsLocked() {
  std::vector<Slot> slots;
  // An icon added without NIF_ICON still takes a slot, with a null picture that PaintTaskBar draws
  // as a square.
  for (const TrayIcon& t : S().tray) slots.push_back({true, t, {}, 0, (t.flags & NIF_ICON) ? t.icon : nullptr});
  for (const Notification& n : S().notifications) slots.push_back({false, {}, n.clsid, n.id, n.icon});
  return slots;
}

ui::RECT SlotRect(int index) {
  const int width = device::ScreenWidth(), height = device::TaskBarHeight();
  // Slots run leftwards from 2 pixels inside the right edge. With a 240 pixel screen and 22 pixel
  // slots, index 0 covers 216 to 238 and index 1 covers 194 to 216.
  const int right = width - 2 - index * SlotWidth();
  return {right - SlotWidth(), 0, right, height};
}

void RefreshTaskBar() {
  HWND bar = nullptr;
  {
    std::lock_guard lock(S().mutex);
    bar = S().taskBar;
  }
  // The handle was copied out first, so the window call runs with the mutex free. A bar not made
  // yet, or already destroyed, is passed over.
  if (bar != nullptr && ui::IsWindow(bar)) ui::InvalidateRect(bar, nullptr, true);
}

void ShowBubble(const text::Guid& clsid, uint32_t id);
void HideBubble(bool tellSink, bool timedOut);

void PaintTaskBar(HWND bar) {
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(bar, &ps);
  ui::RECT client;
  ui::GetClientRect(bar, &client);
  gdi::FillRect(dc, &client, gdi::GetSysColorBrush(gdi::COLOR_ACTIVECAPTION));
  std::vector<Slot> slots;
  {
    std::lock_guard lock(S().mutex);
    // A copy of the list, so the drawing below does not hold the lock.
    slots = SlotsLocked();
  }
  const int size = IconSize();
  for (size_t i = 0; i < slots.size(); ++i) {
    const ui::RECT r = SlotRect(static_cast<int>(i));
    // Centres the icon in its slot: a 16 pixel icon in the slot from 216 to 238 starts at 216 + 3
    // = 219.
    const int x = r.left + (r.right - r.left - size) / 2, y = (r.bottom - r.top - size) / 2;
    if (slots[i].picture != nullptr) {
      gdi::DrawIconEx(dc, x, y, slots[i].picture, size, size, 0, nullptr, gdi::DI_NORMAL);
    } else {
      // No picture: a plain square keeps the slot visible and tappable.
      const ui::RECT square = {x + 2, y + 2, x + size - 2, y + size - 2};
      gdi::FillRect(dc, &square, gdi::GetSysColorBrush(gdi::COLOR_CAPTIONTEXT));
    }
  }
  ui::EndPaint(bar, &ps);
}

// A tap on a slot: a tray icon hears of the stylus, a notification's icon shows its bubble.
void TapTaskBar(UINT message, LPARAM lParam) {
  const int x = ui::GET_X_LPARAM(lParam);
  std::optional<Slot> slot;
  {
    std::lock_guard lock(S().mutex);
    const std::vector<Slot> slots = SlotsLocked();
    for (size_t i = 0; i < slots.size(); ++i) {
      const ui::RECT r = SlotRect(static_cast<int>(i));
      // Only x is tested, so the bar's full height can be tapped. The right edge is excluded, so
      // neighbouring slots never both match: 216 belongs to index 0 and 215 to index 1.
      if (x >= r.left && x < r.right) slot = slots[i];
    }
  }
  if (!slot) return;
  if (slot->tray) {
    // An icon that never named a callback message has nothing to post, and the tap ends here.
    if (slot->icon.flags & NIF_MESSAGE)
      ui::PostMessage(slot->icon.window, slot->icon.callback, slot->icon.id, static_cast<LPARAM>(message));
  } else if (message == ui::WM_LBUTTONDOWN) {
    // Only the press counts for a notification; the release and the double tap that reach this
    // method are dropped. The lock is already free, as ShowBubble takes it again.
    ShowBubble(slot->clsid, slot->id);
  }
}

ui::LRESULT TaskBarProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case ui::WM_PAINT: PaintTaskBar(w); return 0;
    // PaintTaskBar fills the whole client area itself, so a separate erase would only add flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP:
    case ui::WM_LBUTTONDBLCLK: TapTaskBar(m, lp); return 0;
    case ui::WM_SETTINGCHANGE:
      // The screen turned or changed: the bar follows its width (and goes when there is no strip).
      if (device::TaskBarHeight() > 0) {
        ui::MoveWindow(w, 0, 0, device::ScreenWidth(), device::TaskBarHeight(), true);
      } else {
        ui::ShowWindow(w, ui::SW_HIDE);
      }
      return 0;
    case ui::WM_DESTROY: {
      std::lock_guard lock(S().mutex);
      // Forgets the handle only if it is still the recorded one; the next TaskBarWindow call then
      // makes a new bar.
      if (S().taskBar == w) S().taskBar = nullptr;
      return 0;
    }
    default: return ui::DefWindowProc(w, m, wp, lp);
  }
}

// ---- The bubble ------------------------------------------------------------------------------------------

struct BubbleView {
  std::u16string title;
  gdi::HICON icon = nullptr;
  detail::TextLayout text;
  std::vector<std::pair<ui::RECT, int>> keys;  // soft keys: where, which
  std::u16string keyTitles[NOTIF_NUM_SOFTKEYS];
  int titleHeight = 0;
};

constexpr int kMargin = 4;

// Fonts for the bubble: the dialog font and its bold form. The caller deletes the bold one.
gdi::HFONT BoldOf(gdi::HFONT normal) {
  gdi::LOGFONT lf;
  gdi::GetObject(normal, sizeof lf, &lf);
  // Only the weight changes, so the bold form keeps the face and height of the dialog font.
  lf.lfWeight = 700;
  return gdi::CreateFontIndirect(&lf);
}

// The layout of the one bubble. LayOut fills it and PaintBubble and ChoiceAt read it, so LayOut
// has to run again whenever the notification's text, icon or keys change, or drawing and tapping
// follow the old rectangles.
BubbleView& View() {
  static auto* view = new BubbleView;
  return *view;
}

// Lays the shown notification out for a bubble `width` wide; answers the bubble's height.
int LayOut(HWND bubble, const Notification& n, int width) {
  BubbleView& v = View();
  v.title = n.title;
  v.icon = n.icon;
  gdi::HDC dc = ui::GetDC(bubble);
  auto normal = static_cast<gdi::HFONT>(gdi::GetStockObject(gdi::DEFAULT_GUI_FONT));
  gdi::HFONT bold = BoldOf(normal);
  gdi::SIZE line;
  gdi::SelectObject(dc, normal);
  gdi::GetTextExtentPoint32(dc, u"Ag", 2, &line);
  // The title band fits the taller of a text line and the icon: a 15 pixel line beside a 16 pixel
  // icon gives 16 + 4 = 20.
  v.titleHeight = std::max(static_cast<int>(line.cy), IconSize()) + 4;
  const int inner = width - 2 * kMargin - 2;
  v.text = detail::LayoutBubbleText(dc, normal, bold, detail::ParseBubbleHtml(n.html), inner);
  // The soft keys start below the text: a title band of 20 and text of 60 give 20 + 4 + 60 + 4 =
  // 88. Without keys the answer is then 90; with keys and a 15 pixel line it is 88 + 25 + 2 = 115.
  int y = v.titleHeight + kMargin + v.text.height + kMargin;
  v.keys.clear();
  int x = kMargin;
  for (int i = 0; i < NOTIF_NUM_SOFTKEYS; ++i) {
    v.keyTitles[i] = n.keyTitles[i];
    // A key without a title gets no rectangle, but the stored index i still names the right entry
    // in the notification's keys when only the second key is present.
    if (n.keyTitles[i].empty()) continue;
    gdi::SIZE size;
    gdi::GetTextExtentPoint32(dc, n.keyTitles[i].c_str(), static_cast<int>(n.keyTitles[i].size()), &size);
    v.keys.push_back({{x, y, x + size.cx + 12, y + line.cy + 6}, i});
    // Leaves a margin between keys: a title 40 pixels wide gives a key from 4 to 56, and the next
    // one starts at 60.
    x += size.cx + 12 + kMargin;
  }
  if (!v.keys.empty()) y += line.cy + 6 + kMargin;
  gdi::DeleteObject(bold);
  ui::ReleaseDC(bubble, dc);
  return y + 2;
}

void PaintBubble(HWND w) {
  BubbleView& v = View();
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(w, &ps);
  ui::RECT client;
  ui::GetClientRect(w, &client);
  gdi::FillRect(dc, &client, gdi::GetSysColorBrush(gdi::COLOR_INFOBK));
  // Uses the height LayOut measured, so the text pieces below begin where ChoiceAt expects them.
  const ui::RECT band = {0, 0, client.right, v.titleHeight};
  gdi::FillRect(dc, &band, gdi::GetSysColorBrush(gdi::COLOR_ACTIVECAPTION));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  auto normal = static_cast<gdi::HFONT>(gdi::GetStockObject(gdi::DEFAULT_GUI_FONT));
  gdi::HFONT bold = BoldOf(normal);
  gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, bold);
  int titleLeft = kMargin;
  if (v.icon != nullptr) {
    gdi::DrawIconEx(dc, kMargin, (v.titleHeight - IconSize()) / 2, v.icon, IconSize(), IconSize(), 0, nullptr,
                    gdi::DI_NORMAL);
    // The title moves right only when there is an icon; otherwise it starts at the margin.
    titleLeft += IconSize() + kMargin;
  }
  ui::RECT title = {titleLeft, 0, client.right - kMargin, v.titleHeight};
  gdi::SetTextColor(dc, gdi::GetSysColor(gdi::COLOR_CAPTIONTEXT));
  gdi::DrawText(dc, v.title.c_str(), -1, &title, gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE);

  const int left = kMargin + 1, top = v.titleHeight + kMargin;
  for (const detail::TextPiece& p : v.text.pieces) {
    // The pieces are placed relative to the text area, so they are shifted here by the same left
    // and top that ChoiceAt subtracts from a tap.
    ui::RECT r = {p.rect.left + left, p.rect.top + top, p.rect.right + left, p.rect.bottom + top};
    if (p.rule) {
      gdi::FillRect(dc, &r, gdi::GetSysColorBrush(gdi::COLOR_BTNSHADOW));
      continue;
    }
    gdi::SelectObject(dc, p.bold ? bold : normal);
    // The frame is made by two fills: the whole rectangle in the shadow colour, then the face one
    // pixel smaller on each side. The soft keys below are drawn the same way.
    if (p.button) {
      gdi::FillRect(dc, &r, gdi::GetSysColorBrush(gdi::COLOR_BTNSHADOW));
      const ui::RECT face = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
      gdi::FillRect(dc, &face, gdi::GetSysColorBrush(gdi::COLOR_BTNFACE));
    }
    gdi::SetTextColor(dc, !p.link.empty() && !p.button ? gdi::RGB(0, 0, 192) : gdi::GetSysColor(gdi::COLOR_INFOTEXT));
    gdi::DrawText(dc, p.text.c_str(), -1, &r,
                  (p.button ? gdi::DT_CENTER : gdi::DT_LEFT) | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    if (!p.link.empty() && !p.button) {
      const ui::RECT underline = {r.left, r.bottom - 2, r.right, r.bottom - 1};
      gdi::FillRect(dc, &underline, gdi::GetSysColorBrush(gdi::COLOR_HIGHLIGHT));
    }
  }
  // The last piece may have left the bold font selected, while LayOut measured the keys with the
  // normal one.
  gdi::SelectObject(dc, normal);
  for (const auto& [r, key] : v.keys) {
    gdi::FillRect(dc, &r, gdi::GetSysColorBrush(gdi::COLOR_BTNSHADOW));
    ui::RECT face = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    gdi::FillRect(dc, &face, gdi::GetSysColorBrush(gdi::COLOR_BTNFACE));
    gdi::SetTextColor(dc, gdi::GetSysColor(gdi::COLOR_BTNTEXT));
    gdi::DrawText(dc, v.keyTitles[key].c_str(), -1, &face, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
  // The bold font must be out of the device context before it is deleted.
  gdi::SelectObject(dc, oldFont);
  gdi::DeleteObject(bold);
  ui::EndPaint(w, &ps);
}

// The right and bottom edges lie outside, so two rectangles that touch never both claim a point.
bool Inside(const ui::RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// What a tap at a client point of the bubble chose: a link, or a soft key (as "\x1" + its index).
std::u16string ChoiceAt(int x, int y) {
  const BubbleView& v = View();
  const int left = kMargin + 1, top = v.titleHeight + kMargin;
  for (const detail::TextPiece& p : v.text.pieces) {
    // The tap is moved into the text area's coordinates. With a title band of 20, left is 5 and
    // top is 24, so a tap at (15, 30) is tested as (10, 6).
    if (!p.link.empty() && Inside(p.rect, x - left, y - top)) return p.link;
  }
  for (const auto& [r, key] : v.keys) {
    // The leading \x1 sets a key apart from a link. The second key comes back as \x1 followed by
    // '1', and Choose turns that digit back into index 1.
    if (Inside(r, x, y)) return std::u16string(1, u'\x1') + static_cast<char16_t>(u'0' + key);
  }
  return {};
}

ui::LRESULT SendToSink(const Notification& n, NMSHN& nm) {
  nm.hdr.hwndFrom = BubbleWindow();
  nm.hdr.idFrom = n.id;
  nm.lParam = n.lParam;
  // The sink answers through nm, which it can write to during the send. With no live sink,
  // dwReturn stays 0, and Choose then closes the bubble.
  return ui::IsWindow(n.sink) ? ui::SendMessage(n.sink, ui::WM_NOTIFY, n.id, reinterpret_cast<LPARAM>(&nm)) : 0;
}

std::optional<Notification> ShownNotification() {
  std::lock_guard lock(S().mutex);
  if (!S().shown) return std::nullopt;
  const Notification* n = FindLocked(S().shown->first, S().shown->second);
  // A copy, usable after the lock is gone. It is empty when shown names a notification that has
  // already been erased, as happens while SHNotificationRemove hides the bubble.
  return n != nullptr ? std::optional(*n) : std::nullopt;
}

void Choose(const std::u16string& choice) {
  const std::optional<Notification> n = ShownNotification();
  if (!n) return;
  // Reading the first character relies on the caller: BubbleProc passes on only a choice that is
  // not empty.
  if (choice[0] == u'\x1') {
    const int key = choice[1] - u'0';
    // n is a copy, so its sink and command outlive the hiding. The sink gets the WM_COMMAND alone,
    // with no SHNN_DISMISS before it.
    HideBubble(false, false);
    if (ui::IsWindow(n->sink)) ui::PostMessage(n->sink, ui::WM_COMMAND, n->keys[key].wpCmd, 0);
    return;
  }
  NMSHN nm;
  nm.hdr.code = SHNN_LINKSEL;
  nm.pszLink = choice.c_str();
  SendToSink(*n, nm);
  // The sink may have removed or replaced the notification meanwhile.
  const std::optional<Notification> still = ShownNotification();
  if (still && still->clsid == n->clsid && still->id == n->id) {
    if (nm.dwReturn == kLinkKeepsBubble) {
      // The bubble hears of taps outside itself only through the capture, so a bubble that stays
      // open takes it again.
      ui::SetCapture(BubbleWindow());
    } else {
      HideBubble(false, false);
    }
  }
}

ui::LRESULT BubbleProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // What the stylus went down on, kept until it comes up. One variable is enough because there is
  // only one bubble window.
  static std::u16string pressed;
  switch (m) {
    case ui::WM_PAINT: PaintBubble(w); return 0;
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK: {
      ui::RECT client;
      ui::GetClientRect(w, &client);
      const int x = ui::GET_X_LPARAM(lp), y = ui::GET_Y_LPARAM(lp);
      // With the capture held, taps elsewhere arrive here too, with coordinates outside the client
      // area.
      if (!Inside(client, x, y)) {
        pressed.clear();
        HideBubble(true, false);  // a tap away; it goes no further
        return 0;
      }
      pressed = ChoiceAt(x, y);
      return 0;
    }
    case ui::WM_LBUTTONUP: {
      const std::u16string choice = ChoiceAt(ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp));
      // Press and release must give the same choice, so sliding off a link cancels it. The
      // comparison is by link text, so two pieces carrying the same link count as one.
      const bool chosen = !pressed.empty() && choice == pressed;
      pressed.clear();
      if (chosen) Choose(choice);
      return 0;
    }
    case ui::WM_CAPTURECHANGED: {
      bool ours;
      {
        std::lock_guard lock(S().mutex);
        // HideBubble empties shown and sets releasing before it gives up the capture, so its own
        // release is not taken for a tap away and does not report a second dismissal.
        ours = S().releasing || !S().shown;
      }
      if (!ours) HideBubble(true, false);  // another window took the stylus: the user tapped away
      return 0;
    }
    case ui::WM_TIMER:
      if (wp == kDurationTimer) HideBubble(true, true);
      return 0;
    case ui::WM_DESTROY: {
      std::lock_guard lock(S().mutex);
      // Both go together: shown without a window would make a later hide act on a dead handle.
      if (S().bubble == w) S().bubble = nullptr, S().shown.reset();
      return 0;
    }
    default: return ui::DefWindowProc(w, m, wp, lp);
  }
}

bool RegisterOnce(const char16_t* name, ui::WNDPROC proc, UINT style) {
  ui::WNDCLASS wc;
  // Calls after the first find the class and report success without registering it again.
  if (ui::GetClassInfo(nullptr, name, &wc)) return true;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  return ui::RegisterClass(&wc) != 0;
}

HWND MakeBubble() {
  {
    std::lock_guard lock(S().mutex);
    // The hidden bubble is reused; a new one is made only when there is none or its window has
    // been destroyed.
    if (S().bubble != nullptr && ui::IsWindow(S().bubble)) return S().bubble;
  }
  if (!RegisterOnce(u"ShellNotificationBubble", BubbleProc, 0)) return nullptr;
  // Made tiny and not yet visible; ShowBubble gives it its size and place once the text is laid
  // out.
  HWND bubble = ui::CreateWindowEx(ui::WS_EX_TOPMOST | ui::WS_EX_NOACTIVATE, u"ShellNotificationBubble", u"",
                                   ui::WS_POPUP | ui::WS_BORDER, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  std::lock_guard lock(S().mutex);
  S().bubble = bubble;
  return bubble;
}

// The point the bubble belongs to: its icon in the task bar, else the top of the work area.
ui::POINT AnchorOf(const text::Guid& clsid, uint32_t id) {
  std::lock_guard lock(S().mutex);
  const std::vector<Slot> slots = SlotsLocked();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].tray && slots[i].clsid == clsid && slots[i].id == id && device::TaskBarHeight() > 0) {
      const ui::RECT r = SlotRect(static_cast<int>(i));
      // The middle of the slot. The bar sits at the screen's origin, so the slot's coordinates in
      // the bar are screen coordinates as well.
      return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
  }
  return {device::ScreenWidth() / 2, device::TaskBarHeight()};
}

void ShowBubble(const text::Guid& clsid, uint32_t id) {
  std::optional<Notification> n;
  {
    std::lock_guard lock(S().mutex);
    // Copied under the lock, since the sink is called before the record is used again.
    if (const Notification* found = FindLocked(clsid, id)) n = *found;
  }
  if (!n) return;
  // There is one bubble at a time: the one that is up is dismissed first, and its sink told, even
  // when it belongs to this same notification.
  if (const std::optional<Notification> other = ShownNotification(); other) HideBubble(true, false);
  NMSHN nm;
  nm.hdr.code = SHNN_SHOW;
  nm.pt = AnchorOf(clsid, id);
  SendToSink(*n, nm);  // the sink may update the text now
  {
    std::lock_guard lock(S().mutex);
    // Looked up afresh because the sink may have changed or removed the notification during the
    // send; if it is gone, nothing is shown.
    const Notification* found = FindLocked(clsid, id);
    if (found == nullptr) return;
    n = *found;
  }
  HWND bubble = MakeBubble();
  if (bubble == nullptr) return;
  {
    std::lock_guard lock(S().mutex);
    // Set only once a window exists, and before the capture is taken: BubbleWindow and the capture
    // handling go by it.
    S().shown = std::pair(clsid, id);
  }
  const int top = device::TaskBarHeight() + 2, width = device::ScreenWidth() - 2 * kMargin;
  // Long text is cut off at a margin above the screen's bottom: on a 320 pixel screen with a 26
  // pixel bar, top is 28 and the height is at most 288.
  const int height = std::min(LayOut(bubble, *n, width), device::ScreenHeight() - top - kMargin);
  ui::SetWindowPos(bubble, nullptr, kMargin, top, width, height, ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
  ui::InvalidateRect(bubble, nullptr, true);
  ui::SetCapture(bubble);
  // The window is reused, so a timer still running would close the new bubble on the old one's
  // time.
  ui::KillTimer(bubble, kDurationTimer);
  if (n->duration > 0 && n->duration < kEndlessDuration)
    ui::SetTimer(bubble, kDurationTimer, n->duration * 1000, nullptr);
}

void HideBubble(bool tellSink, bool timedOut) {
  // Taken before shown is emptied, because the sink, the id and lParam are still needed for the
  // message at the end.
  std::optional<Notification> n = ShownNotification();
  HWND bubble;
  {
    std::lock_guard lock(S().mutex);
    // With nothing shown there is nothing to undo, so a repeated call neither touches the window
    // nor tells the sink twice.
    if (!S().shown) return;
    S().shown.reset();
    S().releasing = true;
    bubble = S().bubble;
  }
  if (bubble != nullptr) {
    ui::KillTimer(bubble, kDurationTimer);
    // Released only when the bubble holds it, so a capture another window has just taken is left
    // alone.
    if (ui::GetCapture() == bubble) ui::ReleaseCapture();
    ui::ShowWindow(bubble, ui::SW_HIDE);
  }
  {
    std::lock_guard lock(S().mutex);
    S().releasing = false;
  }
  // The sink hears last, with the bubble hidden and the lock free, so it may add or remove
  // notifications from its handler.
  if (tellSink && n) {
    NMSHN nm;
    nm.hdr.code = SHNN_DISMISS;
    nm.fTimeout = timedOut ? 1 : 0;
    SendToSink(*n, nm);
  }
}

// Takes only the fields named in mask; a null text becomes an empty one. Class, id, flags, sink
// and lParam have no mask bit and stay as SHNotificationAdd set them.
void CopyIn(Notification& n, uint32_t mask, const SHNOTIFICATIONDATA& d) {
  if (mask & SHNUM_PRIORITY) n.priority = d.npPriority;
  if (mask & SHNUM_DURATION) n.duration = d.csDuration;
  if (mask & SHNUM_ICON) n.icon = d.hicon;
  if (mask & SHNUM_HTML) n.html = d.pszHTML != nullptr ? d.pszHTML : u"";
  if (mask & SHNUM_TITLE) n.title = d.pszTitle != nullptr ? d.pszTitle : u"";
  // cbStruct decides whether the cast is valid: a caller with the shorter record has no soft keys
  // to read, and the stored ones stay as they are.
  if ((mask & SHNUM_SOFTKEYS) && d.cbStruct >= sizeof(SHNOTIFICATIONDATA_SK)) {
    const auto& sk = static_cast<const SHNOTIFICATIONDATA_SK&>(d);
    for (int i = 0; i < NOTIF_NUM_SOFTKEYS; ++i) {
      n.keyTitles[i] = sk.rgskn[i].pszTitle != nullptr ? sk.rgskn[i].pszTitle : u"";
      n.keys[i] = sk.rgskn[i].skc;
    }
  }
}

// A larger cbStruct is accepted, which lets the soft-key form through. Id 0 is refused here as it
// is in SHNotificationRemove.
bool ValidRecord(const SHNOTIFICATIONDATA* data) {
  return data != nullptr && data->cbStruct >= sizeof(SHNOTIFICATIONDATA) && data->dwID != 0;
}

// Allocated with new[] and handed to the caller, to be freed with delete[] in
// SHNotificationFreeData. Empty text still gives an allocated string holding just the zero.
char16_t* CopyText(const std::u16string& s) {
  auto* out = new char16_t[s.size() + 1];
  std::copy(s.begin(), s.end(), out);
  out[s.size()] = 0;
  return out;
}

}  // namespace

// ---- Task bar and full screen ------------------------------------------------------------------------------

HWND TaskBarWindow() {
  {
    std::lock_guard lock(S().mutex);
    if (S().taskBar != nullptr && ui::IsWindow(S().taskBar)) return S().taskBar;
  }
  // Without a strip the class is not even registered. CS_DBLCLKS is what makes a quick second tap
  // arrive as WM_LBUTTONDBLCLK, which tray icons are told of.
  if (device::TaskBarHeight() <= 0 || !RegisterOnce(kTaskBarClass, TaskBarProc, ui::CS_DBLCLKS)) return nullptr;
  HWND bar =
      ui::CreateWindowEx(ui::WS_EX_TOPMOST | ui::WS_EX_NOACTIVATE, kTaskBarClass, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0,
                         0, device::ScreenWidth(), device::TaskBarHeight(), nullptr, nullptr, nullptr, nullptr);
  std::lock_guard lock(S().mutex);
  S().taskBar = bar;
  return bar;
}

bool SHFullScreen(HWND window, uint32_t flags) {
  if (!ui::IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (flags & (SHFS_HIDETASKBAR | SHFS_SHOWTASKBAR)) {
    // When both flags are given, hiding wins. SW_SHOWNA brings the bar back without activating it.
    if (HWND bar = TaskBarWindow()) ui::ShowWindow(bar, (flags & SHFS_HIDETASKBAR) ? ui::SW_HIDE : ui::SW_SHOWNA);
  }
  return true;
}

// ---- Tray icons --------------------------------------------------------------------------------------------

bool Shell_NotifyIcon(uint32_t message, const NOTIFYICONDATA* data) {
  if (data == nullptr || data->cbSize != sizeof(NOTIFYICONDATA) || message > NIM_DELETE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  {
    std::lock_guard lock(S().mutex);
    auto& tray = S().tray;
    auto it = std::find_if(tray.begin(), tray.end(),
                           [&](const TrayIcon& t) { return t.window == data->hWnd && t.id == data->uID; });
    // One test for both failures: an add that finds the icon (true == true), and a modify or
    // delete that does not (false == false).
    if ((message == NIM_ADD) == (it != tray.end())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    if (message == NIM_DELETE) {
      tray.erase(it);
    } else {
      // The insertion may move the vector, so the iterator is replaced by the one it returns.
      if (message == NIM_ADD) it = tray.insert(tray.end(), TrayIcon{data->hWnd, data->uID});
      // Bits add up over calls: an icon added with NIF_MESSAGE (1) and modified with NIF_ICON (2)
      // holds 3 and keeps its callback. NIF_TIP is masked out, as the tip is not stored.
      it->flags |= data->uFlags & (NIF_MESSAGE | NIF_ICON);
      if (data->uFlags & NIF_MESSAGE) it->callback = data->uCallbackMessage;
      if (data->uFlags & NIF_ICON) it->icon = data->hIcon;
    }
  }
  // Brings the bar up on first use. It runs after the locked block because it takes the mutex
  // itself.
  TaskBarWindow();
  RefreshTaskBar();
  return true;
}

// ---- Notifications -----------------------------------------------------------------------------------------

uint32_t SHNotificationAdd(const SHNOTIFICATIONDATA* data) {
  if (!ValidRecord(data)) return ERROR_INVALID_PARAMETER;
  Notification n;
  n.clsid = data->clsid;
  n.id = data->dwID;
  n.flags = data->grfFlags;
  n.sink = data->hwndSink;
  n.lParam = data->lParam;
  // All mask bits are set, so each field CopyIn knows is taken from the record.
  CopyIn(n, ~0u, *data);
  // The lookup has its own scope so that the lock is free again before SHNotificationRemove takes
  // it.
  const bool replacing = [&] {
    std::lock_guard lock(S().mutex);
    return FindLocked(n.clsid, n.id) != nullptr;
  }();
  if (replacing) SHNotificationRemove(&n.clsid, n.id);
  {
    std::lock_guard lock(S().mutex);
    // Stores a copy at the end of the list, so a replaced notification's icon moves to the last
    // slot, on the left.
    S().notifications.push_back(n);
  }
  TaskBarWindow();
  RefreshTaskBar();
  if (n.priority == SHNP_INFORM && !(n.flags & SHNF_STRAIGHTTOTRAY)) ShowBubble(n.clsid, n.id);
  return ERROR_SUCCESS;
}

uint32_t SHNotificationUpdate(uint32_t mask, const SHNOTIFICATIONDATA* data) {
  if (!ValidRecord(data)) return ERROR_INVALID_PARAMETER;
  bool shown = false;
  uint32_t duration = 0;
  {
    std::lock_guard lock(S().mutex);
    Notification* n = FindLocked(data->clsid, data->dwID);
    if (n == nullptr) return kErrorNotFound;
    CopyIn(*n, mask, *data);
    // Read under the same lock as the change, so it tells whether this notification's bubble was
    // up at that moment.
    shown = S().shown && S().shown->first == n->clsid && S().shown->second == n->id;
    duration = n->duration;
  }
  RefreshTaskBar();
  HWND bubble = BubbleWindow();
  if (shown && bubble != nullptr) {
    const std::optional<Notification> now = ShownNotification();
    ui::RECT r;
    ui::GetWindowRect(bubble, &r);
    if (now) {
      // Place and width stay; only the height follows the new text, with the same limit at the
      // screen's bottom as in ShowBubble.
      const int height = std::min(LayOut(bubble, *now, r.right - r.left), device::ScreenHeight() - r.top - kMargin);
      ui::SetWindowPos(bubble, nullptr, r.left, r.top, r.right - r.left, height, ui::SWP_NOACTIVATE | ui::SWP_NOZORDER);
    }
    ui::InvalidateRect(bubble, nullptr, true);
    // Only an update that names the duration restarts the clock; a change of text or icon leaves
    // the time already running.
    if (mask & SHNUM_DURATION) {
      ui::KillTimer(bubble, kDurationTimer);
      if (duration > 0 && duration < kEndlessDuration) ui::SetTimer(bubble, kDurationTimer, duration * 1000, nullptr);
    }
  }
  return ERROR_SUCCESS;
}

uint32_t SHNotificationRemove(const text::Guid* clsid, uint32_t id) {
  if (clsid == nullptr || id == 0) return ERROR_INVALID_PARAMETER;
  bool shown = false;
  {
    std::lock_guard lock(S().mutex);
    auto& list = S().notifications;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const Notification& n) { return n.clsid == *clsid && n.id == id; });
    if (it == list.end()) return kErrorNotFound;
    shown = S().shown && S().shown->first == *clsid && S().shown->second == id;
    list.erase(it);
  }
  if (shown) {
    // Hidden without a word to the sink: the record is gone.
    {
      std::lock_guard lock(S().mutex);
      // HideBubble returns at once when shown is empty, so it must name the notification here even
      // though its record is erased.
      S().shown = std::pair(*clsid, id);
    }
    HideBubble(false, false);
  }
  RefreshTaskBar();
  return ERROR_SUCCESS;
}

uint32_t SHNotificationGetData(const text::Guid* clsid, uint32_t id, SHNOTIFICATIONDATA* out) {
  // The caller sets cbStruct beforehand, as it says how much room out has. On any error out is
  // left untouched.
  if (clsid == nullptr || out == nullptr || out->cbStruct < sizeof(SHNOTIFICATIONDATA)) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(S().mutex);
  const Notification* n = FindLocked(*clsid, id);
  if (n == nullptr) return kErrorNotFound;
  out->dwID = n->id;
  out->npPriority = n->priority;
  out->csDuration = n->duration;
  out->hicon = n->icon;
  out->grfFlags = n->flags;
  out->clsid = n->clsid;
  out->hwndSink = n->sink;
  out->pszHTML = CopyText(n->html);
  out->pszTitle = CopyText(n->title);
  out->lParam = n->lParam;
  // Only a caller that declared the longer record has room for the soft keys.
  if (out->cbStruct >= sizeof(SHNOTIFICATIONDATA_SK)) {
    auto& sk = static_cast<SHNOTIFICATIONDATA_SK&>(*out);
    for (int i = 0; i < NOTIF_NUM_SOFTKEYS; ++i) {
      sk.rgskn[i].pszTitle = nullptr;  // the keys' titles stay with the shell
      sk.rgskn[i].skc = n->keys[i];
    }
  }
  return ERROR_SUCCESS;
}

void SHNotificationFreeData(SHNOTIFICATIONDATA* data) {
  if (data == nullptr) return;
  // Meant for records filled by SHNotificationGetData, whose strings came from new[]; pointers
  // from elsewhere must not be passed in.
  delete[] data->pszHTML;
  delete[] data->pszTitle;
  // Cleared so that a second call on the same record deletes null pointers, which does nothing.
  data->pszHTML = data->pszTitle = nullptr;
}

HWND BubbleWindow() {
  std::lock_guard lock(S().mutex);
  // A hidden bubble keeps its window but answers null here. The call takes the lock, so it must
  // not be made while holding it.
  return S().shown ? S().bubble : nullptr;
}

}  // namespace plat::shell
