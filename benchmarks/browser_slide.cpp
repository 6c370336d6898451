// links: gen_suite_code
// One frame of the media browser's page slide at 480x640: the prepared page moved over the old one
// (goal under 4 ms, so a 300 ms slide keeps 30 frames or more).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "controls/list/uber_list.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/slide_animation.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;

const bool environment = [] {
  setenv("ORVANTO_DISPLAY", "none", 1);
  setenv("ORVANTO_DEVICE", "pocketpc:480x640,dpi=192", 1);
  return true;
}();

void BM_SlideFrame(benchmark::State& state) {
  plat::gdi::ConfigureScreen(480, 640, 16);
  lv::InitCommonControls();
  ui::WNDCLASS wc;
  wc.lpfnWndProc = ui::DefWindowProc;
  wc.lpszClassName = u"SlideBenchDialog";
  ui::RegisterClass(&wc);
  ui::HWND dialog = ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 480, 640,
                                       nullptr, nullptr, nullptr, nullptr);
  ui::HWND placeholder = ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 480, 600, dialog,
                                            reinterpret_cast<void*>(std::uintptr_t{1000}), nullptr, nullptr);
  ui::HWND list = orv::CreateUberList(placeholder, 0);
  lv::LVCOLUMN column;
  column.mask = lv::LVCF_WIDTH;
  column.cx = 460;
  ui::SendMessage(list, lv::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&column));
  for (int i = 0; i < 40; ++i) gen_suite::AddListRow(list, u"Row " + std::u16string(1, char16_t(u'A' + i % 26)), 0);
  gen_suite::PrepareSlide(dialog, 1);
  ui::SendMessage(list, lv::LVM_DELETEALLITEMS, 0, 0);
  for (int i = 0; i < 40; ++i) gen_suite::AddListRow(list, u"Page two " + std::u16string(1, char16_t(u'a' + i % 26)), 0);
  gen_suite::StartSlide(dialog);
  // How much of the screen a frame moves, so that a figure from a frame that drew nothing shows.
  const auto before = ui::ScreenImage();
  gen_suite::SlideFrame(150);
  state.counters["pixels_moved"] = static_cast<double>(plat::gdi::CountDifferentPixels(ui::ScreenImage(), before, 0));
  std::int32_t t = 0;
  for (auto _ : state) {
    gen_suite::SlideFrame(t);
    t = (t + 10) % gen_suite::kSlideMs;
  }
  gen_suite::EndSlide();
  ui::DestroyWindow(dialog);
}
BENCHMARK(BM_SlideFrame)->Unit(benchmark::kMillisecond);

}  // namespace
