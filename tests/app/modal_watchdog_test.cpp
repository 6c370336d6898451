// The player's own message loop: a dispatch that runs a loop of its own (a modal box) keeps getting the
// main window's 1 ms timer 10, so the core's deferred work goes on.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_entry.h"
#include "app/app_globals.h"
#include "app/app_messages.h"
#include "core/player_core.h"
#include "platform/dialogs/dialogs.h"
#include "platform/sync/thread.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace app_modal_watchdog_test {

namespace {

namespace ui = plat::ui;

constexpr ui::UINT kRunModal = ui::WM_USER + 1;
int g_watchdogTicks = 0;

// Runs a modal loop of 300 ms as a dialog would, then closes the player.
ui::LRESULT ModalProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message != kRunModal) return ui::DefWindowProc(window, message, wParam, lParam);
  const ui::HWND player = orv::App().mainWindow;
  // Start-up pumps messages too; the box opens from the player's own loop.
  if (!player || ui::GetWindowLong(player, ui::GWL_USERDATA) != orv::MAIN_WINDOW_RUNNING) {
    ui::PostMessage(window, kRunModal, 0, 0);
    return 0;
  }
  const uint32_t start = plat::time::GetTickCount();
  while (plat::time::TickElapsed(start, plat::time::GetTickCount()) < 300) {
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
      if (msg.hwnd == player && msg.message == ui::WM_TIMER && msg.wParam == orv::TIMER_WATCHDOG) ++g_watchdogTicks;
      ui::DispatchMessage(&msg);
    }
    plat::sync::Sleep(1);
  }
  ui::PostMessage(player, ui::WM_CLOSE, 1, 0);
  return 0;
}

// Runs the player headless in `home`; a window of `proc` gets kRunModal from the player's own loop.
void RunPlayerWith(const TestDir& home, ui::WNDPROC proc) {
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  env.Set("ORVANTO_AUDIO", "null");
  env.Set("ORVANTO_DISPLAY", "none");
  ui::WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = u"AppModalTest";
  ASSERT_NE(ui::RegisterClass(&wc), 0);
  const ui::HWND modal =
      ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  orv::PlayerStart start;
  start.beforeWindow = [&] { ui::PostMessage(modal, kRunModal, 0, 0); };
  EXPECT_EQ(orv::RunPlayer(start), 0);
  ui::DestroyWindow(modal);
}

TEST(AppMessageLoop, AModalLoopInADispatchKeepsTimer10Going) {
  TestDir home;
  RunPlayerWith(home, &ModalProc);
  EXPECT_GE(g_watchdogTicks, 1);
}

// Closing the player while a dialog runs: the dialog ends at once as cancelled, and the code that opened
// it goes on while the core is still there; the close follows and the player ends.
constexpr uint8_t kPlainDialog[] = {0x00, 0x00, 0xC0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0,    0,    100,  0,    100, 0, 0, 0, 0, 0, 0, 0};
intptr_t g_dialogResult = 0;
bool g_coreAfterDialog = false;

intptr_t ClosingDialogProc(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM) {
  if (message == ui::WM_INITDIALOG) ui::PostMessage(orv::App().mainWindow, ui::WM_CLOSE, 1, 0);
  return message == ui::WM_INITDIALOG;
}

ui::LRESULT DialogOpenerProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message != kRunModal) return ui::DefWindowProc(window, message, wParam, lParam);
  const ui::HWND player = orv::App().mainWindow;
  if (!player || ui::GetWindowLong(player, ui::GWL_USERDATA) != orv::MAIN_WINDOW_RUNNING) {
    ui::PostMessage(window, kRunModal, 0, 0);
    return 0;
  }
  g_dialogResult = plat::dialogs::DialogBoxIndirectParam("", kPlainDialog, player, &ClosingDialogProc, 0);
  g_coreAfterDialog = orv::PeekPlayerCore() != nullptr;
  return 0;
}

TEST(AppMessageLoop, ClosingWhileADialogRunsEndsTheDialogBeforeTheCore) {
  TestDir home;
  RunPlayerWith(home, &DialogOpenerProc);
  EXPECT_EQ(g_dialogResult, plat::dialogs::IDCANCEL);
  EXPECT_TRUE(g_coreAfterDialog);
  EXPECT_TRUE(std::filesystem::exists(home / "current.dat"));
}

}  // namespace

}  // namespace app_modal_watchdog_test
