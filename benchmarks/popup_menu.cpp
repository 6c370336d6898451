// links: controls skin platform
// The skinned popup at 480x640 with the skin menus' look (dimmed backdrop, gradients, sliding highlight):
// opening a main-menu sized menu (layout, the dimmed snapshot, the first paint; goal under 30 ms) and one
// step of the highlight's slide (goal under 4 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "controls/uber_popup_menu.h"
#include "platform/controls/menus.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "skin/skin_menus.h"

namespace {

namespace ui = plat::ui;
namespace menus = plat::controls;

char g_home[] = "/tmp/orvanto-bench-popup-XXXXXX";
const bool environment = [] {
  setenv("ORVANTO_DISPLAY", "none", 1);
  setenv("ORVANTO_DEVICE", "pocketpc:480x640,dpi=192", 1);
  if (mkdtemp(g_home)) setenv("ORVANTO_HOME", g_home, 1);
  return true;
}();

struct Fixture {
  ui::HWND owner = nullptr;
  menus::HMENU menu = nullptr;
  Fixture() {
    plat::gdi::ConfigureScreen(480, 640, 16);
    ui::WNDCLASS wc;
    wc.lpfnWndProc = ui::DefWindowProc;
    wc.hbrBackground = plat::gdi::GetSysColorBrush(plat::gdi::COLOR_WINDOW);
    wc.lpszClassName = u"PopupBenchOwner";
    ui::RegisterClass(&wc);
    owner = ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_VISIBLE, 0, 0, 480, 640, nullptr, nullptr, nullptr,
                               nullptr);
    ui::SetActiveWindow(owner);
    ui::SetFocus(owner);
    // The main menu's shape: six items, two separators, three submenus.
    menu = menus::CreatePopupMenu();
    const char16_t* texts[] = {u"Full Screen", u"Current Track...", u"Playlist", u"Seek/Resume", u"More...", u"Exit"};
    uint32_t id = 1;
    for (const char16_t* text : texts) {
      if (id == 3 || id == 5) menus::AppendMenu(menu, menus::MF_SEPARATOR, 0, nullptr);
      if (id >= 3 && id <= 5) {
        menus::HMENU sub = menus::CreatePopupMenu();
        menus::AppendMenu(sub, 0, 100 + id, u"Item");
        menus::AppendMenu(menu, menus::MF_POPUP, reinterpret_cast<uintptr_t>(sub), text);
      } else {
        menus::AppendMenu(menu, 0, id, text);
      }
      ++id;
    }
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void CloseAtOnce(ui::HWND window, menus::HMENU, void*) { ui::PostMessage(window, ui::WM_CANCELMODE, 0, 0); }

void BM_OpenMainMenu(benchmark::State& state) {
  Fixture& f = Shared();
  orv::SetUberPopupMenuShownHook(&CloseAtOnce, nullptr);
  for (auto _ : state) {
    orv::UberPopupMenuParams params = orv::SkinMenuParams();
    benchmark::DoNotOptimize(orv::TrackUberPopupMenu(f.menu, menus::TPM_RETURNCMD, 0, 0, f.owner, &params));
  }
  orv::SetUberPopupMenuShownHook(nullptr, nullptr);
}
BENCHMARK(BM_OpenMainMenu)->Unit(benchmark::kMillisecond);

void SlideSteps(ui::HWND window, menus::HMENU, void* context) {
  auto& state = *static_cast<benchmark::State*>(context);
  ui::SendMessage(window, ui::WM_KEYDOWN, ui::VK_HOME, 0);
  ui::UpdateWindow(window);
  for (auto _ : state) {
    state.PauseTiming();
    // Each step restarts a slide from where the highlight is, to the next item.
    ui::SendMessage(window, ui::WM_KEYDOWN, ui::VK_DOWN, 0);
    state.ResumeTiming();
    ui::SendMessage(window, ui::WM_TIMER, 23, 0);
    ui::UpdateWindow(window);
  }
  ui::PostMessage(window, ui::WM_CANCELMODE, 0, 0);
}

void BM_SlideStep(benchmark::State& state) {
  Fixture& f = Shared();
  orv::SetUberPopupMenuShownHook(&SlideSteps, &state);
  orv::UberPopupMenuParams params = orv::SkinMenuParams();
  orv::TrackUberPopupMenu(f.menu, menus::TPM_RETURNCMD, 0, 0, f.owner, &params);
  orv::SetUberPopupMenuShownHook(nullptr, nullptr);
}
BENCHMARK(BM_SlideStep)->Unit(benchmark::kMillisecond);

}  // namespace
