#pragma once
// A parent window that records what its controls tell it, and the stylus and keys as a user drives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"

namespace controls_test {

using namespace plat::ui;

// One message to the parent: WM_COMMAND (id, code), WM_NOTIFY (id, code), WM_HSCROLL / WM_VSCROLL (code,
// the signed high word), WM_DRAWITEM (id, item state).
struct Note {
  UINT message;
  uint32_t a;
  int32_t b;
  friend bool operator==(const Note&, const Note&) = default;
};

inline std::vector<Note>& Notes() {
  static std::vector<Note> notes;
  return notes;
}

// What the parent answers to WM_CTLCOLORSTATIC (null: the default).
inline plat::gdi::HBRUSH& StaticBrush() {
  static plat::gdi::HBRUSH brush = nullptr;
  return brush;
}

// Answers WM_NOTIFY when set (after the note is taken).
inline std::function<LRESULT(const NMHDR*)>& NotifyHandler() {
  static std::function<LRESULT(const NMHDR*)> handler;
  return handler;
}

inline LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COMMAND: Notes().push_back({m, LOWORD(wp), HIWORD(wp)}); return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lp);
      Notes().push_back({m, static_cast<uint32_t>(header->idFrom), static_cast<int32_t>(header->code)});
      return NotifyHandler() ? NotifyHandler()(header) : 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: Notes().push_back({m, LOWORD(wp), static_cast<int16_t>(HIWORD(wp))}); return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      Notes().push_back({m, item->CtlID, static_cast<int32_t>(item->itemState)});
      plat::gdi::FillRect(static_cast<plat::gdi::HDC>(item->hDC), &item->rcItem,
                          plat::gdi::GetSysColorBrush(plat::gdi::COLOR_HIGHLIGHT));
      return 1;
    }
    case WM_CTLCOLORSTATIC: return reinterpret_cast<LRESULT>(StaticBrush());
    default: return DefWindowProc(w, m, wp, lp);
  }
}

inline void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateKey(&msg);
    DispatchMessage(&msg);
  }
}

inline plat::gdi::COLORREF At(int x, int y) {
  auto surface = plat::gdi::ScreenSurface();
  std::lock_guard lock(surface->mutex);
  return plat::gdi::ReadColor(*surface, x, y);
}

inline bool AnyPixel(RECT r, plat::gdi::COLORREF color) {
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (At(x, y) == color) return true;
    }
  }
  return false;
}

// A stylus path in a control's client coordinates: down at the first point, moves, up at the last.
inline void Stylus(HWND control, std::initializer_list<POINT> path) {
  std::vector<POINT> screen(path);
  for (POINT& p : screen) ClientToScreen(control, &p);
  InjectStylus(StylusAction::Down, screen.front());
  Pump();
  for (size_t i = 1; i < screen.size(); ++i) {
    InjectStylus(StylusAction::Move, screen[i]);
    Pump();
  }
  InjectStylus(StylusAction::Up, screen.back());
  Pump();
}

inline void Key(UINT vk) {
  InjectKey(vk, true);
  Pump();
  InjectKey(vk, false);
  Pump();
}

// A white top-level parent covering the screen; controls are made inside it.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gdi::ConfigureScreen(240, 320, 24);
    ASSERT_TRUE(plat::controls::InitCommonControls());
    WNDCLASS wc;
    wc.lpfnWndProc = ParentProc;
    wc.hbrBackground = plat::gdi::GetSysColorBrush(plat::gdi::COLOR_WINDOW);
    wc.lpszClassName = u"ControlsTestParent";
    RegisterClass(&wc);
    parent_ =
        CreateWindowEx(0, u"ControlsTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    Pump();
    Notes().clear();
    StaticBrush() = nullptr;
    NotifyHandler() = nullptr;
  }
  void TearDown() override {
    DestroyWindow(parent_);
    Pump();
  }
  HWND Make(const char16_t* cls, const char16_t* text, uint32_t style, RECT r, int id) {
    HWND w =
        CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       parent_, reinterpret_cast<void*>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    Pump();
    return w;
  }
  HWND parent_ = nullptr;
};

}  // namespace controls_test
