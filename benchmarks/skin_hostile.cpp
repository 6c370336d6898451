// links: skin
// Hostile skin packages that once stalled the loader or the drawing: 50,000 and 100,000 BUTTON lines
// (adding an element walked back over all the others for the last GROUP), three and four panels naming
// their own script (each nested to the depth limit: K^8 loads), and a DIAL whose radii are the 32-bit
// extremes (its polygon and lines were walked pixel by pixel, off the screen). Each is loaded, fitted and
// painted at 240x320 as a skin switch does; the time must grow with the script's lines, not their square.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/skin_package_writer.h"
#include "skin/ui_cache.h"
#include "support/bmp_writer.h"

namespace {

namespace ui = plat::ui;

constexpr int kWidth = 240, kHeight = 320;

std::string g_folder;

const bool environment = [] {
  setenv("ORVANTO_DISPLAY", "none", 1);
  setenv("ORVANTO_DEVICE", "pocketpc:240x320", 1);
  static char home[] = "/tmp/orvanto-bench-hostile-XXXXXX";
  if (mkdtemp(home)) {
    setenv("ORVANTO_HOME", home, 1);
    g_folder = home;
  }
  return true;
}();

ui::HWND MainWindow() {
  static const ui::HWND window = [] {
    plat::gdi::ConfigureScreen(kWidth, kHeight, 16);
    ui::WNDCLASS skinClass;
    skinClass.lpfnWndProc = ui::DefWindowProc;
    skinClass.lpszClassName = u"BenchHostileSkinWindow";
    ui::RegisterClass(&skinClass);
    return ui::CreateWindowEx(0, skinClass.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, kWidth, kHeight,
                              nullptr, nullptr, nullptr, nullptr);
  }();
  return window;
}

// A package of a 240x320 background and the script: its first two lines name the background.
std::u16string MakePackage(const std::string& name, const std::string& lines) {
  const std::vector<uint8_t> back =
      bmp_test::EncodeBmp24(kWidth, kHeight, [](int, int) { return plat::gdi::RGB(40, 80, 120); });
  const std::string path = g_folder + "/" + name + ".osz";
  std::ofstream(path, std::ios::binary) << skin_test::StoredZip(
      {{"script.txt", "BITMAP 100,back.bmp\nBACKGROUND 100\n" + lines}, {"back.bmp", std::string(back.begin(), back.end())}});
  return plat::text::Utf8ToUtf16(path);
}

void LoadAndPaint(benchmark::State& state, const std::u16string& package) {
  const ui::HWND window = MainWindow();
  for (auto _ : state) {
    orv::UICache::Release();
    orv::Skin skin(window, nullptr);
    if (!skin.LoadFile(package)) return state.SkipWithError("the skin does not load");
    orv::FitSkinToWindow(skin, window);
    plat::gdi::HDC dc = ui::GetDC(window);
    skin.PaintAll(window, dc);
    ui::ReleaseDC(window, dc);
  }
  orv::UICache::Release();
}

void BM_ButtonLines(benchmark::State& state) {
  std::string lines;
  for (int64_t i = 0; i < state.range(0); ++i)
    lines += "BUTTON B" + std::to_string(i) + ",100,100,RECT[0;0;10;10],0,0,10,10,0,0,0,0\n";
  LoadAndPaint(state, MakePackage("buttons" + std::to_string(state.range(0)), lines));
}
BENCHMARK(BM_ButtonLines)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PanelsNamingTheirOwnScript(benchmark::State& state) {
  std::string lines;
  for (int64_t i = 0; i < state.range(0); ++i) lines += "PANEL P" + std::to_string(i) + ",script.txt,0,0,10,10,1,0,0\n";
  LoadAndPaint(state, MakePackage("self" + std::to_string(state.range(0)), lines));
}
BENCHMARK(BM_PanelsNamingTheirOwnScript)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_DialWithExtremeRadii(benchmark::State& state) {
  LoadAndPaint(state, MakePackage("dial", "DIAL BALANCE,100,101,RECT[0;0;100;100],-1,-1,2147483647,-2147483648,1,"
                                          "-2147483648,2147483647,-5,-5\n"));
}
BENCHMARK(BM_DialWithExtremeRadii)->Unit(benchmark::kMillisecond);

}  // namespace
