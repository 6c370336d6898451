// Statics (text, colours from the parent, images, a host window with its own procedure) and the
// progress bar.
#include "platform/controls/static.h"

#include "controls_test_support.h"
#include "platform/controls/progress.h"

namespace platform_controls_static_test {

using namespace controls_test;
namespace controls = plat::controls;
namespace gdi = plat::gdi;

namespace {

// Checks the static control and the progress bar by what reaches the screen and by what they
// answer to messages. The fixture's Make creates the control inside the parent and pumps, so the
// first paint is done when it returns; At and AnyPixel then read the screen. StaticBrush is shared
// with the parent's procedure and set to null by each SetUp, so a test that wants a colour sets it
// before Make.
class Statics : public ControlsTest {};

// Answers WM_USER with a value the test can recognise and leaves the rest to DefWindowProc, so the
// window text has to survive without the static's own procedure.
LRESULT HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) return 42;
  return DefWindowProc(w, m, wp, lp);
}

}  // namespace

TEST_F(Statics, TextTakesTheParentsColoursAndFollowsSetWindowText) {
  const gdi::COLORREF red = gdi::RGB(255, 0, 0);
  StaticBrush() = gdi::CreateSolidBrush(red);
  HWND label = Make(controls::WC_STATIC, u"", controls::SS_LEFT, {10, 10, 110, 30}, 1);
  EXPECT_EQ(At(50, 20), red);  // the parent's brush fills it
  // With no text yet, no pixel may have the text colour; a hit after SetWindowText can then come
  // only from the new text.
  EXPECT_FALSE(AnyPixel({10, 10, 110, 30}, gdi::GetSysColor(gdi::COLOR_STATICTEXT)));
  SetWindowText(label, u"Preamp:");
  Pump();
  EXPECT_EQ(GetWindowTextString(label), u"Preamp:");
  EXPECT_TRUE(AnyPixel({10, 10, 110, 30}, gdi::GetSysColor(gdi::COLOR_STATICTEXT)));
  // Disabled text is grey.
  EnableWindow(label, false);
  Pump();
  EXPECT_FALSE(AnyPixel({10, 10, 110, 30}, gdi::GetSysColor(gdi::COLOR_STATICTEXT)));
  EXPECT_TRUE(AnyPixel({10, 10, 110, 30}, gdi::GetSysColor(gdi::COLOR_GRAYTEXT)));
  gdi::DeleteObject(StaticBrush());
}

TEST_F(Statics, BitmapAndFontAreKept) {
  HWND picture = Make(controls::WC_STATIC, u"", controls::SS_BITMAP, {10, 40, 60, 90}, 2);
  gdi::HDC screen = gdi::CreateScreenDC();
  gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, 8, 8);
  gdi::DeleteDC(screen);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
  RECT all{0, 0, 8, 8};
  gdi::FillRect(dc, &all, gdi::GetSysColorBrush(gdi::COLOR_HIGHLIGHT));
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  // The answer is the image held before, none here. The 8x8 bitmap lands at the control's top left
  // corner unstretched, on 10..17 by 40..47, so (14, 44) shows it and (30, 60) does not.
  EXPECT_EQ(SendMessage(picture, controls::STM_SETIMAGE, controls::IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
  EXPECT_EQ(SendMessage(picture, controls::STM_GETIMAGE, controls::IMAGE_BITMAP, 0), reinterpret_cast<LPARAM>(bitmap));
  Pump();
  EXPECT_EQ(At(14, 44), gdi::GetSysColor(gdi::COLOR_HIGHLIGHT));
  EXPECT_NE(At(30, 60), gdi::GetSysColor(gdi::COLOR_HIGHLIGHT));

  gdi::HFONT font = static_cast<gdi::HFONT>(gdi::GetStockObject(gdi::SYSTEM_FONT));
  SendMessage(picture, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
  EXPECT_EQ(SendMessage(picture, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
  // The control goes first, so it never holds a bitmap that has been deleted.
  DestroyWindow(picture);
  gdi::DeleteObject(bitmap);
}

TEST_F(Statics, AStaticHostWindowRunsTheProcedureThatReplacedItsOwn) {
  HWND host = CreateWindowEx(0, controls::WC_STATIC, u"Moving Library...", 0, 0, 0, 100, 50, nullptr, nullptr, nullptr,
                             nullptr);
  ASSERT_NE(host, nullptr);
  SetWindowLongPtr(host, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProc));
  EXPECT_EQ(SendMessage(host, WM_USER, 0, 0), 42);
  EXPECT_EQ(GetWindowTextString(host), u"Moving Library...");
  DestroyWindow(host);
}

TEST_F(Statics, ProgressKeepsItsPositionInRangeAndFillsUpToIt) {
  HWND bar = Make(controls::PROGRESS_CLASS, u"", controls::PBS_SMOOTH, {10, 100, 110, 116}, 1);
  EXPECT_EQ(SendMessage(bar, controls::PBM_GETRANGE, 0, 0), 100);  // 0..100 at first
  SendMessage(bar, controls::PBM_SETRANGE32, 0, 10);
  struct Case {
    UINT message;
    WPARAM wParam;
    LRESULT answer;
    int position;
  };
  // The rows run in order on one bar, each starting from the position the row before left; the
  // answer is the old position, or the old step for PBM_SETSTEP. With the range 0..10, 50 is held
  // at 10, while stepping by 2 from 9 gives 11, passes the end and wraps to 1.
  const Case cases[] = {
      {controls::PBM_SETPOS, 4, 0, 4},
      {controls::PBM_SETPOS, 50, 4, 10},
      {controls::PBM_DELTAPOS, WPARAM(-3), 10, 7},
      {controls::PBM_SETSTEP, 2, 10, 7},
      {controls::PBM_STEPIT, 0, 7, 9},
      {controls::PBM_STEPIT, 0, 9, 1},
      {controls::PBM_SETPOS, WPARAM(-5), 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessage(bar, c.message, c.wParam, 0), c.answer) << c.message;
    EXPECT_EQ(SendMessage(bar, controls::PBM_GETPOS, 0, 0), c.position) << c.message;
  }
  // Half of the range fills half of the bar's 100 pixels, up to about x = 60, so x = 30 is filled
  // and x = 90 is not.
  SendMessage(bar, controls::PBM_SETPOS, 5, 0);
  Pump();
  const gdi::COLORREF fill = gdi::GetSysColor(gdi::COLOR_HIGHLIGHT);
  EXPECT_EQ(At(30, 108), fill);
  EXPECT_NE(At(90, 108), fill);
  // The range in 16-bit halves answers the old one.
  EXPECT_EQ(SendMessage(bar, controls::PBM_SETRANGE, 0, MAKELPARAM(0, 100)), MAKELPARAM(0, 10));
}

}  // namespace platform_controls_static_test
