// links: app core skin controls library decoders
// The skin view's display tick at 480x640 while a file plays: the core's display refresh (events 27 and 1)
// with the time field moving one second and the long title's marquee stepping, as the main window's
// one-second timer drives it, on the 480x640 default skin. Only what changed is repainted. Goal: under 3% of
// one core, i.e. a tick under 30 ms of CPU at one tick a second (the "cpu_percent" counter).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "core_session.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "skin/silent_wave.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/skin_view.h"
#include "skin/ui_cache.h"
#include "skin_bench_window.h"

namespace {

namespace ui = plat::ui;

using namespace skin_bench;

char g_home[] = "/tmp/orvanto-bench-view-XXXXXX";
const bool environment = UseHeadlessDevice(g_home);

void BM_DisplayTickWhilePlaying(benchmark::State& state) {
  plat::gdi::ConfigureScreen(kWidth, kHeight, 16);
  ui::WNDCLASS skinClass;
  skinClass.lpfnWndProc = SkinWindowProc;
  skinClass.lpszClassName = u"BenchViewWindow";
  ui::RegisterClass(&skinClass);
  const ui::HWND window = ui::CreateWindowEx(0, skinClass.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0,
                                             kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
  // Ten minutes of silence under a title long enough for the marquee.
  const std::string song = std::string(g_home) + "/A Rather Long Song Title That Needs The Marquee.wav";
  if (!window || !skinview_test::WriteSilentWave(song, 600000)) return state.SkipWithError("no window or no song");
  {
    tool::CoreSession session;
    orv::PlayerCore& core = session.core();
    auto skin = std::make_shared<orv::Skin>(window, nullptr);
    if (!skin->LoadFile(ORVANTO_BENCH_BIN_DIR u"/default-480x640.osz")) return state.SkipWithError("no skin");
    orv::FitSkinToWindow(*skin, window);
    g_skin = skin.get();
    std::string error;
    if (!session.Open({plat::text::Utf8ToUtf16(song)}, &error)) return state.SkipWithError(error.c_str());
    core.SetSkin(skin);
    core.SendPlayerEvent(0, 0);
    core.Play(1);  // held still: the benchmark moves the clock itself, one second a tick
    ui::InvalidateRect(window, nullptr, true);
    ui::UpdateWindow(window);
    int32_t second = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
      ++second;
      {
        plat::sync::CriticalSectionLock lock(core.Display().SkinViewLock());
        session.View().UpdateTime(600, second / 3600, second / 60 % 60, second % 60);
      }
      core.UpdateDisplay();
      DispatchPending();
    }
    // At one tick a second, the share of one core is the CPU seconds of one tick x 100.
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.counters["cpu_percent"] = 100.0 * cpuSeconds / static_cast<double>(state.iterations());
    core.Stop(0);
    DispatchPending();
    core.SetSkin(nullptr);
    g_skin = nullptr;
  }
  orv::UICache::Release();
  ui::DestroyWindow(window);
}
// One run: the process has one player core, made once and shut down once.
BENCHMARK(BM_DisplayTickWhilePlaying)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(300);

}  // namespace
