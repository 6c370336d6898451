// links: uber_list
// The touch list at 480x640 and 192 dpi over 10 000 rows. One fling step as the 20 ms timer runs it:
// the scroll of the window's pixels, the paint of the rows it uncovered and the bar (goal: under 4 ms,
// a fifth of the timer's period). Filling the list through LVM_INSERTITEMW (goal: under 100 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "controls/list/uber_list.h"
#include "controls/list/uber_list_state.h"
#include "platform/gdi/gdi.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
using namespace plat::controls;

// Each benchmark builds its own Bench, a parent window with the touch list in it, and fills the
// list through window messages. BM_FlingStep then writes the fling's state by hand and calls the
// timer handler directly under a fake clock, so neither real waiting nor message dispatch is in
// its figure. BM_Insert10000 times Fill alone and empties the list off the clock between rounds.
constexpr int kRows = 10'000;

// Runs during static initialisation, before main and so before a Bench sets up its screen; the
// final 1 replaces values inherited from the shell.
const bool environment = [] {
  setenv("ORVANTO_DISPLAY", "none", 1);
  setenv("ORVANTO_DEVICE", "pocketpc:480x640,dpi=192", 1);
  return true;
}();

struct Bench {
  ui::HWND parent = nullptr;
  ui::HWND list = nullptr;

  Bench() {
    gdi::ConfigureScreen(480, 640, 16);
    ui::WNDCLASS wc;
    wc.lpfnWndProc = ui::DefWindowProc;
    wc.lpszClassName = u"BenchListParent";
    ui::RegisterClass(&wc);
    parent = ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_VISIBLE, 0, 0, 480, 640, nullptr, nullptr, nullptr,
                                nullptr);
    ui::HWND placeholder = ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 480, 640,
                                              parent, nullptr, nullptr, nullptr);
    list = orv::CreateUberList(placeholder, orv::ULS_KINETIC | orv::ULS_ANIMATE | orv::ULS_GRADIENT);
    LVCOLUMN column;
    column.mask = LVCF_WIDTH;
    column.cx = 480;
    ui::SendMessage(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<ui::LPARAM>(&column));
  }
  ~Bench() { ui::DestroyWindow(parent); }

  // Expects an empty list, so that row i is inserted at the end. Texts repeat every 130 rows: row
  // 27 is "Track B number 7".
  void Fill() {
    std::u16string text;
    for (int i = 0; i < kRows; ++i) {
      text = u"Track " + std::u16string(1, u'A' + i % 26) + u" number " + std::u16string(1, u'0' + i % 10);
      LVITEM item;
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      item.pszText = text.data();
      item.lParam = i;
      ui::SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<ui::LPARAM>(&item));
    }
  }
};

void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

void BM_FlingStep(benchmark::State& state) {
  plat::time::FakeClock clock;
  // Declared before the bench and so destroyed after it: the list spends its whole life on the
  // fake clock.
  plat::time::ScopedTestClock scoped(clock);
  Bench bench;
  bench.Fill();
  orv::UberListSetItemState(bench.list, 5, 3, 3);
  Pump();
  auto& s = *orv::uber_list::Find(bench.list);
  for (auto _ : state) {
    // Near the end of the range a step could be cut short, so the list is scrolled back first,
    // with the timing paused.
    if (s.scrollOffset < s.minOffset + 2000) {
      state.PauseTiming();
      ui::SendMessage(bench.list, LVM_SCROLL, 0, s.scrollOffset);
      Pump();
      state.ResumeTiming();
    }
    // Set afresh for each step, so that slowing down in one step does not make the next one
    // cheaper.
    s.velocity = -3000;
    // Taken before the clock advances, so the handler sees exactly 20 ms since the last step.
    s.stepTick = clock.TickCount();
    s.timerActive[orv::uber_list::kFling] = true;
    clock.Advance(20);
    orv::uber_list::OnTimer(s, orv::uber_list::kFling);
  }
}
BENCHMARK(BM_FlingStep)->Unit(benchmark::kMillisecond);

void BM_Insert10000(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) {
    state.PauseTiming();
    // Deleting the old rows and handling the messages that follow stay outside the measured time.
    ui::SendMessage(bench.list, LVM_DELETEALLITEMS, 0, 0);
    Pump();
    state.ResumeTiming();
    bench.Fill();
  }
}
BENCHMARK(BM_Insert10000)->Unit(benchmark::kMillisecond);

}  // namespace
