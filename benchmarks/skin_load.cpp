// links: skin
// A skin switch: loading the built-in skin package (extract, read the script, decode its pictures) and
// painting its first frame at 480x640 — the 240x320 built-in skin scaled to the screen, and the 480x640
// default package as it is. Goal: under 100 ms, so that a skin switch feels instant.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/ui_cache.h"

namespace {

namespace ui = plat::ui;

constexpr int kWidth = 480, kHeight = 640;

// Headless, on a 480x640 device, with a data folder of its own.
const bool environment = [] {
  setenv("ORVANTO_DISPLAY", "none", 1);
  setenv("ORVANTO_DEVICE", "pocketpc:480x640", 1);
  static char home[] = "/tmp/orvanto-bench-skin-XXXXXX";
  if (mkdtemp(home)) setenv("ORVANTO_HOME", home, 1);
  return true;
}();

orv::Skin* g_skin = nullptr;

ui::LRESULT SkinWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (g_skin && g_skin->HandleWindowMessage(window, message, wParam, lParam, true)) return 0;
  return ui::DefWindowProc(window, message, wParam, lParam);
}

ui::HWND MainWindow() {
  static const ui::HWND window = [] {
    plat::gdi::ConfigureScreen(kWidth, kHeight, 16);
    ui::WNDCLASS skinClass;
    skinClass.lpfnWndProc = SkinWindowProc;
    skinClass.lpszClassName = u"BenchSkinWindow";
    ui::RegisterClass(&skinClass);
    return ui::CreateWindowEx(0, skinClass.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, kWidth, kHeight,
                              nullptr, nullptr, nullptr, nullptr);
  }();
  return window;
}

// Load, fit and paint the first frame, as a skin switch does.
void LoadAndPaint(benchmark::State& state, const std::u16string& package) {
  const ui::HWND window = MainWindow();
  for (auto _ : state) {
    orv::UICache::Release();
    orv::Skin skin(window, nullptr);
    if (!skin.LoadFile(package)) {
      state.SkipWithError("the skin does not load");
      return;
    }
    orv::FitSkinToWindow(skin, window);
    g_skin = &skin;
    ui::InvalidateRect(window, nullptr, true);
    ui::UpdateWindow(window);
    g_skin = nullptr;
  }
  orv::UICache::Release();
}

void BM_BuiltInSkinScaledTo480x640(benchmark::State& state) {
  std::u16string path;
  if (!orv::WriteBuiltInSkinPackage(&path)) return state.SkipWithError("no built-in skin");
  LoadAndPaint(state, path);
}
BENCHMARK(BM_BuiltInSkinScaledTo480x640)->Unit(benchmark::kMillisecond);

void BM_DefaultPackage480x640(benchmark::State& state) {
  LoadAndPaint(state, ORVANTO_BENCH_BIN_DIR u"/default-480x640.osz");
}
BENCHMARK(BM_DefaultPackage480x640)->Unit(benchmark::kMillisecond);

}  // namespace
