// A window's own scroll bars: their strip outside the client area, their drawing, and the stylus on them
// turned into WM_VSCROLL / WM_HSCROLL.
#include <gtest/gtest.h>

#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/scroll_bar.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"

namespace platform_controls_scroll_bar_test {

using namespace plat::ui;
namespace controls = plat::controls;
namespace gdi = plat::gdi;

namespace {

// One scroll message as BarOwnerProc received it, with wParam already split into code and
// position. The defaulted comparison lets a test match a whole expected sequence in one EXPECT_EQ,
// so order and count matter as well as content.
struct Scroll {
  UINT message;
  uint16_t code;
  int position;  // the signed high word
  friend bool operator==(const Scroll&, const Scroll&) = default;
};
std::vector<Scroll> scrolls;
std::vector<UINT> clientTaps;

// Records scroll messages without ever calling SetScrollPos, so the bar's stored position stays
// where Make put it even after a thumb drag. Button messages are logged and still go on to
// DefWindowProc.
LRESULT BarOwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_VSCROLL || m == WM_HSCROLL) {
    // The position travels as 16 bits: -50 arrives as 65486, and the cast through int16_t makes it
    // -50 again.
    scrolls.push_back({m, LOWORD(wp), static_cast<int16_t>(HIWORD(wp))});
    return 0;
  }
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP) clientTaps.push_back(m);
  return DefWindowProc(w, m, wp, lp);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// Takes screen coordinates, not client ones, and holds the surface's mutex for the read.
gdi::COLORREF At(int x, int y) {
  auto surface = gdi::ScreenSurface();
  std::lock_guard lock(surface->mutex);
  return gdi::ReadColor(*surface, x, y);
}

// Needs at least one point, since the first is read unconditionally. With a single point, Down and
// Up land on the same spot. Pumping after each event has it handled before the next one is
// injected.
void Tap(std::initializer_list<POINT> path) {
  const POINT* p = path.begin();
  InjectStylus(StylusAction::Down, *p);
  Pump();
  for (++p; p != path.end(); ++p) {
    InjectStylus(StylusAction::Move, *p);
    Pump();
  }
  InjectStylus(StylusAction::Up, *(path.end() - 1));
  Pump();
}

class ScrollBars : public ::testing::Test {
 protected:
  void SetUp() override {
    // At 24 bits a colour keeps eight bits per channel, so the pixels At reads can be compared
    // exactly with GetSysColor.
    gdi::ConfigureScreen(240, 320, 24);
    controls::InitCommonControls();
    WNDCLASS wc;
    wc.lpfnWndProc = BarOwnerProc;
    wc.hbrBackground = gdi::CreateSolidBrush(gdi::RGB(255, 255, 255));
    wc.lpszClassName = u"ScrollBarOwner";
    // The result is not checked, because SetUp runs before each test and the same class name may
    // already be registered.
    RegisterClass(&wc);
    scrolls.clear();
    clientTaps.clear();
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    Pump();
  }
  // Places the 100 x 120 window at (20, 20), which is why the tests write screen points as 20 plus
  // an offset in the window. Both bars get the same range whatever the style. Clearing the log
  // last keeps set-up messages out of a test's expectations.
  HWND Make(uint32_t style, int min, int max, unsigned page, int pos) {
    window_ = CreateWindowEx(0, u"ScrollBarOwner", u"", WS_VISIBLE | style, 20, 20, 100, 120, nullptr, nullptr, nullptr,
                             nullptr);
    controls::SCROLLINFO info;
    info.fMask = controls::SIF_ALL;
    info.nMin = min;
    info.nMax = max;
    info.nPage = page;
    info.nPos = pos;
    for (int bar : {controls::SB_VERT, controls::SB_HORZ}) controls::SetScrollInfo(window_, bar, &info, true);
    Pump();
    scrolls.clear();
    return window_;
  }
  HWND window_ = nullptr;
};

}  // namespace

TEST_F(ScrollBars, TakeTheirStripOutsideTheClientAreaAndAreDrawnThere) {
  HWND w = Make(WS_VSCROLL | WS_HSCROLL, 0, 99, 10, 0);
  RECT client;
  GetClientRect(w, &client);
  // Each bar takes 13 pixels: 100 - 13 = 87 wide and 120 - 13 = 107 high. With both present, each
  // strip also stops 13 short of the far edge, leaving a corner square that belongs to neither.
  EXPECT_EQ(client, (RECT{0, 0, 87, 107}));
  RECT strip;
  ASSERT_TRUE(GetScrollBarRect(w, controls::SB_VERT, &strip));
  EXPECT_EQ(strip, (RECT{87, 0, 100, 107}));
  ASSERT_TRUE(GetScrollBarRect(w, controls::SB_HORZ, &strip));
  EXPECT_EQ(strip, (RECT{0, 107, 87, 120}));
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  EXPECT_EQ(origin.x, 20);
  EXPECT_EQ(origin.y, 20);

  const gdi::COLORREF white = gdi::RGB(255, 255, 255);
  EXPECT_EQ(At(20 + 40, 20 + 50), white);                                         // the client area
  EXPECT_EQ(At(20 + 99, 20 + 50), gdi::GetSysColor(gdi::COLOR_SCROLLBAR)) << "";  // the channel's edge
  EXPECT_EQ(At(20 + 99, 20 + 119), gdi::GetSysColor(gdi::COLOR_BTNFACE));         // the corner
  EXPECT_NE(At(20 + 93, 20 + 2), white);                                          // the up arrow

  // Without the style there is no strip; a tap on the bar goes to the bar, not the client.
  EXPECT_FALSE(GetScrollBarRect(w, 3, &strip));
  Tap({{20 + 93, 20 + 2}});
  EXPECT_TRUE(clientTaps.empty());
  Tap({{20 + 40, 20 + 50}});
  EXPECT_EQ(clientTaps, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(ScrollBars, TheStylusSendsLinePageAndThumbCodes) {
  // Vertical bar, 120 high: arrows 0..13 and 107..120, channel 13..107 (94), thumb 94 * 10 / 101 = 9 long.
  HWND w = Make(WS_VSCROLL, -50, 50, 10, 0);
  const int x = 20 + 93;
  struct Case {
    const char* what;
    std::vector<POINT> path;
    std::vector<Scroll> expected;
  };
  // In the thumb case the stylus grabs 3 pixels below the thumb's top (62 - 59). Moving to 40 puts
  // the top at 37, 24 into the channel: 24 * 91 / 85 is about 25.7, and -50 + 25.7 gives -24.
  // Moving to 0 would go past the channel's start, so the position is held at -50.
  const Case cases[] = {
      {"up arrow", {{x, 20 + 3}}, {{WM_VSCROLL, controls::SB_LINEUP, 0}, {WM_VSCROLL, controls::SB_ENDSCROLL, 0}}},
      {"down arrow",
       {{x, 20 + 115}},
       {{WM_VSCROLL, controls::SB_LINEDOWN, 0}, {WM_VSCROLL, controls::SB_ENDSCROLL, 0}}},
      {"channel above",
       {{x, 20 + 20}},
       {{WM_VSCROLL, controls::SB_PAGEUP, 0}, {WM_VSCROLL, controls::SB_ENDSCROLL, 0}}},
      {"channel below",
       {{x, 20 + 100}},
       {{WM_VSCROLL, controls::SB_PAGEDOWN, 0}, {WM_VSCROLL, controls::SB_ENDSCROLL, 0}}},
      // The thumb (position 0 of -50..41 sits at 13 + 50 * 85 / 91 = 59) dragged to the top: negative positions.
      {"thumb",
       {{x, 20 + 62}, {x, 20 + 40}, {x, 20 + 0}},
       {{WM_VSCROLL, controls::SB_THUMBTRACK, -24},
        {WM_VSCROLL, controls::SB_THUMBTRACK, -50},
        {WM_VSCROLL, controls::SB_THUMBPOSITION, -50},
        {WM_VSCROLL, controls::SB_ENDSCROLL, 0}}},
  };
  for (const Case& c : cases) {
    scrolls.clear();
    InjectStylus(StylusAction::Down, c.path.front());
    Pump();
    for (size_t i = 1; i < c.path.size(); ++i) {
      InjectStylus(StylusAction::Move, c.path[i]);
      Pump();
    }
    InjectStylus(StylusAction::Up, c.path.back());
    Pump();
    EXPECT_EQ(scrolls, c.expected) << c.what;
  }
  // The window owns the position: tracking moved nothing.
  EXPECT_EQ(controls::GetScrollPos(w, controls::SB_VERT), 0);
  EXPECT_TRUE(clientTaps.empty());
}

TEST_F(ScrollBars, HorizontalBarAndNothingToScroll) {
  HWND w = Make(WS_HSCROLL, 0, 99, 10, 0);
  // With no vertical bar the strip runs the full 100 pixels, so its right arrow covers 87..100 and
  // x = 95 hits it.
  Tap({{20 + 95, 20 + 113}});
  EXPECT_EQ(scrolls,
            (std::vector<Scroll>{{WM_HSCROLL, controls::SB_LINERIGHT, 0}, {WM_HSCROLL, controls::SB_ENDSCROLL, 0}}));
  // A range that fits the page leaves the bar inactive: taps send nothing.
  controls::SCROLLINFO info;
  // SIF_POS is left out, so this call changes the range and page but not the position.
  info.fMask = controls::SIF_RANGE | controls::SIF_PAGE;
  info.nMax = 5;
  info.nPage = 10;
  controls::SetScrollInfo(w, controls::SB_HORZ, &info, true);
  // Drops the first tap's two messages, so the final check sees only the second tap.
  scrolls.clear();
  Tap({{20 + 95, 20 + 113}});
  EXPECT_TRUE(scrolls.empty());
}

}  // namespace platform_controls_scroll_bar_test
