// links: app
// The playlist screen over a 20,000-entry playlist at 480x640: opening it to its first frame (goal under
// 200 ms) and a page scroll of its list repainted (goal under 10 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/playlist_screen/playlist_screen.h"
#include "app/playlist_screen/playlist_view_internal.h"
#include "controls/list/uber_list.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "playlist/color_scheme.h"
#include "playlist/playlist.h"

namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;
using Clock = std::chrono::steady_clock;

// The variable exists for its initialiser, which sets the environment before main runs a
// benchmark.
const bool environment = [] {
  setenv("ORVANTO_DISPLAY", "none", 1);
  setenv("ORVANTO_DEVICE", "pocketpc:480x640", 1);
  return true;
}();

constexpr int kEntries = 20000;

// The first call sets up the screen, controls and dialog resources, then fills the list; later
// calls return the same one. It is not deleted, so no destructor runs at exit.
orv::Playlist& BigPlaylist() {
  static orv::Playlist* playlist = [] {
    plat::gdi::ConfigureScreen(480, 640, 16);
    lv::InitCommonControls();
    orv::RegisterPlaylistScreenResources();
    orv::LoadPlaylistColorScheme(nullptr, nullptr, 0);
    auto* list = new orv::Playlist;
    for (int i = 0; i < kEntries; ++i) {
      // The two letters cycle with periods 26 and 23, so a title repeats only after 598 entries:
      // entry 27 is "Artist B", "Song number e".
      const std::u16string n = u"Artist " + std::u16string(1, char16_t(u'A' + i % 26)) + u"\u00ACSong number " +
                               std::u16string(1, char16_t(u'a' + i % 23));
      list->Insert(u"/music/folder/track" + std::u16string(1, char16_t(u'0' + i % 10)) + u".mp3", -1, &n,
                   180000 + i);
    }
    return list;
  }();
  return *playlist;
}

// What runs on the screen once it is up, inside its modal loop.
std::function<void(ui::HWND dialog)> g_onScreen;

// RunPlaylistDialog blocks in its modal loop, so the measured work gets in through this timer
// callback. The timer is killed first, to run the work once per dialog.
void OnScreen(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::KillTimer(nullptr, id);
  ui::HWND dialog = ui::GetActiveWindow();
  if (g_onScreen) g_onScreen(dialog);
  // Posted rather than sent, so this callback returns before the dialog closes and
  // RunPlaylistDialog gives control back.
  ui::PostMessage(dialog, ui::WM_COMMAND, plat::dialogs::IDCANCEL, 0);
}

void PaintAll(ui::HWND dialog) {
  ui::UpdateWindow(dialog);
  // The child windows are painted separately; a zero result from the callback would end the
  // enumeration early.
  ui::EnumChildWindows(
      dialog, [](ui::HWND child, ui::LPARAM) { return ui::UpdateWindow(child); }, 0);
}

void BM_OpenToFirstFrame(benchmark::State& state) {
  orv::Playlist& playlist = BigPlaylist();
  for (auto _ : state) {
    const auto start = Clock::now();
    double seconds = 0;
    g_onScreen = [&](ui::HWND dialog) {
      PaintAll(dialog);
      // The clock stops here, so closing the dialog is not part of the manual time.
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    };
    // Armed before the dialog opens, because nothing after the next call runs until it has closed.
    ui::SetTimer(nullptr, 0, 0, &OnScreen);
    orv::RunPlaylistDialog(nullptr, &playlist, 0);
    state.SetIterationTime(seconds);
  }
  // The callback holds references to locals of this function, so it must not outlive them.
  g_onScreen = nullptr;
}
BENCHMARK(BM_OpenToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageScroll(benchmark::State& state) {
  orv::Playlist& playlist = BigPlaylist();
  // Here the whole benchmark loop runs inside one open dialog, so opening it is not timed.
  g_onScreen = [&](ui::HWND dialog) {
    PaintAll(dialog);
    ui::HWND inner = orv::ViewOf(plat::dialogs::GetDlgItem(dialog, orv::kPlaylistListId))->list;
    ui::RECT client;
    ui::GetClientRect(inner, &client);
    int direction = 1, pages = 0;
    for (auto _ : state) {
      // One page is the client height in pixels; the update that follows forces the repaint within
      // the timed step.
      ui::SendMessage(inner, lv::LVM_SCROLL, 0, direction * client.bottom);
      ui::UpdateWindow(inner);
      // After 200 pages down it turns and goes 200 up, so a long run does not rest at the end of
      // the list, where nothing would move.
      if (++pages == 200) pages = 0, direction = -direction;
    }
    state.counters["top_row"] = orv::UberListGetTopIndex(inner);
  };
  ui::SetTimer(nullptr, 0, 0, &OnScreen);
  orv::RunPlaylistDialog(nullptr, &playlist, 0);
  g_onScreen = nullptr;
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond);

}  // namespace
