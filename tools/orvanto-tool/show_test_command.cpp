// orvanto-tool show-test: the drawing layer's test scene in three windows, shown through the SDL2
// presenter so a person can look at it and try the stylus and the keys. Every stylus and key message a
// window receives is printed as one line; closing the SDL window ends the command.
#include <cstdio>
#include <string>

#include "command.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/test_scene.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

using namespace plat::ui;
namespace gdi = plat::gdi;

// Puts three windows of one class on the screen and logs the input each receives. The windows
// share ShowProc and are told apart by a number, 1 to 3, kept in their user data: NameOf turns it
// into a name for the log, and painting uses it to choose between the scene and a line of text.
// RunShowTest starts the presenter, makes the windows, stores the numbers and handles messages
// until WM_CLOSE posts the quit. A window whose number is not yet stored would be logged as the
// popup.
const char* NameOf(HWND window) {
  const LONG_PTR id = GetWindowLong(window, GWL_USERDATA);
  return id == 1 ? "scene" : id == 2 ? "small-scene" : "popup";
}

void Print(HWND window, const char* message, const std::string& detail) {
  std::printf("%s %s %s\n", NameOf(window), message, detail.c_str());
  std::fflush(stdout);
}

// The coordinate macros give signed values, which matters while the stylus is captured: a drag
// five pixels past the left edge reads x=-5, not 65531.
std::string PointText(WPARAM wp, LPARAM lp) {
  return "x=" + std::to_string(GET_X_LPARAM(lp)) + " y=" + std::to_string(GET_Y_LPARAM(lp)) +
         " wParam=" + std::to_string(wp);
}

std::string KeyText(WPARAM vk, LPARAM lp) {
  // Even a 16-digit key value fits: 5 + 16 + 10 + 8 characters and the closing zero make 40.
  char buffer[48];
  // Going through uint32_t drops the sign extension of a 64-bit lp, so a key-up value such as
  // 0xC0000001 prints as eight digits.
  std::snprintf(buffer, sizeof buffer, "vk=0x%02lx lParam=0x%08lx", static_cast<unsigned long>(vk),
                static_cast<unsigned long>(static_cast<uint32_t>(lp)));
  return buffer;
}

LRESULT ShowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_LBUTTONDOWN:
      SetCapture(w);  // a drag stays with the window it began in
      Print(w, "WM_LBUTTONDOWN", PointText(wp, lp));
      return 0;
    // With CS_DBLCLKS the second press of a double tap arrives as this message in place of
    // WM_LBUTTONDOWN, so it must take the capture as well.
    case WM_LBUTTONDBLCLK:
      SetCapture(w);
      Print(w, "WM_LBUTTONDBLCLK", PointText(wp, lp));
      return 0;
    case WM_MOUSEMOVE: Print(w, "WM_MOUSEMOVE", PointText(wp, lp)); return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      Print(w, "WM_LBUTTONUP", PointText(wp, lp));
      return 0;
    case WM_KEYDOWN: Print(w, "WM_KEYDOWN", KeyText(wp, lp)); return 0;
    case WM_KEYUP: Print(w, "WM_KEYUP", KeyText(wp, lp)); return 0;
    case WM_CHAR: {
      // Characters outside printable ASCII show as '?', so that Enter, for one, does not break the
      // line; the code itself follows in hexadecimal.
      const char c = wp >= 0x20 && wp < 0x7F ? static_cast<char>(wp) : '?';
      Print(w, "WM_CHAR", std::string("'") + c + "' " + KeyText(wp, lp));
      return 0;
    }
    case WM_CLOSE:
      Print(w, "WM_CLOSE", "");
      PostQuitMessage(0);
      return 0;
    // BeginPaint also marks the area as painted; without it the window would keep being asked to
    // paint.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      gdi::HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      // Number 3 is the popup. The other two draw the scene at their own client size, which right
      // and bottom give because a client rectangle starts at 0,0.
      if (GetWindowLong(w, GWL_USERDATA) == 3) {
        const std::u16string text = u"Tap or press a key";
        gdi::DrawText(dc, text.c_str(), -1, &r, gdi::DT_CENTER | gdi::DT_SINGLELINE);
      } else {
        gdi::DrawTestScene(dc, r.right, r.bottom);
      }
      EndPaint(w, &ps);
      return 0;
    }
    default: return DefWindowProc(w, m, wp, lp);
  }
}

int RunShowTest(std::span<char*> args) {
  if (!args.empty()) return tool::Fail("usage: show-test");
  std::string error;
  if (StartPresenter(&error) != PresenterKind::Sdl) {
    return tool::Fail("show-test needs a display" +
                      (error.empty() ? std::string(" (ORVANTO_DISPLAY=none or no DISPLAY)") : ": " + error));
  }
  const int width = plat::device::ScreenWidth(), height = plat::device::ScreenHeight();
  WNDCLASS wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ShowProc;
  wc.hbrBackground = gdi::CreateSolidBrush(gdi::RGB(255, 255, 224));
  wc.lpszClassName = u"OrvantoShowTest";
  RegisterClass(&wc);
  // The scene over the whole screen, a small copy of it in a child at the bottom right, and an owned
  // popup above both.
  HWND scene =
      CreateWindowEx(0, wc.lpszClassName, u"", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  // On a 240x320 screen this child is 120x160 at 120,160, and the popup below is 180x40 at 30,40.
  HWND small = CreateWindowEx(0, wc.lpszClassName, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, width / 2, height / 2,
                              width / 2, height / 2, scene, nullptr, nullptr, nullptr);
  HWND popup = CreateWindowEx(0, wc.lpszClassName, u"", WS_POPUP | WS_VISIBLE | WS_BORDER, width / 8, height / 8,
                              width * 3 / 4, height / 8, scene, nullptr, nullptr, nullptr);
  // The handles are known only once the windows exist, so the numbers come after creation, and the
  // repaint of the scene is requested after that.
  SetWindowLong(scene, GWL_USERDATA, 1);
  SetWindowLong(small, GWL_USERDATA, 2);
  SetWindowLong(popup, GWL_USERDATA, 3);
  InvalidateRect(scene, nullptr, true);
  SetFocus(scene);

  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  StopPresenter();
  // Destroying the scene takes its child and its owned popup with it. This has to come before
  // UnregisterClass, which fails while a window of the class still exists.
  DestroyWindow(scene);
  UnregisterClass(wc.lpszClassName, nullptr);
  return 0;
}

// The initialiser runs at program start and enters the command in the tool's table; the empty
// second string goes with a command that takes no arguments.
const bool registered =
    tool::Register({"show-test", "",
                    "shows the drawing layer's test scene in windows through SDL2 and prints the stylus and key "
                    "messages they receive",
                    &RunShowTest});

}  // namespace
