// links: platform
// What the window system costs while the player shows something: a 480x640 screen with twenty child
// windows, one of them invalidated at 30 Hz for three seconds, headless and through the SDL2 window on a
// private X server (Xvfb; left out when it is not installed). The figure is the process's CPU time
// (getrusage: the UI thread's painting and the presenter's thread) per second of wall time, as
// "cpu_percent" of one core; the X server's own time is not counted. Goal: under 5%. The idle cases
// wait one (and three) seconds in GetMessage with the presenter running: about zero, and no more for the
// longer wait, as nothing polls.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/sync/thread_id.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "support/xvfb.h"

namespace {

using namespace plat::ui;
namespace gdi = plat::gdi;

constexpr int kWidth = 480, kHeight = 640, kChildren = 20;
constexpr UINT kFrameMs = 33;

double CpuSeconds() {
  rusage use;
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

int paintCount = 0;
int ticksLeft = 0;
HWND animated = nullptr;

// A child paints a changing colour and a line of text, as a skin's time display would.
LRESULT ChildProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_PAINT) return DefWindowProc(w, m, wp, lp);
  PAINTSTRUCT ps;
  gdi::HDC dc = BeginPaint(w, &ps);
  ++paintCount;
  gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::RGB(paintCount * 7 & 0xFF, 80, 160));
  RECT r;
  GetClientRect(w, &r);
  gdi::FillRect(dc, &r, brush);
  gdi::DeleteObject(brush);
  const std::u16string text = u"00:0" + std::u16string(1, static_cast<char16_t>(u'0' + paintCount % 10));
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, gdi::DT_CENTER | gdi::DT_SINGLELINE);
  EndPaint(w, &ps);
  return 0;
}

// The top window's timer invalidates the animated child until the run's ticks are spent.
LRESULT TopProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_TIMER) {
    InvalidateRect(animated, nullptr, true);
    if (--ticksLeft <= 0) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

struct Scene {
  Scene() {
    gdi::ConfigureScreen(kWidth, kHeight, 16);
    static const bool registered = [] {
      WNDCLASS wc;
      wc.lpfnWndProc = TopProc;
      wc.hbrBackground = gdi::CreateSolidBrush(gdi::RGB(255, 255, 255));
      wc.lpszClassName = u"BenchTop";
      RegisterClass(&wc);
      wc.lpfnWndProc = ChildProc;
      wc.hbrBackground = gdi::CreateSolidBrush(gdi::RGB(200, 200, 200));
      wc.lpszClassName = u"BenchChild";
      RegisterClass(&wc);
      return true;
    }();
    (void)registered;
    top = CreateWindowEx(0, u"BenchTop", u"", WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    // Four columns of five, 100x100 each, with gaps.
    for (int i = 0; i < kChildren; ++i) {
      HWND child = CreateWindowEx(0, u"BenchChild", u"", WS_CHILD | WS_VISIBLE, 16 + (i % 4) * 116, 16 + (i / 4) * 124,
                                  100, 100, top, nullptr, nullptr, nullptr);
      if (i == 7) animated = child;
    }
    Drain();
  }
  ~Scene() {
    DestroyWindow(top);
    Drain();
  }
  static void Drain() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  HWND top = nullptr;
};

// Runs the message loop for `seconds` of 30 Hz invalidation and reports the CPU share.
void Animate(benchmark::State& state, int seconds) {
  Scene scene;
  for (auto _ : state) {
    paintCount = 0;
    ticksLeft = seconds * 1000 / static_cast<int>(kFrameMs);
    const uint64_t frames0 = PresentedFrames();
    SetTimer(scene.top, 1, kFrameMs, nullptr);
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;
    KillTimer(scene.top, 1);
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["paints_per_s"] = paintCount / wall;
    state.counters["frames_per_s"] = static_cast<double>(PresentedFrames() - frames0) / wall;
  }
}

// Seconds (the argument) in GetMessage with nothing to do; another thread ends the wait.
void Idle(benchmark::State& state) {
  Scene scene;
  // The first frame is shown before the wait begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Scene::Drain();
  for (auto _ : state) {
    const uint32_t ui = plat::sync::GetCurrentThreadId();
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const int64_t seconds = state.range(0);
    std::thread waker([ui, seconds] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      PostThreadMessage(ui, WM_QUIT, 0, 0);
    });
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    waker.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.SetIterationTime(wall);
    state.counters["cpu_ms_per_s"] = 1000.0 * (CpuSeconds() - cpu0) / wall;
  }
}

// The SDL2 window on a private X server for the length of one benchmark.
struct SdlOnXvfb {
  bool Start(benchmark::State& state) {
    std::string why;
    if (!server.Start(&why)) {
      state.SkipWithError(("no X server: " + why).c_str());
      return false;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("ORVANTO_DISPLAY", "sdl", 1);
    unsetenv("WAYLAND_DISPLAY");
    gdi::ConfigureScreen(kWidth, kHeight, 16);
    if (StartPresenter(&why) != PresenterKind::Sdl) {
      state.SkipWithError(("SDL window: " + why).c_str());
      return false;
    }
    return true;
  }
  ~SdlOnXvfb() { StopPresenter(); }
  Xvfb server;
};

void BM_Animate30HzHeadless(benchmark::State& state) { Animate(state, 3); }

void BM_Animate30HzSdlXvfb(benchmark::State& state) {
  SdlOnXvfb sdl;
  if (sdl.Start(state)) Animate(state, 3);
}

void BM_IdleHeadless(benchmark::State& state) { Idle(state); }

void BM_IdleSdlXvfb(benchmark::State& state) {
  SdlOnXvfb sdl;
  if (sdl.Start(state)) Idle(state);
}

BENCHMARK(BM_Animate30HzHeadless)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Animate30HzSdlXvfb)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleHeadless)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleSdlXvfb)->Arg(1)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
