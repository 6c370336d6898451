#include "controls/uber_popup_menu.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "foundation/shell.h"
#include "platform/base/errors.h"
#include "platform/controls/menus.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/ipc/named_event.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace menus = plat::controls;

using gdi::COLORREF;
using gdi::HDC;
using ui::HWND;
using ui::LPARAM;
using ui::LRESULT;
using ui::POINT;
using ui::RECT;
using ui::UINT;
using ui::WPARAM;

namespace {

constexpr uint32_t kMagic = 0x00BE4606;
// The state is a pointer, so its slot is pointer-sized; the magic word follows it.
constexpr int kStateSlot = 0;
constexpr int kMagicSlot = 8;
constexpr int kWindowExtra = 16;
constexpr uintptr_t kSlideTimer = 23;

// The screen span of the vertical menu whose item opens the next submenu: that submenu goes beside it, not
// over it. Submenus nest on one thread, so the next call on this thread takes it and clears it.
struct ParentSpan {
  bool set = false;
  int left = 0, right = 0;
};
thread_local ParentSpan t_parentSpan;
constexpr uint32_t kSlideTickMs = 20;
constexpr uint32_t kSlideMs = 100;
constexpr uint32_t kMnemonicPauseMs = 50;
constexpr int kMaxItems = 64;
constexpr int kMaxText = 64;
constexpr UINT kReadTextChars = 61;
constexpr UINT VK_ACTION = 0x86;
constexpr WPARAM kCloseCommand = 0x10000001;
constexpr uint32_t kTrackFlags = menus::TPM_CENTERALIGN | menus::TPM_RIGHTALIGN | menus::TPM_VCENTERALIGN |
                                 menus::TPM_BOTTOMALIGN | menus::TPM_RETURNCMD | UPMF_KEYBOARD;

struct Item {
  int textWidth = 0;
  int textHeight = 0;
  UINT type = 0;
  UINT state = 0;
  UINT command = 0;
  char16_t text[kMaxText] = {};
  menus::HMENU submenu = nullptr;
  char16_t mnemonic = 0;
  RECT rect;
};

struct UberPopupMenuState {
  HWND window = nullptr;
  HWND owner = nullptr;
  HWND indicator = nullptr;
  gdi::HFONT font = nullptr;
  RECT clientRect;
  gdi::HBITMAP backBitmap = nullptr;
  RECT menuRect;
  menus::HMENU menu = nullptr;
  uint32_t flags = 0;
  POINT lastPoint;
  bool openedByKey = false;
  bool keyMode = false;
  UINT lastKey = 0;
  bool moved = false;
  bool penDown = false;
  bool closing = false;
  bool downAtOpen = false;
  int chosenIndex = -1;
  uint32_t chosenCommand = 0;
  int hot = -1;
  int pressed = -1;
  int openX = 0;
  int openY = 0;
  int itemCount = 0;
  std::array<Item, kMaxItems> items;
  int textHeight = 0;
  int itemHeight = 0;
  UberPopupMenuParams* params = nullptr;
  bool animating = false;
  uint32_t animStart = 0;
  uint32_t animEnd = 0;
  RECT animRect;
  RECT animFrom;
  gdi::GradientFillProc gradientFill = nullptr;
  gdi::AlphaBlendProc alphaBlend = nullptr;
  int indicatorImage = -2;
  int indicatorWidth = 0;
  int indicatorHeight = 0;
};
using State = UberPopupMenuState;

UberPopupMenuShownHook g_shownHook = nullptr;
void* g_shownContext = nullptr;

int Border(bool vertical) { return ui::GetSystemMetrics(vertical ? ui::SM_CYBORDER : ui::SM_CXBORDER); }

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

void Offset(RECT* r, int dx, int dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

void Inflate(RECT* r, int dx, int dy) {
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

State* StateOf(HWND window) {
  if (static_cast<uint32_t>(ui::GetWindowLong(window, kMagicSlot)) != kMagic) return nullptr;
  return reinterpret_cast<State*>(ui::GetWindowLongPtr(window, kStateSlot));
}

HWND Root(HWND window) {
  while (HWND up = ui::GetParent(window)) window = up;
  return window;
}

bool IsSeparator(const Item& item) { return (item.type & menus::MFT_SEPARATOR) != 0; }
bool IsDisabled(const Item& item) { return (item.state & 1) != 0; }
bool IsSelectable(const Item& item) { return !IsSeparator(item) && !IsDisabled(item); }

// An item's rectangle in the window's client coordinates.
RECT ItemRect(const State& s, int index) {
  RECT r = s.items[static_cast<size_t>(index)].rect;
  Offset(&r, s.menuRect.left, s.menuRect.top);
  return r;
}

void Invalidate(const State& s, const RECT& r) { ui::InvalidateRect(s.window, &r, false); }

gdi::TRIVERTEX Vertex(int x, int y, COLORREF c, uint16_t alpha = 0) {
  gdi::TRIVERTEX v;
  v.x = x;
  v.y = y;
  v.Red = static_cast<uint16_t>(gdi::GetRValue(c) << 8);
  v.Green = static_cast<uint16_t>(gdi::GetGValue(c) << 8);
  v.Blue = static_cast<uint16_t>(gdi::GetBValue(c) << 8);
  v.Alpha = alpha;
  return v;
}

void Gradient(const State& s, HDC dc, const RECT& r, COLORREF from, COLORREF to, uint32_t mode) {
  const gdi::TRIVERTEX v[2] = {Vertex(r.left, r.top, from), Vertex(r.right, r.bottom, to)};
  const gdi::GRADIENT_RECT mesh{0, 1};
  s.gradientFill(dc, v, 2, &mesh, 1, mode);
}

void AlphaGradient(const State& s, HDC dc, const RECT& r, COLORREF colour, uint16_t fromAlpha, uint16_t toAlpha) {
  if (!s.alphaBlend) return;
  const gdi::TRIVERTEX v[2] = {Vertex(r.left, r.top, colour, fromAlpha), Vertex(r.right, r.bottom, colour, toAlpha)};
  const gdi::GRADIENT_RECT mesh{0, 1};
  AlphaGradientFill(s.gradientFill, s.alphaBlend, dc, v, 2, &mesh, 1, gdi::GRADIENT_FILL_RECT_V);
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
  gdi::FillRect(dc, &r, brush);
  gdi::DeleteObject(brush);
}

COLORREF Average(COLORREF a, COLORREF b, int weightA, int weightB) {
  const int total = weightA + weightB;
  return gdi::RGB(static_cast<uint8_t>((gdi::GetRValue(a) * weightA + gdi::GetRValue(b) * weightB) / total),
                  static_cast<uint8_t>((gdi::GetGValue(a) * weightA + gdi::GetGValue(b) * weightB) / total),
                  static_cast<uint8_t>((gdi::GetBValue(a) * weightA + gdi::GetBValue(b) * weightB) / total));
}

bool IsLetter(char16_t c) { return plat::text::ToUpper(c) != c || plat::text::ToLower(c) != c; }

// ---- Layout ----------------------------------------------------------------------------------------

bool ReadItem(menus::HMENU menu, int position, Item* item, bool withText) {
  menus::MENUITEMINFO info;
  info.fMask = menus::MIIM_STATE | menus::MIIM_ID | menus::MIIM_TYPE | menus::MIIM_SUBMENU;
  char16_t text[kReadTextChars + 1] = {};
  if (withText) {
    info.dwTypeData = text;
    info.cch = kReadTextChars + 1;
  }
  if (!menus::GetMenuItemInfo(menu, static_cast<UINT>(position), true, &info)) return false;
  item->type = info.fType;
  item->state = info.fState;
  item->command = info.wID;
  item->submenu = info.hSubMenu;
  if (withText && !(info.fType & menus::MFT_SEPARATOR)) std::copy_n(text, kReadTextChars + 1, item->text);
  return true;
}

uint32_t ShellDword(const char16_t* name) {
  namespace reg = plat::registry;
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell", &key) != reg::ERROR_SUCCESS) return 0;
  reg::DWORD value = 0;
  reg::DWORD size = sizeof value;
  if (reg::RegQueryValueEx(key, name, nullptr, &value, &size) != reg::ERROR_SUCCESS) value = 0;
  reg::RegCloseKey(key);
  return value;
}

bool IsSmartphonePlatform() {
  char16_t type[64] = {};
  return ui::SystemParametersInfo(ui::SPI_GETPLATFORMTYPE, sizeof type, type, 0) && std::u16string(type) == u"SmartPhone";
}

// The digit or letter that chooses each item, marked in its text.
void AssignMnemonics(State& s, bool mnemonicMode, bool numberMode) {
  int numbered = 0;
  for (int i = 0; i < s.itemCount; ++i) {
    Item& item = s.items[static_cast<size_t>(i)];
    if (IsSeparator(item) || item.text[0] == 0) continue;
    std::u16string text = item.text;
    if (numberMode && !mnemonicMode && numbered < 10) {
      item.mnemonic = static_cast<char16_t>(numbered < 9 ? u'1' + numbered : u'0');
      ++numbered;
      text = std::u16string(1, item.mnemonic) + u" " + text;
    } else if (mnemonicMode) {
      for (size_t k = 0; k < text.size(); ++k) {
        if (!IsLetter(text[k])) continue;
        const char16_t upper = plat::text::ToUpper(text[k]);
        bool taken = false;
        for (int j = 0; j < i && !taken; ++j) taken = s.items[static_cast<size_t>(j)].mnemonic == upper;
        if (taken) continue;
        item.mnemonic = upper;
        text.insert(k, 1, u'&');
        break;
      }
    }
    text.resize(std::min<size_t>(text.size(), kMaxText - 1));
    std::fill(std::begin(item.text), std::end(item.text), u'\0');
    std::copy(text.begin(), text.end(), item.text);
  }
}

void JustifyRows(State& s, int width) {
  int first = 0;
  while (first < s.itemCount) {
    int last = first;
    while (last + 1 < s.itemCount && s.items[static_cast<size_t>(last + 1)].rect.top == s.items[static_cast<size_t>(first)].rect.top)
      ++last;
    Item& end = s.items[static_cast<size_t>(last)];
    if (IsSeparator(end) && last > first) end.rect.right = end.rect.left;
    int shares = 0;
    for (int i = first; i <= last; ++i)
      if (i == first || !IsSeparator(s.items[static_cast<size_t>(i)])) ++shares;
    const int space = std::max(0, width - end.rect.right);
    const int share = shares > 0 ? space / shares : 0;
    int shift = 0;
    for (int i = first; i <= last; ++i) {
      Item& item = s.items[static_cast<size_t>(i)];
      const bool takes = i == first || !IsSeparator(item);
      item.rect.left += shift;
      item.rect.right += shift;
      if (takes && !IsSeparator(item)) item.rect.right += share;
      if (takes) shift += share;
    }
    if (!IsSeparator(end) || last == first) end.rect.right = width;
    first = last + 1;
  }
}

void Layout(State& s) {
  const UberPopupMenuParams& p = *s.params;
  s.font = CreatePopupMenuFont((p.flags & UPM_PLAINFONT) ? kPopupFontSmartphone : kPopupFontFindOut);
  if (!s.font) {
    gdi::LOGFONT fallback;
    fallback.lfHeight = -(plat::device::Dpi() * 12 / 72);
    std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), fallback.lfFaceName);
    s.font = gdi::CreateFontIndirect(&fallback);
  }
  HDC dc = gdi::CreateScreenDC();
  gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, s.font);
  gdi::TEXTMETRIC metrics;
  gdi::GetTextMetrics(dc, &metrics);
  s.textHeight = metrics.tmHeight;
  s.itemHeight = p.marginTop + p.marginBottom + s.textHeight;
  const bool horizontal = p.horizontal != 0;
  int limit = ui::GetSystemMetrics(ui::SM_CXSCREEN) - 2 * Border(false);
  if (horizontal) limit = std::min(p.maxWidth, limit);

  // Positions that can be read; a disabled item may be dropped, and a separator right after a dropped one.
  std::array<bool, kMaxItems> droppable{};
  int read = 0;
  for (int i = 0; i < kMaxItems; ++i) {
    Item probe;
    if (!ReadItem(s.menu, i, &probe, false)) break;
    droppable[static_cast<size_t>(i)] =
        IsDisabled(probe) || (IsSeparator(probe) && i > 0 && droppable[static_cast<size_t>(i - 1)]);
    read = i + 1;
  }
  const bool hide = (p.flags & UPM_HIDEDISABLED) != 0;
  s.itemCount = 0;
  for (int i = 0; i < read; ++i) {
    if (hide && droppable[static_cast<size_t>(i)]) continue;
    Item& item = s.items[static_cast<size_t>(s.itemCount)];
    if (ReadItem(s.menu, i, &item, true)) ++s.itemCount;
  }

  const uint32_t hasKeyboard = ShellDword(u"HasKeyboard");
  const bool mnemonicMode = (p.flags & UPM_MNEMONICS) || hasKeyboard != 0;
  const bool numberMode = (p.flags & UPM_NUMBERS) || (hasKeyboard == 0 && !horizontal && IsSmartphonePlatform());
  AssignMnemonics(s, mnemonicMode, numberMode);

  auto measure = [&] {
    int widest = 0;
    for (int i = 0; i < s.itemCount; ++i) {
      Item& item = s.items[static_cast<size_t>(i)];
      if (IsSeparator(item) || item.text[0] == 0) continue;
      RECT r{0, 0, 0, 0};
      gdi::DrawText(dc, item.text, -1, &r, gdi::DT_CALCRECT | gdi::DT_SINGLELINE);
      item.textWidth = Width(r);
      item.textHeight = Height(r);
      widest = std::max(widest, item.textWidth);
    }
    return widest;
  };
  // A text wider than the screen would be cut mid-letter: the font gives up to a quarter of its height so
  // that the widest item shows whole; what still does not fit ends with "..." when drawn.
  const int widest = measure();
  gdi::LOGFONT shrunk;
  if (!horizontal && p.marginLeft + p.marginRight + widest > limit &&
      gdi::GetObject(s.font, sizeof shrunk, &shrunk) == static_cast<int>(sizeof shrunk) && shrunk.lfHeight != 0) {
    const int sign = shrunk.lfHeight < 0 ? -1 : 1;
    const int height = std::abs(shrunk.lfHeight);
    for (int h = height - 1; h >= height - height / 4 && h > 0; --h) {
      shrunk.lfHeight = sign * h;
      gdi::HFONT smaller = gdi::CreateFontIndirect(&shrunk);
      if (!smaller) break;
      gdi::SelectObject(dc, smaller);
      gdi::DeleteObject(s.font);
      s.font = smaller;
      gdi::GetTextMetrics(dc, &metrics);
      s.textHeight = metrics.tmHeight;
      s.itemHeight = p.marginTop + p.marginBottom + s.textHeight;
      if (p.marginLeft + p.marginRight + measure() <= limit) break;
    }
  }
  gdi::SelectObject(dc, oldFont);
  gdi::DeleteDC(dc);

  int width = 0;
  if (!horizontal) {
    int y = 0;
    int widest = 0;
    for (int i = 0; i < s.itemCount; ++i) {
      Item& item = s.items[static_cast<size_t>(i)];
      const int h = IsSeparator(item) ? 5 * Border(true) : s.itemHeight;
      item.rect = {0, y, 0, y + h};
      y += h;
      widest = std::max(widest, item.textWidth);
    }
    width = std::min(p.marginLeft + p.marginRight + widest, limit);
    for (int i = 0; i < s.itemCount; ++i) s.items[static_cast<size_t>(i)].rect.right = width;
  } else {
    int x = 0;
    int y = 0;
    int widest = 0;
    for (int i = 0; i < s.itemCount; ++i) {
      Item& item = s.items[static_cast<size_t>(i)];
      const int w = IsSeparator(item) ? 5 * Border(false) : p.marginLeft + item.textWidth + p.marginRight;
      if (x > 0 && x + w >= limit) {
        x = 0;
        y += s.itemHeight;
      }
      item.rect = {x, y, x + w, y + s.itemHeight};
      x += w;
      widest = std::max(widest, x);
    }
    width = std::min(widest, limit);
    JustifyRows(s, width);
  }
  s.menuRect.right = s.menuRect.left + width;
  s.menuRect.bottom = (s.itemCount > 0 ? s.items[static_cast<size_t>(s.itemCount - 1)].rect.bottom : 0) + s.menuRect.top;
}

// ---- Highlight, slide and indicator ------------------------------------------------------------------

void UpdateIndicator(State& s) {
  if (!s.indicator) return;
  int image = -2;
  if (s.hot >= 0) {
    const int pairs = std::clamp(s.params->pairCount, 0, kUberPopupMenuMaxPairs);
    for (int i = 0; i < pairs; ++i) {
      if (s.params->pairs[i].command == s.items[static_cast<size_t>(s.hot)].command) {
        image = s.params->pairs[i].image;
        break;
      }
    }
  }
  s.indicatorImage = image;
  if (image == -2) {
    ui::ShowWindow(s.indicator, ui::SW_HIDE);
    return;
  }
  ui::SetWindowPos(s.indicator, ui::HWND_TOPMOST, 0, 0, 0, 0,
                   ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
  ui::InvalidateRect(s.indicator, nullptr, true);
}

void SetHot(State& s, int h) {
  if (h == s.hot) return;
  const int old = s.hot;
  s.hot = h;
  if ((old < 0 || h < 0) && s.animating) {
    Invalidate(s, s.animRect);
    s.animating = false;
  } else if (old >= 0 && !s.animating) {
    Invalidate(s, ItemRect(s, old));
  }
  if (h >= 0) {
    if ((s.params->flags & UPM_ANIMATE) && old >= 0) {
      const uint32_t now = plat::time::GetTickCount();
      if (!s.animating) s.animRect = ItemRect(s, old);
      s.animFrom = s.animRect;
      s.animStart = now;
      s.animEnd = now + kSlideMs;
      s.animating = true;
    } else {
      Invalidate(s, ItemRect(s, h));
    }
  }
  if (s.animating)
    ui::SetTimer(s.window, kSlideTimer, kSlideTickMs, nullptr);
  else
    ui::KillTimer(s.window, kSlideTimer);
  UpdateIndicator(s);
}

void SlideStep(State& s) {
  Invalidate(s, s.animRect);
  const uint32_t now = plat::time::GetTickCount();
  const int64_t span = std::max<int64_t>(1, static_cast<int64_t>(s.animEnd - s.animStart));
  const int64_t t = static_cast<int64_t>(now - s.animStart) * 1000 / span;
  if (s.hot < 0) {
    s.animating = false;
  } else if (t >= 1000) {
    s.animRect = ItemRect(s, s.hot);
    s.animating = false;
  } else {
    const RECT to = ItemRect(s, s.hot);
    auto mix = [t](int from, int target) { return static_cast<int>((from * (1000 - t) + target * t) / 1000); };
    s.animRect = {mix(s.animFrom.left, to.left), mix(s.animFrom.top, to.top), mix(s.animFrom.right, to.right),
                  mix(s.animFrom.bottom, to.bottom)};
  }
  Invalidate(s, s.animRect);
  if (!s.animating) ui::KillTimer(s.window, kSlideTimer);
}

void HitTest(State& s, POINT client) {
  const POINT p{client.x - s.menuRect.left, client.y - s.menuRect.top};
  int found = -1;
  for (int i = 0; i < s.itemCount; ++i)
    if (Inside(s.items[static_cast<size_t>(i)].rect, p)) found = i;
  if (found < 0) {
    SetHot(s, -1);
    return;
  }
  s.pressed = found;
  if (!IsSeparator(s.items[static_cast<size_t>(found)])) SetHot(s, found);
}

void MoveHot(State& s, int step, bool wrapClears) {
  if (s.itemCount == 0) return;
  int i = s.hot < 0 ? (step > 0 ? 0 : s.itemCount - 1) : (s.hot + step + s.itemCount) % s.itemCount;
  for (int n = 0; n < s.itemCount; ++n, i = (i + step + s.itemCount) % s.itemCount) {
    if (s.hot >= 0 && i == s.hot) return;
    if (!IsSelectable(s.items[static_cast<size_t>(i)])) continue;
    const bool wrapped = s.hot >= 0 && ((step > 0 && i < s.hot) || (step < 0 && i > s.hot));
    if (wrapClears && wrapped) {
      SetHot(s, -1);
      return;
    }
    s.pressed = i;
    SetHot(s, i);
    return;
  }
}

void Choose(State& s) {
  if (s.hot < 0) return;
  const Item& item = s.items[static_cast<size_t>(s.hot)];
  // A greyed item or a separator may be highlighted by the pen, but never chosen.
  if (!IsSelectable(item)) return;
  s.chosenIndex = s.hot;
  s.chosenCommand = item.command;
  if (s.animating) {
    s.animRect = ItemRect(s, s.hot);
    s.animating = false;
    ui::KillTimer(s.window, kSlideTimer);
    ui::InvalidateRect(s.window, nullptr, false);
  }
  ui::UpdateWindow(s.window);
  if (s.indicator) ui::UpdateWindow(s.indicator);
  if (!item.submenu) {
    s.closing = true;
    return;
  }
  POINT at = s.lastPoint;
  if (!s.params->horizontal) {
    // Beside the parent, level with the chosen item; the border is shared.
    const RECT chosen = ItemRect(s, s.hot);
    const int border = Border(false);
    POINT left{s.menuRect.left - border, 0};
    at = {s.menuRect.right + border, chosen.top};
    ui::ClientToScreen(s.window, &left);
    ui::ClientToScreen(s.window, &at);
    t_parentSpan = {true, left.x, at.x};
  } else {
    ui::ClientToScreen(s.window, &at);
  }
  const uint32_t flags = (s.flags & menus::TPM_RETURNCMD) | (s.lastKey == ui::VK_RETURN ? UPMF_KEYBOARD : 0);
  const uintptr_t result = TrackUberPopupMenu(item.submenu, flags, at.x, at.y, s.window, s.params);
  if (s.flags & menus::TPM_RETURNCMD) {
    if (result != 0) {
      s.chosenCommand = static_cast<uint32_t>(result);
      s.closing = true;
    } else {
      s.chosenIndex = -1;
      s.chosenCommand = 0;
    }
  }
}

// ---- Input --------------------------------------------------------------------------------------------

void OnPen(State& s, UINT message, POINT p) {
  const bool inside = Inside(s.menuRect, p);
  switch (message) {
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
      if (inside) {
        s.penDown = true;
        ui::SetCapture(s.window);
        HitTest(s, p);
      } else {
        SetHot(s, -1);
        s.closing = true;
      }
      break;
    case ui::WM_MOUSEMOVE:
      if (s.penDown) {
        if (inside) {
          s.moved = true;
          HitTest(s, p);
        } else if (Inside(s.menuRect, s.lastPoint)) {
          SetHot(s, -1);
        }
      }
      break;
    case ui::WM_LBUTTONUP: {
      const bool penDown = s.penDown, downAtOpen = s.downAtOpen;
      s.downAtOpen = false;
      s.penDown = false;
      // Let go before a chosen submenu runs its own loop: the pen's next taps are for it.
      if (ui::GetCapture() == s.window) ui::ReleaseCapture();
      if (inside && penDown) {
        if (s.hot >= 0 && s.hot == s.pressed) {
          s.lastKey = 0;
          Choose(s);
        }
      } else if (!inside && !downAtOpen && penDown) {
        s.closing = true;
      }
      break;
    }
    default: break;
  }
  s.lastPoint = p;
}

void OnKeyDown(State& s, UINT vk) {
  const bool horizontal = s.params->horizontal != 0;
  if (horizontal && vk == ui::VK_LEFT) vk = ui::VK_UP;
  if (horizontal && vk == ui::VK_RIGHT) vk = ui::VK_DOWN;
  switch (vk) {
    case ui::VK_MENU:
    case ui::VK_ESCAPE: s.closing = true; break;
    case ui::VK_HOME:
      SetHot(s, -1);
      MoveHot(s, 1, false);
      break;
    case ui::VK_END:
      SetHot(s, -1);
      MoveHot(s, -1, false);
      break;
    case ui::VK_UP: MoveHot(s, -1, s.keyMode); break;
    case ui::VK_DOWN: MoveHot(s, 1, s.keyMode); break;
    default: break;
  }
}

void OnChar(State& s, char16_t ch) {
  if (ch == u'\r') {
    if (s.openedByKey) {
      s.openedByKey = false;
      s.keyMode = true;
      return;
    }
    s.lastKey = ui::VK_RETURN;
    s.pressed = s.hot;
    Choose(s);
    return;
  }
  if (ch == u' ') {
    s.lastKey = ui::VK_SPACE;
    s.pressed = s.hot;
    Choose(s);
    return;
  }
  const char16_t upper = plat::text::ToUpper(ch);
  for (int i = 0; i < s.itemCount; ++i) {
    const Item& item = s.items[static_cast<size_t>(i)];
    if (item.mnemonic != upper || IsDisabled(item) || item.mnemonic == 0) continue;
    SetHot(s, i);
    ui::UpdateWindow(s.window);
    plat::sync::Sleep(kMnemonicPauseMs);
    s.pressed = i;
    s.lastKey = 0;
    Choose(s);
    return;
  }
}

// ---- Painting -----------------------------------------------------------------------------------------

void DrawBackground(const State& s, HDC dc) {
  const UberPopupMenuParams& p = *s.params;
  Fill(dc, s.menuRect, p.backColour);
  if ((p.flags & UPM_GRADIENT) && s.gradientFill && Width(s.menuRect) > ui::GetSystemMetrics(ui::SM_CXICON)) {
    const COLORREF mix = Average(p.backColour, p.frameColour, 3, 1);
    const int band = ui::GetSystemMetrics(ui::SM_CXSMICON);
    const RECT& m = s.menuRect;
    Gradient(s, dc, {m.left, m.top, m.left + band, m.bottom}, mix, p.backColour, gdi::GRADIENT_FILL_RECT_H);
    Gradient(s, dc, {m.right - band, m.top, m.right, m.bottom}, p.backColour, mix, gdi::GRADIENT_FILL_RECT_H);
  }
}

void DrawFrame(const State& s, HDC dc, const RECT& r, bool bottom) {
  const int bx = Border(false);
  const int by = Border(true);
  const COLORREF c = s.params->frameColour;
  Fill(dc, {r.left - bx, r.top - by, r.left, r.bottom + (bottom ? by : 0)}, c);
  Fill(dc, {r.right, r.top - by, r.right + bx, r.bottom + (bottom ? by : 0)}, c);
  Fill(dc, {r.left, r.top - by, r.right, r.top}, c);
  if (bottom) Fill(dc, {r.left, r.bottom, r.right, r.bottom + by}, c);
}

void DrawHighlight(const State& s, HDC dc, RECT r) {
  const UberPopupMenuParams& p = *s.params;
  if (!(p.flags & UPM_GRADIENT) || !s.gradientFill) {
    Fill(dc, r, p.highlightBackColour);
    return;
  }
  const uint32_t hsv = RgbToHsv(p.highlightBackColour);
  const uint32_t hue = hsv & 0xFFFF0000u;
  const uint32_t saturation = ((hsv >> 8) & 0xFF) >= 11 ? 230u << 8 : 0u;
  const COLORREF dark = HsvToRgb(hue | saturation | 76);
  const COLORREF light = HsvToRgb(hue | saturation | 178);
  const COLORREF mid = Average(dark, p.highlightTextColour, 1, 1);
  Gradient(s, dc, r, mid, light, gdi::GRADIENT_FILL_RECT_V);
  Inflate(&r, -Border(false), -Border(true));
  if (Width(r) <= 0 || Height(r) <= 0) return;
  const int centre = r.left + Width(r) / 2;
  Gradient(s, dc, {r.left, r.top, centre, r.bottom}, dark, light, gdi::GRADIENT_FILL_RECT_H);
  Gradient(s, dc, {centre, r.top, r.right, r.bottom}, light, dark, gdi::GRADIENT_FILL_RECT_H);
  AlphaGradient(s, dc, r, dark, 0, 0xFFFF);
  AlphaGradient(s, dc, {r.left, r.top, r.right, r.top + Height(r) / 2}, p.highlightTextColour, 0x8080, 0xD8D8);
}

// The tick of a checked check box, without its frame, in `colour`.
void DrawCheckMark(HDC dc, const RECT& r, COLORREF colour) {
  const int side = std::min(Width(r), Height(r));
  if (side <= 2) return;
  HDC mono = gdi::CreateCompatibleDC(dc);
  gdi::HBITMAP bits = gdi::CreateBitmap(side, side, 1, 1, nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(mono, bits);
  RECT box{0, 0, side, side};
  gdi::PatBlt(mono, 0, 0, side, side, gdi::WHITENESS);
  gdi::DrawFrameControl(mono, &box, gdi::DFC_BUTTON, gdi::DFCS_BUTTONCHECK | gdi::DFCS_CHECKED);
  gdi::PatBlt(mono, 0, 0, side, side, gdi::DSTINVERT);
  auto set = [&](int x, int y) { return gdi::GetPixel(mono, x, y) != gdi::RGB(0, 0, 0); };
  // The frame's thickness: the first run of set pixels from each edge, ended by a clear one.
  auto thickness = [&](bool column) {
    const int mid = side / 2;
    int k = 0;
    while (k < side && !(column ? set(mid, k) : set(k, mid))) ++k;
    const int start = k;
    while (k < side && (column ? set(mid, k) : set(k, mid))) ++k;
    return k < side && k > start ? k : -1;
  };
  int tx = thickness(false);
  int ty = thickness(true);
  if (tx < 0 || ty < 0) {
    tx = 2 * Border(false);
    ty = 2 * Border(true);
  }
  const int x0 = r.left + (Width(r) - side) / 2;
  const int y0 = r.top + (Height(r) - side) / 2;
  for (int y = ty; y < side - ty; ++y)
    for (int x = tx; x < side - tx; ++x)
      if (set(x, y)) gdi::SetPixel(dc, x0 + x, y0 + y, colour);
  gdi::SelectObject(mono, old);
  gdi::DeleteObject(bits);
  gdi::DeleteDC(mono);
}

void DrawItem(const State& s, HDC dc, int index, bool highlighted) {
  const UberPopupMenuParams& p = *s.params;
  const Item& item = s.items[static_cast<size_t>(index)];
  const RECT r = ItemRect(s, index);
  const int bx = Border(false);
  const int by = Border(true);
  if (IsSeparator(item)) {
    const bool horizontal = p.horizontal != 0;
    if ((p.flags & UPM_GRADIENT) && s.gradientFill) {
      RECT g = r;
      Inflate(&g, -2 * bx, -2 * by);
      if (Width(g) <= 0 || Height(g) <= 0) return;
      const uint32_t mode = horizontal ? gdi::GRADIENT_FILL_RECT_V : gdi::GRADIENT_FILL_RECT_H;
      RECT first = g;
      RECT second = g;
      if (horizontal) {
        first.bottom = second.top = g.top + Height(g) / 2;
      } else {
        first.right = second.left = g.left + Width(g) / 2;
      }
      Gradient(s, dc, first, p.backColour, p.frameColour, mode);
      Gradient(s, dc, second, p.frameColour, p.backColour, mode);
    } else if (horizontal) {
      const int x = r.left + Width(r) / 2;
      Fill(dc, {x, r.top, x + bx, r.bottom}, p.separatorColour);
    } else {
      const int y = r.top + Height(r) / 2;
      Fill(dc, {r.left, y, r.right, y + by}, p.separatorColour);
    }
    return;
  }
  if (item.type != menus::MFT_STRING) return;
  COLORREF colour = highlighted ? p.highlightTextColour : p.textColour;
  if (IsDisabled(item)) colour = p.greyColour;
  RECT text{r.left + p.marginLeft, r.top + p.marginTop, r.right - p.marginRight, r.bottom - p.marginBottom};
  if (item.state & menus::MFS_CHECKED) DrawCheckMark(dc, {text.left - p.marginLeft, r.top, text.left, r.bottom}, colour);
  gdi::SetTextColor(dc, colour);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::DrawText(dc, item.text, -1, &text,
                gdi::DT_SINGLELINE | gdi::DT_VCENTER | (p.horizontal ? gdi::DT_CENTER : gdi::DT_LEFT | gdi::DT_END_ELLIPSIS));
  if (item.submenu) {
    int h = ui::GetSystemMetrics(ui::SM_CYHSCROLL) - 2 * by;
    if (h % 2 == 0) --h;
    if (h < 1) return;
    const int w = (h + 1) / 2;
    const int cy = text.top + Height(text) / 2;
    const POINT points[3] = {{text.right - w, cy - h / 2}, {text.right - 1, cy}, {text.right - w, cy + h / 2}};
    gdi::SolidPolygon(dc, points, 3, colour);
  }
}

bool Meets(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void PaintMenu(const State& s, HDC dc, const RECT& paint) {
  DrawBackground(s, dc);
  DrawFrame(s, dc, s.menuRect, true);
  if (s.hot >= 0) DrawHighlight(s, dc, s.animating ? s.animRect : ItemRect(s, s.hot));
  gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, s.font);
  for (int i = 0; i < s.itemCount; ++i) {
    const RECT r = ItemRect(s, i);
    if (!Meets(r, paint)) continue;
    if (s.animating) {
      const int saved = gdi::SaveDC(dc);
      gdi::ExcludeClipRect(dc, s.animRect.left, s.animRect.top, s.animRect.right, s.animRect.bottom);
      DrawItem(s, dc, i, false);
      gdi::RestoreDC(dc, saved);
      if (Meets(r, s.animRect)) {
        const int again = gdi::SaveDC(dc);
        gdi::IntersectClipRect(dc, s.animRect.left, s.animRect.top, s.animRect.right, s.animRect.bottom);
        DrawItem(s, dc, i, true);
        gdi::RestoreDC(dc, again);
      }
    } else {
      DrawItem(s, dc, i, i == s.hot);
    }
  }
  gdi::SelectObject(dc, oldFont);
}

void OnPaint(State& s) {
  ui::PAINTSTRUCT ps;
  HDC dc = ui::BeginPaint(s.window, &ps);
  if (s.backBitmap) {
    HDC memory = gdi::CreateCompatibleDC(dc);
    gdi::HGDIOBJ old = gdi::SelectObject(memory, s.backBitmap);
    PaintMenu(s, memory, ps.rcPaint);
    gdi::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, Width(ps.rcPaint), Height(ps.rcPaint), memory, ps.rcPaint.left,
                ps.rcPaint.top, gdi::SRCCOPY);
    gdi::SelectObject(memory, old);
    gdi::DeleteDC(memory);
  } else {
    PaintMenu(s, dc, ps.rcPaint);
  }
  ui::EndPaint(s.window, &ps);
}

void NewBackBitmap(State& s) {
  if (s.backBitmap) gdi::DeleteObject(s.backBitmap);
  HDC screen = gdi::CreateScreenDC();
  s.backBitmap = gdi::CreateCompatibleBitmap(screen, std::max(1, Width(s.clientRect)), std::max(1, Height(s.clientRect)));
  gdi::DeleteDC(screen);
}

// Both windows carry the menu's state from their creation on; other windows of the classes are left
// to the default procedure.
State* TakeState(HWND window, UINT message, LPARAM lParam) {
  if (message == ui::WM_NCCREATE) {
    const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lParam);
    ui::SetWindowLongPtr(window, kStateSlot, reinterpret_cast<ui::LONG_PTR>(create->lpCreateParams));
    ui::SetWindowLong(window, kMagicSlot, static_cast<int32_t>(kMagic));
    return nullptr;
  }
  return StateOf(window);
}

LRESULT MenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State* s = TakeState(window, message, lParam);
  if (!s) return ui::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case ui::WM_CREATE:
      s->window = window;
      ui::GetClientRect(window, &s->clientRect);
      Layout(*s);
      return 0;
    case ui::WM_SIZE:
      ui::GetClientRect(window, &s->clientRect);
      if (s->backBitmap || !(s->params->flags & UPM_DIMBACKDROP)) NewBackBitmap(*s);
      return 0;
    case ui::WM_ACTIVATE:
      if ((wParam & 0xFFFF) != ui::WA_INACTIVE) {
        ui::SetCapture(window);
      } else {
        if (ui::GetCapture() == window) ui::ReleaseCapture();
        s->closing = true;
      }
      return 0;
    case ui::WM_SETTINGCHANGE:
      if (wParam == ui::SETTINGCHANGE_RESET) {
        if (ui::GetCapture() == window) ui::ReleaseCapture();
        s->closing = true;
      }
      return 0;
    case ui::WM_CANCELMODE: s->closing = true; return 0;
    case ui::WM_COMMAND: {
      const uint32_t id = ui::LOWORD(wParam);
      if (id != 1 && id != 2) s->chosenCommand = id;
      s->closing = true;
      return 0;
    }
    case ui::WM_TIMER:
      if (wParam == kSlideTimer) SlideStep(*s);
      return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONUP:
      OnPen(*s, message == ui::WM_LBUTTONDBLCLK ? ui::WM_LBUTTONDOWN : message,
            {ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)});
      return 0;
    case ui::WM_KEYDOWN: OnKeyDown(*s, static_cast<UINT>(wParam)); return 0;
    case ui::WM_KEYUP:
      if (wParam == ui::VK_RIGHT && s->hot >= 0 && s->items[static_cast<size_t>(s->hot)].submenu) {
        s->lastKey = ui::VK_RIGHT;
        s->pressed = s->hot;
        Choose(*s);
      }
      return 0;
    case ui::WM_CHAR: OnChar(*s, static_cast<char16_t>(wParam)); return 0;
    case ui::WM_ERASEBKGND:
      if (!s->backBitmap) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        Fill(dc, s->clientRect, (s->params->flags & UPM_DIMBACKDROP) ? gdi::RGB(0, 0, 0) : s->params->backColour);
        DrawBackground(*s, dc);
      }
      return 1;
    case ui::WM_PAINT: OnPaint(*s); return 0;
    default: return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

LRESULT IndicatorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State* s = TakeState(window, message, lParam);
  if (!s) return ui::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      HDC dc = ui::BeginPaint(window, &ps);
      RECT client;
      ui::GetClientRect(window, &client);
      Fill(dc, client, s->params->backColour);
      RECT inner = client;
      inner.left += Border(false);
      inner.right -= Border(false);
      inner.top += Border(true);
      DrawFrame(*s, dc, inner, false);
      if (s->indicatorImage >= 0)
        gdi::ImageList_Draw(s->params->imageList, s->indicatorImage, dc, Border(false), Border(true), gdi::ILD_NORMAL);
      ui::EndPaint(window, &ps);
      return 0;
    }
    default: return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

// The modal loop: other windows' pen input closes the menu or is dropped, their keys come to the menu,
// everything else is dispatched.
void RunModalLoop(State& s, HWND ownerTop) {
  plat::sync::Event wake(false, false);
  plat::sync::Waitable* objects[] = {&wake};
  ui::ModalLoop loop;
  while (!s.closing) {
    if (loop.Ending()) {
      s.closing = true;
      break;
    }
    ui::MSG msg;
    if (!ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE)) {
      ui::MsgWaitForMultipleObjectsEx(objects, plat::sync::INFINITE, ui::QS_ALLINPUT, ui::MWMO_INPUTAVAILABLE);
      continue;
    }
    if (msg.message == ui::WM_QUIT) {
      // Left for the caller's loop.
      s.closing = true;
      break;
    }
    ui::TranslateMessage(&msg);
    const bool forMenu = msg.hwnd == s.window || msg.hwnd == s.indicator;
    if (!forMenu && msg.hwnd != nullptr && msg.message >= ui::WM_MOUSEFIRST && msg.message <= ui::WM_MOUSELAST) {
      if (msg.message == ui::WM_LBUTTONDOWN) {
        s.closing = true;
        break;
      }
      ui::PeekMessage(&msg, nullptr, msg.message, msg.message, ui::PM_REMOVE);
      continue;
    }
    if (!forMenu && msg.hwnd != nullptr && msg.message >= ui::WM_KEYFIRST && msg.message <= ui::WM_KEYLAST) {
      ui::PeekMessage(&msg, nullptr, msg.message, msg.message, ui::PM_REMOVE);
      if (msg.message == ui::WM_KEYUP && (msg.wParam == ui::VK_F1 || msg.wParam == ui::VK_F2 || msg.wParam == ui::VK_LEFT)) {
        s.closing = true;
        break;
      }
      ui::SendMessage(s.window, msg.message, msg.wParam, msg.lParam);
      continue;
    }
    if (msg.message == ui::WM_COMMAND && msg.wParam == kCloseCommand) {
      s.closing = true;
      break;
    }
    ui::PeekMessage(&msg, nullptr, msg.message, msg.message, ui::PM_REMOVE);
    if (msg.message == ui::WM_HOTKEY) {
      const uint32_t key = ui::HIWORD(static_cast<uintptr_t>(msg.lParam));
      if ((msg.lParam & ui::MOD_KEYUP) && key != ui::VK_F1 && key != ui::VK_F2) s.closing = true;
      continue;
    }
    ui::DispatchMessage(&msg);
    if (!ui::GetActiveWindow()) {
      s.closing = true;
      break;
    }
    // Focus that moved to a window outside the owner's family ends the menu.
    const HWND foreground = ui::GetForegroundWindow();
    if (foreground && foreground != s.window && Root(foreground) != Root(s.window) && Root(foreground) != ownerTop)
      s.closing = true;
  }
}

}  // namespace

bool RegisterUberPopupMenuClasses() {
  ui::WNDCLASS probe;
  if (ui::GetClassInfo(nullptr, kUberPopupMenuClass, &probe)) return true;
  ui::WNDCLASS wc;
  wc.style = 0x0001 | 0x0002;  // CS_VREDRAW | CS_HREDRAW
  wc.cbWndExtra = kWindowExtra;
  wc.hbrBackground = gdi::GetStockObject(gdi::BLACK_BRUSH);
  wc.lpfnWndProc = MenuProc;
  wc.lpszClassName = kUberPopupMenuClass;
  if (!ui::RegisterClass(&wc) && plat::GetLastError() != plat::ERROR_CLASS_ALREADY_EXISTS) return false;
  wc.lpfnWndProc = IndicatorProc;
  wc.lpszClassName = kUberPopupMenuIndicatorClass;
  return ui::RegisterClass(&wc) != 0 || plat::GetLastError() == plat::ERROR_CLASS_ALREADY_EXISTS;
}

void SetUberPopupMenuShownHook(UberPopupMenuShownHook hook, void* context) {
  g_shownHook = hook;
  g_shownContext = context;
}

uintptr_t TrackUberPopupMenu(menus::HMENU menu, uint32_t flags, int x, int y, HWND owner,
                             UberPopupMenuParams* params) {
  flags &= kTrackFlags;
  const ParentSpan parent = std::exchange(t_parentSpan, ParentSpan{});
  {
    plat::ipc::NamedEvent disable = plat::ipc::NamedEvent::Create(kUberPopupMenuDisableEvent, true, false);
    const bool existed = disable.valid() && disable.error() == plat::ERROR_ALREADY_EXISTS;
    disable.Close();
    if (existed) return menus::TrackPopupMenuEx(menu, flags & ~UPMF_KEYBOARD, x, y, owner, nullptr);
  }
  if (!menu || !owner || !params || params->size != sizeof(UberPopupMenuParams)) return 0;
  menus::MENUITEMINFO first;
  first.fMask = menus::MIIM_STATE;
  if (!menus::GetMenuItemInfo(menu, 0, true, &first)) return 0;
  if (!RegisterUberPopupMenuClasses()) return 0;
  // The font and keyboard keys every device's system has.
  plat::shell::WriteMenuRegistryDefaults();

  const bool caretHidden = ui::HideCaret(nullptr);
  ui::SendMessage(owner, ui::WM_ENTERMENULOOP, 1, 0);
  ui::SendMessage(owner, ui::WM_SETCURSOR, reinterpret_cast<WPARAM>(owner), 2);
  ui::SendMessage(owner, ui::WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  const HWND ownerTop = Root(owner);
  const HWND previousActive = ui::GetActiveWindow();

  auto state = std::make_unique<State>();
  State& s = *state;
  s.owner = owner;
  s.menu = menu;
  s.flags = flags;
  s.params = params;
  s.openX = x;
  s.openY = y;
  s.openedByKey = ui::GetAsyncKeyState(ui::VK_RETURN) < 0 || ui::GetAsyncKeyState(VK_ACTION) < 0 || (flags & UPMF_KEYBOARD);
  s.gradientFill = reinterpret_cast<gdi::GradientFillProc>(gdi::GetDrawingProc("GradientFill"));
  if (s.gradientFill) s.alphaBlend = reinterpret_cast<gdi::AlphaBlendProc>(gdi::GetDrawingProc("AlphaBlend"));
  s.downAtOpen = ui::GetAsyncKeyState(ui::VK_LBUTTON) < 0;

  RECT work;
  ui::SystemParametersInfo(ui::SPI_GETWORKAREA, 0, &work, 0);
  const int smallX = ui::GetSystemMetrics(ui::SM_CXSMICON);
  const int smallY = ui::GetSystemMetrics(ui::SM_CYSMICON);
  const int bx = Border(false);
  const int by = Border(true);
  s.menuRect = {x - work.left, y - work.top, x - work.left + smallX, y - work.top + smallY};

  // The window is a menu only while it is not active: a tap on it leaves the owner active.
  s.window = ui::CreateWindowEx(ui::WS_EX_NOACTIVATE, kUberPopupMenuClass, u"", ui::WS_POPUP, work.left, work.top,
                                Width(work), Height(work), owner, nullptr, nullptr, &s);
  if (!s.window) {
    if (s.font) gdi::DeleteObject(s.font);
    ui::SendMessage(owner, ui::WM_EXITMENULOOP, 1, 0);
    if (caretHidden) ui::ShowCaret(nullptr);
    return 0;
  }

  // Placement, in work-area coordinates, with the borders and the indicator's room above.
  RECT r = s.menuRect;
  Inflate(&r, bx, by);
  if (flags & menus::TPM_RIGHTALIGN)
    Offset(&r, -Width(r), 0);
  else if (flags & menus::TPM_CENTERALIGN)
    Offset(&r, -Width(r) / 2, 0);
  int room = 0;
  if (params->showIndicator && params->imageList &&
      gdi::ImageList_GetIconSize(params->imageList, &s.indicatorWidth, &s.indicatorHeight)) {
    room = s.indicatorHeight + by;
    r.top -= room;
  }
  RECT area{0, 0, Width(work), Height(work)};
  if (!(params->flags & UPM_NOINSET)) Inflate(&area, -smallX, -smallY);
  if (flags & menus::TPM_BOTTOMALIGN)
    Offset(&r, 0, -Height(r));
  else if (flags & menus::TPM_VCENTERALIGN)
    Offset(&r, 0, -Height(r) / 2);
  if (r.top < area.top) Offset(&r, 0, area.top - r.top);
  if (r.bottom > area.bottom) Offset(&r, 0, area.bottom - r.bottom);
  // A submenu without room on its parent's right side goes to its left side.
  if (parent.set && r.right > area.right) Offset(&r, parent.left - work.left - r.right, 0);
  if (r.left < area.left) Offset(&r, area.left - r.left, 0);
  if (r.right > area.right) Offset(&r, area.right - r.right, 0);
  if (!params->horizontal && Height(r) > Height(area)) {
    bool shrank = true;
    bool any = false;
    while (shrank && Height(r) > Height(area)) {
      int total = 0;
      for (int i = 0; i < s.itemCount; ++i) {
        Item& item = s.items[static_cast<size_t>(i)];
        const int h = Height(item.rect);
        item.rect.top -= total;
        if (h > s.textHeight) ++total;
        item.rect.bottom = item.rect.top + (h > s.textHeight ? h - 1 : h);
      }
      r.bottom -= total;
      shrank = total > 0;
      any = any || shrank;
    }
    if (any) Offset(&r, 0, area.top - r.top);
  }
  s.menuRect = {r.left + bx, r.top + by + room, r.right - bx, r.bottom - by};

  NewBackBitmap(s);
  if (params->flags & UPM_DIMBACKDROP) {
    bool dimmed = false;
    if (s.alphaBlend && s.backBitmap) {
      HDC memory = gdi::CreateCompatibleDC(nullptr);
      gdi::HGDIOBJ old = gdi::SelectObject(memory, s.backBitmap);
      gdi::PatBlt(memory, 0, 0, Width(s.clientRect), Height(s.clientRect), gdi::BLACKNESS);
      HDC screen = gdi::CreateScreenDC();
      gdi::BLENDFUNCTION blend;
      blend.BlendOp = gdi::AC_SRC_OVER;
      blend.SourceConstantAlpha = 64;
      dimmed = s.alphaBlend(memory, 0, 0, Width(s.clientRect), Height(s.clientRect), screen, work.left, work.top,
                            Width(s.clientRect), Height(s.clientRect), blend);
      gdi::DeleteDC(screen);
      gdi::SelectObject(memory, old);
      gdi::DeleteDC(memory);
    }
    if (!dimmed) {
      if (s.backBitmap) gdi::DeleteObject(s.backBitmap);
      s.backBitmap = nullptr;
      params->flags &= ~UPM_DIMBACKDROP;
    }
  }
  if (!(params->flags & UPM_DIMBACKDROP)) {
    RECT placed{work.left + s.menuRect.left - bx, work.top + s.menuRect.top - by, work.left + s.menuRect.right + bx,
                work.top + s.menuRect.bottom + by};
    if (placed.right > work.right) Offset(&placed, work.right - placed.right, 0);
    if (placed.bottom > work.bottom) Offset(&placed, 0, work.bottom - placed.bottom);
    if (placed.left < work.left) Offset(&placed, work.left - placed.left, 0);
    if (placed.top < work.top) Offset(&placed, 0, work.top - placed.top);
    const int menuWidth = Width(s.menuRect);
    const int menuHeight = Height(s.menuRect);
    ui::MoveWindow(s.window, placed.left, placed.top, Width(placed), Height(placed), false);
    s.menuRect = {bx, by, bx + menuWidth, by + menuHeight};
    s.lastPoint = {0, 0};
  } else {
    s.lastPoint = {x - work.left, y - work.top};
  }

  if (room > 0) {
    RECT menuOnScreen;
    ui::GetWindowRect(s.window, &menuOnScreen);
    const int w = s.indicatorWidth + 2 * bx;
    const int h = s.indicatorHeight + 2 * by;
    const int left = menuOnScreen.left + s.menuRect.left + (Width(s.menuRect) - w) / 2;
    const int top = menuOnScreen.top + s.menuRect.top - by - h;
    s.indicator = ui::CreateWindowEx(ui::WS_EX_NOACTIVATE, kUberPopupMenuIndicatorClass, u"", ui::WS_POPUP, left, top,
                                     w, h, s.window, nullptr, nullptr, &s);
  }

  // No event sounds here: the "MenuPopup" alias is not played.
  ui::SetWindowPos(s.window, ui::HWND_TOPMOST, 0, 0, 0, 0,
                   ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
  ui::UpdateWindow(s.window);
  if (s.indicator)
    ui::SetWindowPos(s.indicator, ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
  // The opening pen's release comes to the menu, also when it is already on its way to the window that
  // held the pen (a swipe's list): nothing of that stroke reaches what lies below. Later taps outside
  // reach the windows they land on.
  if (s.downAtOpen || ui::GetCapture() != nullptr) ui::SetCapture(s.window);
  if (g_shownHook) g_shownHook(s.window, menu, g_shownContext);

  RunModalLoop(s, ownerTop);

  if (ui::GetCapture() == s.window) ui::ReleaseCapture();
  ui::KillTimer(s.window, kSlideTimer);
  ui::SetWindowLongPtr(s.window, kStateSlot, 0);
  ui::SetWindowLong(s.window, kMagicSlot, 0);
  if (s.indicator) {
    ui::SetWindowLongPtr(s.indicator, kStateSlot, 0);
    ui::SetWindowLong(s.indicator, kMagicSlot, 0);
  }
  ui::DestroyWindow(s.window);
  if (previousActive && ui::IsWindow(previousActive) && ui::GetActiveWindow() != previousActive)
    ui::SetActiveWindow(previousActive);

  uintptr_t answer = 1;
  if (flags & menus::TPM_RETURNCMD) {
    answer = s.chosenIndex >= 0 || s.chosenCommand != 0 ? s.chosenCommand : 0;
  } else if ((s.chosenIndex >= 0 || s.chosenCommand != 0) && s.chosenCommand != 0) {
    ui::PostMessage(owner, ui::WM_COMMAND, s.chosenCommand, 0);
  } else {
    ui::PostMessage(owner, ui::WM_CANCELMODE, 0, 0);
  }
  if (s.backBitmap) gdi::DeleteObject(s.backBitmap);
  if (s.font) gdi::DeleteObject(s.font);
  ui::SendMessage(owner, ui::WM_EXITMENULOOP, 1, 0);
  if (caretHidden) ui::ShowCaret(nullptr);
  return answer;
}

uint32_t RgbToHsv(COLORREF colour) {
  const int r = gdi::GetRValue(colour);
  const int g = gdi::GetGValue(colour);
  const int b = gdi::GetBValue(colour);
  const int max = std::max({r, g, b});
  const int min = std::min({r, g, b});
  if (max == 0) return 0;
  const int delta = max - min;
  if (delta == 0) return static_cast<uint32_t>(max);
  const int saturation = delta * 255 / max;
  int hue = 0;
  if (r == max)
    hue = (g - b) * 2730 / delta;
  else if (g == max)
    hue = (b - r) * 2730 / delta + 5461;
  else
    hue = (r - g) * 2730 / delta + 10922;
  if (hue < 0) hue += 16383;
  if (hue > 16383) hue -= 16383;
  return (static_cast<uint32_t>(hue * 4) << 16) | (static_cast<uint32_t>(saturation) << 8) | static_cast<uint32_t>(max);
}

COLORREF HsvToRgb(uint32_t hsv) {
  const int v = static_cast<int>(hsv & 0xFF);
  const int sat = static_cast<int>((hsv >> 8) & 0xFF);
  const int64_t h = (hsv >> 16) & 0xFFFF;
  if (v == 0) return 0;
  if (sat == 0) return gdi::RGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
  // The full circle (65535) would be a seventh sector; it is the end of the last one.
  const int64_t sector = std::min<int64_t>(h * 6 / 65535, 5);
  const int64_t start = sector * 65535 / 6;
  const int64_t end = (sector + 1) * 65535 / 6;
  const int p = v * (255 - sat) / 255;
  const int ramp = static_cast<int>((v - p) * (h - start) / std::max<int64_t>(1, end - start));
  int r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = v, g = p + ramp, b = p; break;
    case 1: r = v - ramp, g = v, b = p; break;
    case 2: r = p, g = v, b = p + ramp; break;
    case 3: r = p, g = v - ramp, b = v; break;
    case 4: r = p + ramp, g = p, b = v; break;
    default: r = v, g = p, b = v - ramp; break;
  }
  auto byte = [](int c) { return static_cast<uint8_t>(std::clamp(c, 0, 255)); };
  return gdi::RGB(byte(r), byte(g), byte(b));
}

bool AlphaGradientFill(gdi::GradientFillProc gradientFill, gdi::AlphaBlendProc alphaBlend, HDC dc,
                       const gdi::TRIVERTEX* vertices, uint32_t vertexCount, const gdi::GRADIENT_RECT* rects,
                       uint32_t rectCount, uint32_t mode) {
  if (mode == gdi::GRADIENT_FILL_TRIANGLE || !gradientFill || !alphaBlend || !vertices) return false;
  for (uint32_t k = 0; k < rectCount; ++k) {
    if (rects[k].UpperLeft >= vertexCount || rects[k].LowerRight >= vertexCount) continue;
    const gdi::TRIVERTEX& a = vertices[rects[k].UpperLeft];
    const gdi::TRIVERTEX& b = vertices[rects[k].LowerRight];
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int width = std::abs(b.x - a.x);
    const int height = std::abs(b.y - a.y);
    if (width <= 0 || height <= 0) continue;
    gdi::BITMAPINFO info;
    info.bmiHeader.biWidth = 2 * width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    gdi::HBITMAP section = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section || !bits) {
      if (section) gdi::DeleteObject(section);
      return false;
    }
    HDC memory = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(memory, section);
    const gdi::GRADIENT_RECT mesh{0, 1};
    auto grey = [](uint16_t alpha) {
      gdi::TRIVERTEX v;
      v.Red = v.Green = v.Blue = static_cast<uint16_t>((alpha >> 8) * 257);
      return v;
    };
    gdi::TRIVERTEX alphas[2] = {grey(a.Alpha), grey(b.Alpha)};
    alphas[0].x = 0, alphas[0].y = 0, alphas[1].x = 2 * width, alphas[1].y = height;
    gradientFill(memory, alphas, 2, &mesh, 1, mode);
    gdi::TRIVERTEX colours[2] = {a, b};
    colours[0].x = 0, colours[0].y = 0, colours[1].x = width, colours[1].y = height;
    gradientFill(memory, colours, 2, &mesh, 1, mode);
    auto* pixels = static_cast<uint8_t*>(bits);
    const size_t stride = static_cast<size_t>(2 * width) * 4;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = pixels + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        uint8_t* px = row + static_cast<size_t>(x) * 4;
        const int alpha = 255 - row[static_cast<size_t>(x + width) * 4];
        for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(px[c] * alpha / 255);
        px[3] = static_cast<uint8_t>(alpha);
      }
    }
    gdi::BLENDFUNCTION blend;
    blend.BlendOp = gdi::AC_SRC_OVER;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = gdi::AC_SRC_ALPHA;
    alphaBlend(dc, left, top, width, height, memory, 0, 0, width, height, blend);
    gdi::SelectObject(memory, old);
    gdi::DeleteDC(memory);
    gdi::DeleteObject(section);
  }
  return true;
}

}  // namespace orv
