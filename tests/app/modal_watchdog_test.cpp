// The player's own message loop: a dispatch that runs a loop of its own (a modal box) keeps getting the
// main window's 1 ms timer 10, so the core's deferred work goes on.
#include <gtest/gtest.h>

#include "app/app_entry.h"
#include "app/app_globals.h"
#include "app/app_messages.h"
#include "platform/sync/thread.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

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

TEST(AppMessageLoop, AModalLoopInADispatchKeepsTimer10Going) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  env.Set("ORVANTO_AUDIO", "null");
  env.Set("ORVANTO_DISPLAY", "none");
  ui::WNDCLASS wc;
  wc.lpfnWndProc = &ModalProc;
  wc.lpszClassName = u"AppModalTest";
  ASSERT_NE(ui::RegisterClass(&wc), 0);
  const ui::HWND modal =
      ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  orv::PlayerStart start;
  start.beforeWindow = [&] { ui::PostMessage(modal, kRunModal, 0, 0); };
  EXPECT_EQ(orv::RunPlayer(start), 0);
  EXPECT_GE(g_watchdogTicks, 1);
  ui::DestroyWindow(modal);
}

}  // namespace
