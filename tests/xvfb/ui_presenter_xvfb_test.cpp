// The path a user's input takes: the SDL2 presenter on a private X server, real mouse and key events from
// xdotool, the messages the windows receive and the frame the presenter shows afterwards.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi/surface.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "support/env_guard.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/xvfb.h"
#include "support/xvfb_tool.h"

// Last: Xlib's macros (None, Bool, Status ...) would clash with the names above.
#include "support/x11_close.h"
#include <X11/Xutil.h>

namespace xvfb_ui_presenter_xvfb_test {

using namespace plat::ui;
namespace gdi = plat::gdi;
using gdi::COLORREF;
using gdi::RGB;

namespace {

std::vector<std::string> logLines;
std::vector<POINT> taps;  // client points of every button-down, drawn as dots
COLORREF childColor = RGB(0, 0, 255);
constexpr COLORREF kAfterReturn = RGB(0, 255, 0);

std::string Point(const char* name, WPARAM wp, LPARAM lp) {
  return std::string(name) + " " + std::to_string(wp) + " " + std::to_string(GET_X_LPARAM(lp)) + "," +
         std::to_string(GET_Y_LPARAM(lp));
}

std::string Key(const char* name, WPARAM vk) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s %lx", name, static_cast<unsigned long>(vk));
  return buffer;
}

LRESULT ChildProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      logLines.push_back(Point(m == WM_LBUTTONDOWN ? "down" : "dblclk", wp, lp));
      SetCapture(w);
      taps.push_back({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      InvalidateRect(w, nullptr, false);
      return 0;
    case WM_MOUSEMOVE: logLines.push_back(Point("move", wp, lp)); return 0;
    case WM_LBUTTONUP:
      logLines.push_back(Point("up", wp, lp));
      ReleaseCapture();
      return 0;
    case WM_KEYDOWN:
      logLines.push_back(Key("keydown", wp));
      if (wp == VK_RETURN) {
        childColor = kAfterReturn;
        InvalidateRect(w, nullptr, false);
      }
      return 0;
    case WM_KEYUP: logLines.push_back(Key("keyup", wp)); return 0;
    case WM_CHAR: logLines.push_back(wp == '\r' ? "char \\r" : std::string("char ") + static_cast<char>(wp)); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      gdi::HDC dc = BeginPaint(w, &ps);
      gdi::HBRUSH fill = gdi::CreateSolidBrush(childColor);
      RECT all{0, 0, 100, 100};
      gdi::FillRect(dc, &all, fill);
      gdi::DeleteObject(fill);
      for (const POINT& p : taps) {
        RECT dot{p.x - 1, p.y - 1, p.x + 2, p.y + 2};
        gdi::FillRect(dc, &dot, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH)));
      }
      EndPaint(w, &ps);
      return 0;
    }
    default: return DefWindowProc(w, m, wp, lp);
  }
}

LRESULT TopProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CLOSE) {
    logLines.push_back("close");
    return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Handles messages until `done` or five seconds pass: the presenter's thread turns X events into input
// on its own time.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    Pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// SDL's X11 driver opens the display that DISPLAY names; the presenter shows the 240x320 device screen
// there until the returned guard lets go of the display (before the server goes, however the test ends).
struct PresenterOn {
  PresenterOn(const Xvfb& server, std::string* why) {
    env.Set("DISPLAY", server.display());
    env.Set("WAYLAND_DISPLAY", std::nullopt);
    env.Set("SDL_VIDEODRIVER", "x11");
    env.Set("ORVANTO_DISPLAY", "sdl");
    gdi::ConfigureScreen(240, 320, 16);
    kind = StartPresenter(why);
  }
  ~PresenterOn() { StopPresenter(); }
  EnvGuard env;
  PresenterKind kind;
};

}  // namespace

TEST(UiXvfb, MouseAndKeysThroughTheSdlWindowReachTheWindowsAndTheFrameShowsThePaint) {
  Xvfb server;
  std::string why;
  if (!server.Start(&why)) ORVANTO_NO_XVFB(why);
  bool xdotool = false;
  server.Xdotool("version", &xdotool);
  ASSERT_TRUE(xdotool) << "xdotool is missing (Debian package xdotool; scripts/setup installs it)";

  PresenterOn presenter(server, &why);
  ASSERT_EQ(presenter.kind, PresenterKind::Sdl) << why;
  const int scale = CurrentPresenterScale();

  WNDCLASS wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ChildProc;
  wc.lpszClassName = u"XvfbChild";
  RegisterClass(&wc);
  wc.style = 0;
  wc.lpfnWndProc = TopProc;
  wc.hbrBackground = gdi::CreateSolidBrush(RGB(255, 255, 255));
  wc.lpszClassName = u"XvfbTop";
  RegisterClass(&wc);
  HWND top = CreateWindowEx(0, u"XvfbTop", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  HWND child =
      CreateWindowEx(0, u"XvfbChild", u"", WS_CHILD | WS_VISIBLE, 10, 20, 100, 100, top, nullptr, nullptr, nullptr);
  SetFocus(child);
  Pump();

  const std::string id = server.Xdotool("search --sync --name '^Orvanto$'");
  ASSERT_FALSE(id.empty());
  const unsigned long xwindow = std::stoul(id);
  // Keys go to the focused X window.
  server.Xdotool("windowfocus --sync " + std::to_string(xwindow));

  // Device point -> a pixel in the middle of its scaled-up square of the SDL window.
  auto at = [&](int x, int y) {
    return " mousemove --window " + std::to_string(xwindow) + " " + std::to_string(x * scale + scale / 2) + " " +
           std::to_string(y * scale + scale / 2);
  };
  const std::vector<std::string> expected = {// a drag that leaves the child keeps going to it (captured)
                                             "down 1 10,10", "move 1 50,50", "move 1 190,230", "up 0 190,230",
                                             // a double tap elsewhere
                                             "down 1 40,40", "up 0 40,40", "dblclk 1 40,40", "up 0 40,40",
                                             // a letter with its character, a soft key, hardware button 1, Return
                                             "keydown 41", "char a", "keyup 41", "keydown 70", "keyup 70", "keydown c1",
                                             "keyup c1", "keydown d", "char \\r", "keyup d"};
  server.Xdotool(at(20, 30) + " mousedown 1 sleep 0.1" + at(60, 70) + " sleep 0.1" + at(200, 250) +
                 " sleep 0.1 mouseup 1 sleep 0.6" + at(50, 60) + " click --repeat 2 --delay 80 1");
  ASSERT_TRUE(PumpUntil([&] { return logLines.size() >= 8; })) << testing::PrintToString(logLines);
  const uint64_t framesBefore = PresentedFrames();
  server.Xdotool("key --window " + std::to_string(xwindow) + " a F1 F3 Return");
  ASSERT_TRUE(PumpUntil([&] { return logLines.size() >= expected.size(); })) << testing::PrintToString(logLines);
  EXPECT_EQ(logLines, expected);

  // The paint that Return caused reaches the window without being asked for.
  EXPECT_TRUE(PumpUntil([&] { return PresentedFrames() > framesBefore; }));
  const gdi::RgbImage shown = PresentedImage();
  ASSERT_EQ(shown.width, 240);
  ASSERT_EQ(shown.height, 320);
  EXPECT_EQ(gdi::CountDifferentPixels(shown, ScreenImage(), 0), 0u);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &shown.rgb[(static_cast<size_t>(y) * shown.width + x) * 3];
    return RGB(p[0], p[1], p[2]);
  };
  EXPECT_EQ(pixel(60, 60), kAfterReturn);          // the child, repainted
  EXPECT_EQ(pixel(20, 30), RGB(0, 0, 0));          // the dot where the drag began
  EXPECT_EQ(pixel(50, 60), RGB(0, 0, 0));          // and where the double tap landed
  EXPECT_EQ(pixel(200, 250), RGB(255, 255, 255));  // the top window around it

  // Closing the SDL window is the device's close: WM_CLOSE to the active window.
  logLines.clear();
  SendDeleteWindow(server.display(), xwindow);
  EXPECT_TRUE(PumpUntil([&] { return !logLines.empty(); }));
  EXPECT_EQ(logLines, std::vector<std::string>{"close"});

  StopPresenter();
  DestroyWindow(top);
  Pump();
}

TEST(UiXvfb, ShowTestPrintsWhatTapsAndKeysProduceAndEndsWithItsWindow) {
  Xvfb server;
  std::string why;
  if (!server.Start(&why)) ORVANTO_NO_XVFB(why);
  TestDir dir;
  const ToolWindow window = StartToolWindow(server, dir, "show-test");
  ASSERT_NE(window.out, nullptr);
  ASSERT_FALSE(window.id.empty());
  FILE* tool = window.out;
  const unsigned long xwindow = std::stoul(window.id);
  // The default screen is 1024 pixels square, and no window manager adds a frame.
  const int scale = PresenterScale(240, 320, 1024, 1024);
  server.Xdotool("windowfocus --sync " + window.id + " mousemove --window " + std::to_string(xwindow) + " " +
                 std::to_string(10 * scale + 1) + " " + std::to_string(12 * scale + 1) + " click 1 key a");
  std::string out;
  EXPECT_TRUE(ReadUntil(fileno(tool), "scene WM_KEYUP", &out)) << out;
  SendDeleteWindow(server.display(), xwindow);
  ReadUntil(fileno(tool), "\n\n", &out);  // to the end
  EXPECT_EQ(pclose(tool), 0) << ReadText(dir / "err");
  // The character comes from the desktop's text input; its key carries the mark (bit 25) that keeps the
  // key from making a second one.
  EXPECT_EQ(out,
            "scene WM_LBUTTONDOWN x=10 y=12 wParam=1\n"
            "scene WM_LBUTTONUP x=10 y=12 wParam=0\n"
            "scene WM_KEYDOWN vk=0x41 lParam=0x02000001\n"
            "scene WM_CHAR 'a' vk=0x61 lParam=0x00000001\n"
            "scene WM_KEYUP vk=0x41 lParam=0xc2000001\n"
            "scene WM_CLOSE \n");
}

TEST(UiXvfb, ShowTestWithoutADisplaySaysSo) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "show-test", "null", "ORVANTO_DISPLAY=none ");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err, "orvanto-tool: show-test needs a display (ORVANTO_DISPLAY=none or no DISPLAY)\n");
}

TEST(UiXvfb, TheClipboardIsTheDesktopsWhileTheSdlWindowShows) {
  Xvfb server;
  std::string why;
  if (!server.Start(&why)) ORVANTO_NO_XVFB(why);
  EnvGuard env;
  env.Set("DISPLAY", server.display());
  env.Set("WAYLAND_DISPLAY", std::nullopt);
  env.Set("SDL_VIDEODRIVER", "x11");
  env.Set("ORVANTO_DISPLAY", "sdl");
  SetClipboardText(u"kept in the process");  // headless: no desktop yet
  gdi::ConfigureScreen(240, 320, 16);
  ASSERT_EQ(StartPresenter(&why), PresenterKind::Sdl) << why;
  {
    struct Stop {
      ~Stop() { StopPresenter(); }
    } stop;
    ASSERT_TRUE(SetClipboardText(u"Grüße from the player"));
    EXPECT_EQ(GetClipboardText(), u"Grüße from the player");
    // Another client of the X server sees an owner of the desktop's clipboard.
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_NE(XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", 0)), 0u);
    XCloseDisplay(display);
  }
  EXPECT_EQ(GetClipboardText(), u"kept in the process");
}

// A dark screen shows black and presents nothing however much is drawn; lit again, it shows the surface.
// The desktop's screen saver runs unless it is held off.
TEST(UiXvfb, ADarkScreenPresentsNothingAndTheScreenSaverIsHeldOnRequest) {
  Xvfb server;
  std::string why;
  if (!server.Start(&why)) ORVANTO_NO_XVFB(why);
  PresenterOn presenter(server, &why);
  ASSERT_EQ(presenter.kind, PresenterKind::Sdl) << why;
  gdi::HBRUSH red = gdi::CreateSolidBrush(RGB(255, 0, 0));
  // Releasing the DC tells the presenter something was drawn.
  auto draw = [&] {
    gdi::HDC dc = plat::ui::GetDC(HWND{});
    RECT all{0, 0, 240, 320};
    gdi::FillRect(dc, &all, red);
    plat::ui::ReleaseDC(HWND{}, dc);
  };
  draw();
  auto black = [](const gdi::RgbImage& image) {
    for (uint8_t v : image.rgb)
      if (v) return false;
    return !image.rgb.empty();
  };
  EXPECT_FALSE(black(PresentedImage()));

  SetScreenLit(false);
  EXPECT_TRUE(black(PresentedImage()));
  const uint64_t frames = PresentedFrames();
  for (int i = 0; i < 20; ++i) draw();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(PresentedFrames(), frames);
  EXPECT_TRUE(black(ScreenImage()));
  SetScreenLit(true);
  EXPECT_FALSE(black(PresentedImage()));
  gdi::DeleteObject(red);

  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(sdl, nullptr);
  auto enabled = reinterpret_cast<int (*)()>(dlsym(sdl, "SDL_IsScreenSaverEnabled"));
  ASSERT_NE(enabled, nullptr);
  EXPECT_EQ(enabled(), 1) << "the desktop's saver runs while the player shows";
  HoldScreenSaver(true);
  EXPECT_EQ(enabled(), 0);
  HoldScreenSaver(false);
  EXPECT_EQ(enabled(), 1);
  dlclose(sdl);
}

// What the desktop shows of the SDL window, a device pixel per square of the factor; empty when a square
// is not of one colour or the window cannot be read.
gdi::RgbImage DesktopImage(const std::string& displayName, unsigned long window, int scale) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return {};
  gdi::RgbImage image;
  if (XImage* x = XGetImage(display, window, 0, 0, 240 * scale, 320 * scale, AllPlanes, ZPixmap)) {
    auto channel = [](unsigned long pixel, unsigned long mask) {
      for (; mask && !(mask & 1); mask >>= 1) pixel >>= 1;
      return static_cast<uint8_t>(pixel & mask);
    };
    bool uniform = true;
    for (int y = 0; y < 320; ++y) {
      for (int x0 = 0; x0 < 240; ++x0) {
        const unsigned long pixel = XGetPixel(x, x0 * scale, y * scale);
        for (int i = 0; i < scale * scale; ++i)
          uniform = uniform && XGetPixel(x, x0 * scale + i % scale, y * scale + i / scale) == pixel;
        image.rgb.push_back(channel(pixel, x->red_mask));
        image.rgb.push_back(channel(pixel, x->green_mask));
        image.rgb.push_back(channel(pixel, x->blue_mask));
      }
    }
    XDestroyImage(x);
    if (uniform) {
      image.width = 240;
      image.height = 320;
    } else {
      image.rgb.clear();
    }
  }
  XCloseDisplay(display);
  return image;
}

// Only what changed goes to the desktop, a frame at a time: changes at every edge of the screen, a single
// pixel, and two places in one frame each reach the desktop whole and leave the rest as it was.
TEST(UiXvfb, EachChangeOfTheScreenReachesTheDesktopWhole) {
  Xvfb server;
  std::string why;
  if (!server.Start(&why)) ORVANTO_NO_XVFB(why);
  PresenterOn presenter(server, &why);
  ASSERT_EQ(presenter.kind, PresenterKind::Sdl) << why;
  const int scale = CurrentPresenterScale();
  const std::string id = server.Xdotool("search --name '^Orvanto$'");
  ASSERT_FALSE(id.empty());
  const unsigned long xwindow = std::stoul(id);
  struct Fill {
    RECT r;
    COLORREF color;
  };
  const std::vector<std::vector<Fill>> frames = {
      {{{0, 0, 240, 320}, RGB(255, 255, 255)}},                                       // all of it
      {{{0, 0, 1, 1}, RGB(255, 0, 0)}},                                               // the first pixel
      {{{239, 319, 240, 320}, RGB(0, 0, 255)}},                                       // the last
      {{{100, 0, 140, 320}, RGB(0, 128, 0)}},                                         // a column
      {{{0, 150, 240, 151}, RGB(8, 4, 8)}},                                           // a row, dark
      {{{101, 151, 102, 152}, RGB(200, 100, 50)}},                                    // one pixel in both
      {{{10, 10, 30, 30}, RGB(1, 2, 3)}, {{200, 290, 239, 300}, RGB(90, 180, 250)}},  // two places
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    gdi::HDC dc = plat::ui::GetDC(HWND{});
    for (const Fill& fill : frames[i]) {
      gdi::HBRUSH brush = gdi::CreateSolidBrush(fill.color);
      gdi::FillRect(dc, &fill.r, brush);
      gdi::DeleteObject(brush);
    }
    plat::ui::ReleaseDC(HWND{}, dc);
    const gdi::RgbImage screen = ScreenImage();
    gdi::RgbImage desktop;
    EXPECT_TRUE(PumpUntil([&] {
      desktop = DesktopImage(server.display(), xwindow, scale);
      return !desktop.rgb.empty() && gdi::CountDifferentPixels(desktop, screen, 0) == 0;
    })) << "frame "
        << i << ": " << (desktop.rgb.empty() ? "unreadable or not scaled whole" : "differs");
  }
}

// The window's factor: the largest whole one that fits the usable area in both directions, never below 1.
TEST(UiPresenterScale, LargestWholeFactorThatFitsTheUsableArea) {
  struct Case {
    int screenW, screenH, usableW, usableH, scale;
  };
  const Case cases[] = {
      {240, 320, 1366, 768 - 32, 2},                                 // a laptop's panel, less a title bar
      {240, 320, 1920, 1080, 3},     {240, 320, 1536, 864 - 60, 2},  // 1920x1080 at 125 %, less a task bar
      {240, 320, 960, 2000, 4},                                      // the width bounds a portrait desk
      {640, 480, 1024, 768, 1},      {480, 640, 800, 600, 1},        // too small for even one: still 1
      {240, 320, 0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PresenterScale(c.screenW, c.screenH, c.usableW, c.usableH), c.scale)
        << c.screenW << "x" << c.screenH << " in " << c.usableW << "x" << c.usableH;
  }
}

// On real X screens the SDL window takes that factor of the display it opens on.
TEST(UiXvfb, TheWindowFitsTheScreen) {
  struct Case {
    const char* screen;
    int scale;
  };
  for (const Case c : {Case{"1024x768x24", 2}, Case{"1920x1200x24", 3}}) {
    SCOPED_TRACE(c.screen);
    Xvfb server;
    std::string why;
    if (!server.Start(&why, c.screen)) ORVANTO_NO_XVFB(why);
    PresenterOn presenter(server, &why);
    ASSERT_EQ(presenter.kind, PresenterKind::Sdl) << why;
    EXPECT_EQ(CurrentPresenterScale(), c.scale);
    const std::string id = server.Xdotool("search --sync --name '^Orvanto$'");
    ASSERT_FALSE(id.empty());
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, std::stoul(id), &attributes);
    XCloseDisplay(display);
    EXPECT_EQ(attributes.width, 240 * c.scale);
    EXPECT_EQ(attributes.height, 320 * c.scale);
  }
}

}  // namespace xvfb_ui_presenter_xvfb_test
