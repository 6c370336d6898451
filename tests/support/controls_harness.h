/*
 * Each test gets its own parent window, whose procedure appends the id and code of every
 * WM_COMMAND to one shared list. The fixture's helpers create controls or inject input and then
 * empty the message queue, so a test can look at the list or at a control's text as soon as they
 * return.
 */
#pragma once
// A parent window that records the WM_COMMAND notifications of its controls, and input injected the way
// the presenter injects it (then pumped through TranslateMessage so keys become characters).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"

namespace text_controls_test {

struct Command {
  int id;
  int code;
  friend bool operator==(const Command&, const Command&) = default;
  // Prints a mismatch as, say, {7, 0x300}, and sets the stream back to decimal for whatever
  // follows.
  friend std::ostream& operator<<(std::ostream& out, const Command& c) {
    return out << "{" << c.id << ", 0x" << std::hex << c.code << std::dec << "}";
  }
};

inline std::vector<Command> commands;

inline plat::ui::LRESULT ParentProc(plat::ui::HWND w, plat::ui::UINT m, plat::ui::WPARAM wp, plat::ui::LPARAM lp) {
  if (m == plat::ui::WM_COMMAND) {
    // The low word carries the control's id and the high word the code: 0x03000007 is recorded as
    // {7, 0x300}.
    commands.push_back({plat::ui::LOWORD(wp), plat::ui::HIWORD(wp)});
    return 0;
  }
  return plat::ui::DefWindowProc(w, m, wp, lp);
}

inline void Pump() {
  plat::ui::MSG msg;
  while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) {
    plat::ui::TranslateMessage(&msg);
    plat::ui::DispatchMessage(&msg);
  }
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(plat::controls::InitCommonControls());
    plat::ui::WNDCLASS wc;
    wc.lpfnWndProc = ParentProc;
    wc.hbrBackground = plat::gdi::GetSysColorBrush(plat::gdi::COLOR_BTNFACE);
    wc.lpszClassName = u"TextControlsTestParent";
    plat::ui::RegisterClass(&wc);
    parent_ = plat::ui::CreateWindowEx(0, u"TextControlsTestParent", u"", plat::ui::WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                       nullptr, nullptr, nullptr);
    Pump();
    // Must follow the pump, so that commands sent while the window was set up do not count in the
    // test.
    commands.clear();
  }
  void TearDown() override {
    plat::ui::DestroyWindow(parent_);
    Pump();
  }

  // `r` holds edges, not a size: {10, 20, 110, 40} makes a control 100 wide and 20 high. No style
  // bits are added, so the caller passes them all.
  plat::ui::HWND Make(const char16_t* cls, uint32_t style, const char16_t* text, plat::ui::RECT r, int id) {
    plat::ui::HWND w = plat::ui::CreateWindowEx(0, cls, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                                parent_, reinterpret_cast<void*>(uintptr_t(id)), nullptr, nullptr);
    EXPECT_NE(w, nullptr);
    Pump();
    return w;
  }

  // A tap (down and up) at a point in the window's client coordinates.
  void TapAt(plat::ui::HWND w, int x, int y) {
    plat::ui::POINT p{x, y};
    plat::ui::ClientToScreen(w, &p);
    plat::ui::InjectStylus(plat::ui::StylusAction::Down, p);
    plat::ui::InjectStylus(plat::ui::StylusAction::Up, p);
    Pump();
  }
  void Key(plat::ui::UINT vk) {
    plat::ui::InjectKey(vk, true);
    plat::ui::InjectKey(vk, false);
    Pump();
  }
  // Leaves the key held when `down` is true, as a modifier needs; the caller must release it with
  // a second call.
  void Key(plat::ui::UINT vk, bool down) {
    plat::ui::InjectKey(vk, down);
    Pump();
  }
  // Upper-case letters, digits and space, pressed as keys.
  void Type(std::u16string_view keys) {
    // Characters serve directly as virtual-key codes, which match only for these: a lower-case 'a'
    // (0x61) would be numeric keypad 1.
    for (char16_t k : keys) Key(k);
  }
  static std::u16string Text(plat::ui::HWND w) { return plat::ui::GetWindowTextString(w); }

  plat::ui::HWND parent_ = nullptr;
};

}  // namespace text_controls_test
