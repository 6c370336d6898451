// The browser dialog itself, run in-process over the stand-in player: what the library's watchdog asks
// it while a query runs, its rows' flags and art, and its commands.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "controls/list/uber_list.h"
#include "gen_suite/art_loader.h"
#include "gen_suite/browser_cache.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/media_browser.h"
#include "gen_suite_fixture.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace gen_suite::testing {
namespace {

namespace ui = plat::ui;

// Each tick after the first list is shown runs the step until it answers true; then the browser closes.
std::function<bool(HWND dialog)> g_step;
bool g_done = false;

void Tick(HWND, ui::UINT, uintptr_t id, std::uint32_t) {
  HWND dialog = State().dialog;
  if (!dialog || Nav().showState < 2) return;
  if (!g_done && !g_step(dialog)) return;
  g_done = true;
  ui::KillTimer(nullptr, id);
  if (HWND open = State().dialog) ui::PostMessage(open, ui::WM_COMMAND, 40009, 0);
}

class BrowserDialogTest : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    plat::gdi::ConfigureScreen(240, 320, 16);
    plat::controls::InitCommonControls();
    Nav() = Navigation{};
    g_done = false;
    MediaBrowserInit();
  }
  void TearDown() override {
    MediaBrowserQuit();
    GenSuiteTest::TearDown();
  }
  void Run(std::function<bool(HWND dialog)> step) {
    g_step = std::move(step);
    ui::SetTimer(nullptr, 0, 10, &Tick);
    RunMediaBrowser(nullptr);
    EXPECT_TRUE(g_done);
  }
};

std::int32_t AskFromWatchdog(std::int32_t kind, std::int32_t context, std::uint32_t* flag, std::uint32_t outSize = 4) {
  std::int32_t result = 0;
  std::thread watchdog([&] { result = QueryInterruptCallback(kind, context, nullptr, 0, flag, &outSize); });
  watchdog.join();
  return result;
}

TEST_F(BrowserDialogTest, ARunningQueryStopsForLeftOrBackWaitingAndNothingIsTaken) {
  int phase = 0;
  Run([&](HWND dialog) {
    const std::int32_t context = QueryContextOf(dialog);
    std::uint32_t flag = 0;
    switch (phase++) {
      case 0:
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), orv::E_FAIL);  // nothing waits
        ui::SetFocus(plat::dialogs::GetDlgItem(dialog, 1000));
        ui::InjectKey(ui::VK_DOWN, true);
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), orv::E_FAIL);  // a key, but not one that leaves
        ui::InjectKey(ui::VK_DOWN, false);
        return false;
      case 1:
        ui::InjectKey(ui::VK_LEFT, true);
        for (auto [kind, word, size] : {std::tuple{2, context, 4u}, std::tuple{1, context + 4, 4u}, std::tuple{1, context, 8u}})
          EXPECT_EQ(AskFromWatchdog(kind, word, &flag, size), orv::E_FAIL);
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), 0);
        EXPECT_EQ(flag, 1u);
        EXPECT_TRUE(ui::IsKeyMessageWaiting(plat::dialogs::GetDlgItem(dialog, 1000)));  // still there
        ui::InjectKey(ui::VK_LEFT, false);
        Nav().depth = 2;  // so that Left goes back a level instead of closing
        return false;
      case 2:
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), orv::E_FAIL);
        ui::InjectKey(ui::VK_ESCAPE, true);  // Back, taken over by the menu bar
        flag = 0;
        EXPECT_EQ(AskFromWatchdog(1, context, &flag), 0);
        EXPECT_EQ(flag, 1u);
        ui::InjectKey(ui::VK_ESCAPE, false);
        Nav().depth = 2;
        return false;
      default: return true;
    }
  });
}

}  // namespace
}  // namespace gen_suite::testing
