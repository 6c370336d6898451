// Painting: invalid regions, WM_PAINT order, clipping to the visible part, overlapping, owned and
// topmost windows on the screen, and two threads painting one window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "gdi_test_support.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi/surface.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "test_paths.h"

namespace platform_ui_paint_test {

using namespace plat::ui;
namespace gdi = plat::gdi;
using plat::gdi::COLORREF;
using plat::gdi::RGB;

namespace {

// Changes windows and then checks the order of messages in paintLog, the pixels on the screen
// surface and what hit tests and geometry calls answer. LoggingProc only records and leaves the
// painting to DefWindowProc, which erases with the class brush, so the colour of a pixel tells
// which window drew it. Invalid areas are mostly painted only when Pump() runs, so it usually
// stands between a change and its pixel check. paintLog and lastSize have no lock: the windows are
// created and pumped on the test's thread, and the one extra thread just draws.
std::vector<std::pair<HWND, UINT>> paintLog;
LPARAM lastSize = 0;

LRESULT LoggingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SIZE) lastSize = lp;
  // Logged before DefWindowProc runs, so WM_PAINT stands ahead of the WM_ERASEBKGND that its
  // handling causes.
  if (m == WM_PAINT || m == WM_ERASEBKGND || m == WM_USER || m == WM_WINDOWPOSCHANGED) paintLog.emplace_back(w, m);
  return DefWindowProc(w, m, wp, lp);
}

// Returns once nothing is posted, due or invalid. That relies on DefWindowProc validating what it
// paints; a window left invalid would keep getting WM_PAINT.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

void Register(const char16_t* name, COLORREF color, WNDPROC proc = LoggingProc) {
  WNDCLASS wc;
  wc.lpfnWndProc = proc;
  // Room for two 32-bit class values, at offsets 0 and 4.
  wc.cbClsExtra = 8;
  wc.hbrBackground = gdi::CreateSolidBrush(color);
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

COLORREF At(int x, int y) {
  auto surface = gdi::ScreenSurface();
  // Another thread may be drawing, so the surface is locked while the pixel is read.
  std::lock_guard lock(surface->mutex);
  return gdi::ReadColor(*surface, x, y);
}

// Channels are only 0 or 255, so these colours can be compared exactly after a trip through the
// 16-bit screen.
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlue = RGB(0, 0, 255), kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0),
                   kYellow = RGB(255, 255, 0);

class UiPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    Register(u"PaintWhite", kWhite);
    Register(u"PaintBlue", kBlue);
    Register(u"PaintRed", kRed);
    Register(u"PaintGreen", kGreen);
    Register(u"PaintYellow", kYellow);
    // The window rectangles and the golden image below are laid out for this size.
    gdi::ConfigureScreen(240, 320, 16);
    paintLog.clear();
  }
  void TearDown() override {
    for (HWND w : made_) DestroyWindow(w);
    Pump();
  }
  HWND Make(const char16_t* cls, uint32_t style, RECT r, HWND parent = nullptr, uint32_t ex = 0) {
    // The rectangle gives edges while the call wants sizes: {10, 20, 110, 120} becomes 100 x 100
    // at (10, 20). For a child the position is relative to the parent's client area.
    HWND w = CreateWindowEx(ex, cls, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent, nullptr,
                            nullptr, nullptr);
    // Children are left out because they go with their parent. The newest window goes in front, so
    // TearDown destroys an owned popup before its owner, and a test that destroys its newest
    // window itself must erase begin().
    if (!(style & WS_CHILD)) made_.insert(made_.begin(), w);
    return w;
  }
  std::vector<HWND> made_;
};

}  // namespace

TEST_F(UiPaint, PaintComesWhenNothingIsPostedAndEraseFirst) {
  HWND w = Make(u"PaintWhite", WS_VISIBLE, {0, 0, 100, 100});
  Pump();
  // Drops the messages of creation and first paint, so the log starts with the steps under test.
  paintLog.clear();
  PostMessage(w, WM_USER, 0, 0);
  InvalidateRect(w, nullptr, true);
  Pump();
  EXPECT_EQ(paintLog, (std::vector<std::pair<HWND, UINT>>{{w, WM_USER}, {w, WM_PAINT}, {w, WM_ERASEBKGND}}));
  // Validated: no more paint. Without the erase flag: no WM_ERASEBKGND.
  paintLog.clear();
  RECT part{10, 10, 20, 20};
  InvalidateRect(w, &part, false);
  RECT update;
  EXPECT_TRUE(GetUpdateRect(w, &update, false));
  EXPECT_EQ(update, part);
  Pump();
  EXPECT_EQ(paintLog, (std::vector<std::pair<HWND, UINT>>{{w, WM_PAINT}}));
  // ValidateRect and WM_SETREDRAW off both leave nothing to paint.
  paintLog.clear();
  InvalidateRect(w, nullptr, true);
  ValidateRect(w, nullptr);
  SendMessage(w, WM_SETREDRAW, 0, 0);
  InvalidateRect(w, nullptr, true);
  Pump();
  EXPECT_TRUE(paintLog.empty());
  SendMessage(w, WM_SETREDRAW, 1, 0);
  InvalidateRect(w, nullptr, true);
  // Sends WM_PAINT directly, with no Pump() in between.
  UpdateWindow(w);
  EXPECT_EQ(paintLog.size(), 2u);  // sent at once: paint, erase
  EXPECT_FALSE(GetUpdateRect(w, nullptr, false));
}

TEST_F(UiPaint, OverlappingOwnedAndTopmostWindowsMatchTheGoldenImage) {
  HWND back = Make(u"PaintWhite", WS_VISIBLE, {0, 0, 240, 320});
  Make(u"PaintBlue", WS_CHILD | WS_VISIBLE, {20, 20, 120, 120}, back);
  HWND topmost = Make(u"PaintYellow", WS_VISIBLE | WS_POPUP, {150, 200, 230, 310}, nullptr, WS_EX_TOPMOST);
  HWND owner = Make(u"PaintRed", WS_VISIBLE | WS_POPUP, {60, 60, 180, 180});
  HWND owned = Make(u"PaintGreen", WS_VISIBLE | WS_POPUP, {100, 100, 200, 240}, owner);
  // Created later, yet below the topmost band; raising the owner keeps its owned popup above it.
  HWND later = Make(u"PaintBlue", WS_VISIBLE | WS_POPUP, {140, 150, 239, 260});
  // The two flags make the zero position and size ignored; only the stacking order changes.
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Pump();
  EXPECT_EQ(At(30, 30), kBlue);      // child over its parent
  EXPECT_EQ(At(70, 70), kRed);       // owner over the child
  // Red, green and `later` all cover this point. Green shows only if raising the owner took its
  // owned popup along.
  EXPECT_EQ(At(150, 160), kGreen);   // owned above the raised owner, and above `later`
  EXPECT_EQ(At(160, 250), kYellow);  // topmost over everything
  EXPECT_EQ(At(235, 170), kBlue);    // `later` where nothing covers it
  // Hit testing has to follow the same stacking order as the pixels.
  EXPECT_EQ(WindowFromPoint({150, 160}), owned);
  EXPECT_EQ(WindowFromPoint({160, 250}), topmost);
  EXPECT_EQ(WindowFromPoint({235, 170}), later);

  const gdi::RgbImage image = ScreenImage();
  gdi_test::ExpectMatchesGolden(image, ORVANTO_FIXTURES "/ui/windows-240x320.png");
  // A skip raised inside the helper only leaves the helper, so the test body has to stop itself.
  if (IsSkipped()) return;

  // Hiding the owner's popup uncovers what lies below, which repaints.
  ShowWindow(owned, SW_HIDE);
  Pump();
  EXPECT_EQ(At(150, 160), kRed);
  // This point lies below the red window, which ends at y = 180, and inside `later`, which starts
  // at (140, 150).
  EXPECT_EQ(At(145, 190), kBlue);
}

TEST_F(UiPaint, AParentRepaintsItsChildrenUnlessItClipsThem) {
  for (const bool clips : {false, true}) {
    SCOPED_TRACE(clips ? "WS_CLIPCHILDREN" : "no WS_CLIPCHILDREN");
    HWND parent = Make(u"PaintWhite", WS_VISIBLE | (clips ? WS_CLIPCHILDREN : 0), {0, 0, 100, 100});
    HWND child = Make(u"PaintRed", WS_VISIBLE | WS_CHILD, {10, 10, 40, 40}, parent);
    Pump();
    paintLog.clear();
    InvalidateRect(parent, nullptr, true);
    Pump();
    const bool childPainted = std::count(paintLog.begin(), paintLog.end(), std::pair{child, UINT{WM_PAINT}}) > 0;
    // Without WS_CLIPCHILDREN the parent's erase covers the child, which must then paint again.
    // With it the child's pixels are never touched, so it gets no WM_PAINT; the screen looks the
    // same either way.
    EXPECT_EQ(childPainted, !clips);
    EXPECT_EQ(std::count(paintLog.begin(), paintLog.end(), std::pair{parent, UINT{WM_PAINT}}), 1);
    EXPECT_EQ(At(20, 20), kRed);
    EXPECT_EQ(At(60, 60), kWhite);
    // Moving the child still repaints it, and what it uncovered.
    paintLog.clear();
    // From {10, 10, 40, 40} to {50, 50, 80, 80}: (20, 20) is uncovered and (60, 60) is now under
    // the child.
    SetWindowPos(child, nullptr, 50, 50, 30, 30, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    EXPECT_EQ(At(20, 20), kWhite);
    EXPECT_EQ(At(60, 60), kRed);
    DestroyWindow(parent);
    // The parent is the newest recorded window, so it is at the front; left there, TearDown would
    // destroy its handle a second time.
    made_.erase(made_.begin());
    Pump();
  }
}

// A popup over a parent that does not clip its child goes; the child is updated at once while the
// parent's part is still pending. The parent then paints over the child, which paints again on top.
TEST_F(UiPaint, AChildUpdatedBeforeItsParentStillShowsWhenTheParentPaints) {
  HWND parent = Make(u"PaintWhite", WS_VISIBLE, {0, 0, 100, 100});
  HWND child = Make(u"PaintRed", WS_VISIBLE | WS_CHILD, {10, 10, 40, 40}, parent);
  HWND popup = Make(u"PaintGreen", WS_VISIBLE | WS_POPUP, {0, 0, 60, 60});
  Pump();
  ASSERT_EQ(At(20, 20), kGreen);
  DestroyWindow(popup);
  made_.erase(made_.begin());
  // Paints the child now, while the area the popup uncovered in the parent is still invalid and
  // waits for Pump().
  UpdateWindow(child);
  Pump();
  EXPECT_EQ(At(20, 20), kRed);
  EXPECT_EQ(At(50, 50), kWhite);
}

TEST_F(UiPaint, BeginPaintIsClippedToTheVisiblePartAndTheInvalidRegion) {
  HWND below = Make(u"PaintWhite", WS_VISIBLE, {0, 0, 100, 100});
  Make(u"PaintGreen", WS_VISIBLE | WS_POPUP, {50, 0, 100, 100});
  Pump();
  RECT part{0, 0, 80, 40};
  InvalidateRect(below, &part, false);
  PAINTSTRUCT ps;
  gdi::HDC dc = BeginPaint(below, &ps);
  ASSERT_NE(dc, nullptr);
  // The invalid part reaches x = 80, but the green popup covers everything from x = 50, so the
  // intersection is 50 wide and 40 high.
  EXPECT_EQ(ps.rcPaint, (RECT{0, 0, 50, 40}));
  RECT all{0, 0, 100, 100};
  // Deliberately larger than rcPaint: the clip of the DC has to hold back the rest.
  gdi::FillRect(dc, &all, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH)));
  EndPaint(below, &ps);
  EXPECT_EQ(At(10, 10), RGB(0, 0, 0));
  EXPECT_EQ(At(10, 60), kWhite);  // not invalid
  EXPECT_EQ(At(60, 10), kGreen);  // covered
}

TEST_F(UiPaint, AWindowRegionClipsThePaintingAndTheStylus) {
  HWND below = Make(u"PaintWhite", WS_VISIBLE, {0, 0, 100, 100});
  HWND above = Make(u"PaintRed", WS_VISIBLE | WS_POPUP, {0, 0, 100, 100});
  Pump();
  EXPECT_EQ(At(80, 80), kRed);
  // Only the top-left quarter is left of the red window: the white one shows and takes taps elsewhere.
  EXPECT_EQ(SetWindowRgn(above, gdi::CreateRectRgn(0, 0, 50, 50), true), 1);
  Pump();
  EXPECT_EQ(At(10, 10), kRed);
  EXPECT_EQ(At(80, 80), kWhite);
  EXPECT_EQ(WindowFromPoint({10, 10}), above);
  EXPECT_EQ(WindowFromPoint({80, 80}), below);
  gdi::HRGN copy = gdi::CreateRectRgn(0, 0, 0, 0);
  EXPECT_NE(GetWindowRgn(above, copy), gdi::ERROR);
  RECT box;
  gdi::GetRgnBox(copy, &box);
  EXPECT_EQ(box, (RECT{0, 0, 50, 50}));
  // No region: the whole rectangle again.
  SetWindowRgn(above, nullptr, true);
  Pump();
  EXPECT_EQ(At(80, 80), kRed);
  EXPECT_EQ(GetWindowRgn(above, copy), gdi::ERROR);
  gdi::DeleteObject(copy);
}

TEST_F(UiPaint, GeometryClassBytesPropertiesAndPositionChanges) {
  HWND top = Make(u"PaintWhite", WS_VISIBLE, {10, 20, 110, 120});
  HWND child = Make(u"PaintBlue", WS_CHILD | WS_VISIBLE, {5, 6, 25, 26}, top);
  POINT p{1, 2};
  // Adds the child's offset and the parent's: 1 + 5 + 10 = 16 and 2 + 6 + 20 = 28.
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 16);
  EXPECT_EQ(p.y, 28);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 6);
  POINT pts[2] = {{0, 0}, {3, 4}};
  MapWindowPoints(child, top, pts, 2);
  EXPECT_EQ(pts[1].x, 8);
  EXPECT_EQ(pts[1].y, 10);
  EXPECT_EQ(WindowFromPoint({16, 27}), child);
  EXPECT_EQ(WindowFromPoint({100, 100}), top);

  // Returns the previous value, 0 for class bytes not yet written.
  EXPECT_EQ(SetClassLong(top, 4, -5), 0);
  EXPECT_EQ(GetClassLong(top, 4), -5);
  EXPECT_EQ(GetClassLong(child, 8), 0);  // 8 bytes: offset 8 is past the end
  // Stores the pointer itself; the lookups below use other letter case and must still find it.
  SetProp(top, u"Key", &p);
  EXPECT_EQ(GetProp(top, u"KEY"), &p);
  EXPECT_EQ(RemoveProp(top, u"key"), &p);
  EXPECT_EQ(GetProp(top, u"Key"), nullptr);

  Pump();
  paintLog.clear();
  SetWindowPos(child, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Checked before Pump(), because WM_WINDOWPOSCHANGED is sent during SetWindowPos and not queued.
  ASSERT_FALSE(paintLog.empty());
  EXPECT_EQ(paintLog[0], std::make_pair(child, WM_WINDOWPOSCHANGED));
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r, (RECT{40, 60, 60, 80}));
  Pump();
  EXPECT_EQ(At(45, 65), kBlue);
  EXPECT_EQ(At(16, 27), kWhite);  // the old place repainted by the parent
}

TEST_F(UiPaint, BorderAndCaptionTakeTheirPartOffTheClientArea) {
  const COLORREF frame = gdi::GetSysColor(gdi::COLOR_WINDOWFRAME);
  const COLORREF caption = gdi::GetSysColor(gdi::COLOR_ACTIVECAPTION);
  // The expected numbers come from a 1-pixel border on each side and a 24-pixel caption. With a
  // caption the client is 100 - 2 = 98 wide and 100 - 2 - 24 = 74 high, and starts at y = 20 + 1 +
  // 24 = 45. Grown to 120 x 110 it is 118 x 84.
  struct Case {
    const char* name;
    uint32_t style, exStyle;
    RECT client;       // GetClientRect
    POINT origin;      // the client's (0, 0) on the screen
    COLORREF corner;   // the pixel at the window's top-left corner
    COLORREF caption;  // the pixel at (12, 22)
    LPARAM size;       // WM_SIZE after growing to 120 x 110
  } cases[] = {
      {"no frame", 0, 0, {0, 0, 100, 100}, {10, 20}, kYellow, kYellow, MAKELPARAM(120, 110)},
      {"border", WS_BORDER, 0, {0, 0, 98, 98}, {11, 21}, frame, kYellow, MAKELPARAM(118, 108)},
      {"caption", WS_CAPTION, 0, {0, 0, 98, 74}, {11, 45}, frame, caption, MAKELPARAM(118, 84)},
      {"caption with its OK button",
       WS_CAPTION,
       WS_EX_CAPTIONOKBTN,
       {0, 0, 98, 74},
       {11, 45},
       frame,
       caption,
       MAKELPARAM(118, 84)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND top = Make(u"PaintYellow", WS_VISIBLE | c.style, {10, 20, 110, 120}, nullptr, c.exStyle);
    HWND child = Make(u"PaintBlue", WS_CHILD | WS_VISIBLE, {50, 50, 55, 55}, top);
    RECT client;
    ASSERT_TRUE(GetClientRect(top, &client));
    EXPECT_EQ(client, c.client);
    POINT p{0, 0};
    ClientToScreen(top, &p);
    EXPECT_EQ(p.x, c.origin.x);
    EXPECT_EQ(p.y, c.origin.y);
    RECT childRect;
    GetWindowRect(child, &childRect);
    EXPECT_EQ(childRect, (RECT{c.origin.x + 50, c.origin.y + 50, c.origin.x + 55, c.origin.y + 55}));
    Pump();
    // The screen keeps 5-6-5 colours: compare what a colour reads back as.
    auto near = [](COLORREF a, COLORREF b) {
      for (int shift : {0, 8, 16}) {
        // Losing the low three bits moves a channel by at most 7, so a limit of 8 accepts the
        // rounding of the 16-bit screen.
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
      }
      return true;
    };
    EXPECT_PRED2(near, At(10, 20), c.corner);
    EXPECT_PRED2(near, At(12, 22), c.caption);
    EXPECT_EQ(At(c.origin.x, c.origin.y), kYellow);
    EXPECT_EQ(At(c.origin.x + 50, c.origin.y + 50), kBlue);
    // Right and bottom edges are exclusive, so (109, 119) is the last pixel inside {10, 20, 110,
    // 120}.
    EXPECT_PRED2(near, At(109, 119), c.corner);  // the bottom-right corner: border or client
    // WS_CAPTION has more than one bit and shares one with WS_BORDER, so a plain non-zero test
    // would also accept the border-only case.
    if ((c.style & WS_CAPTION) == WS_CAPTION) {
      // A new title repaints the caption it shows in.
      gdi::HDC screen = GetDC(static_cast<HWND>(nullptr));
      gdi::HBRUSH red = gdi::CreateSolidBrush(kRed);
      const RECT band{10, 20, 110, 30};
      // Draws red over the caption behind the window's back. If the new title did not repaint the
      // caption, (12, 22) would stay red.
      gdi::FillRect(screen, &band, red);
      gdi::DeleteObject(red);
      ReleaseDC(static_cast<HWND>(nullptr), screen);
      SetWindowText(top, u"");
      Pump();
      EXPECT_PRED2(near, At(12, 22), c.caption);
    }
    SetWindowPos(top, nullptr, 0, 0, 120, 110, SWP_NOMOVE | SWP_NOZORDER);
    // Read before any Pump(): WM_SIZE has to arrive while SetWindowPos runs.
    EXPECT_EQ(lastSize, c.size);
    DestroyWindow(top);
    made_.erase(made_.begin());
    Pump();
  }
}

TEST_F(UiPaint, ADrawingThreadAndTheUiThreadPaintOneWindowAtOnce) {
  HWND w = Make(u"PaintWhite", WS_VISIBLE, {0, 0, 200, 200});
  Pump();
  std::thread drawer([&] {
    gdi::HBRUSH brush = gdi::CreateSolidBrush(kRed);
    for (int i = 0; i < 200; ++i) {
      gdi::HDC dc = GetDC(w);
      // The thread fills only the left half and the loop below invalidates only the right half.
      // They meet at x = 100 without overlapping, so the final colours do not depend on timing
      // unless one side's clip or drawing state leaks into the other.
      RECT r{0, 0, 100, 200};
      gdi::FillRect(dc, &r, brush);
      ReleaseDC(w, dc);
    }
    gdi::DeleteObject(brush);
  });
  for (int i = 0; i < 200; ++i) {
    RECT r{100, 0, 200, 200};
    InvalidateRect(w, &r, true);
    Pump();
  }
  // The pixels are read only after the last fill has finished.
  drawer.join();
  EXPECT_EQ(At(50, 50), kRed);
  EXPECT_EQ(At(150, 50), kWhite);
}

}  // namespace platform_ui_paint_test
