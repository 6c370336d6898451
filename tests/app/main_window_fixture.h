/*
 * Brings the player up to its running state for each test and gives tests a synchronous way to
 * send it WM_COPYDATA requests. SetUp points the environment at the test's own folder before it
 * creates the window, then pumps messages until start-up has finished. Request names the receiver
 * window as sender, and what reaches that window lands in g_answers, which the fixture does not
 * clear between tests.
 */
#pragma once
// The player's main window in this process over the real core (GetPlayerCore), with its own data folder,
// the null audio device and no display; a receiver window collects the WM_COPYDATA answers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/button_keys.h"
#include "app/device.h"
#include "app/main_window.h"
#include "platform/gdi/gdi.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace app_test {

namespace ui = plat::ui;

inline const std::u16string kFixture = plat::text::Utf8ToUtf16(ORVANTO_FIXTURES "/mp3/cbr128.mp3");

struct Answer {
  uintptr_t dwData;
  uint32_t cbData;
  std::u16string text;
};
inline std::vector<Answer> g_answers;

inline ui::LRESULT ReceiverProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_COPYDATA) {
    const auto* data = reinterpret_cast<const ui::COPYDATASTRUCT*>(lParam);
    // The text is copied up to its terminator, not to cbData, because the sender's bytes are only
    // good while the message is handled.
    g_answers.push_back({data->dwData, data->cbData, reinterpret_cast<const char16_t*>(data->lpData)});
    return 1;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

class AppMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("ORVANTO_HOME", home_.path());
    env_.Set("ORVANTO_AUDIO", "null");
    env_.Set("ORVANTO_DISPLAY", "none");
    plat::gdi::ConfigureScreen(240, 320, 16);
    orv::InstallHardwareButtonTable();
    orv::InstallDeviceLink();
    ASSERT_NE(orv::RegisterMainWindowClass(nullptr), 0);
    ASSERT_TRUE(orv::CreateMainWindow(nullptr, ui::SW_SHOW));
    window_ = orv::App().mainWindow;
    // Start-up finishes through queued messages, so the loop has to run here; Pump gives up
    // silently, hence the assertion after it.
    Pump([&] { return ui::GetWindowLong(window_, ui::GWL_USERDATA) == orv::MAIN_WINDOW_RUNNING; });
    ASSERT_EQ(ui::GetWindowLong(window_, ui::GWL_USERDATA), orv::MAIN_WINDOW_RUNNING);

    ui::WNDCLASS wc;
    wc.lpfnWndProc = &ReceiverProc;
    wc.lpszClassName = u"AppTestReceiver";
    ui::RegisterClass(&wc);
    receiver_ = ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // A test may have closed the window itself, or SetUp may have stopped before making it.
    if (ui::IsWindow(window_)) ui::SendMessage(window_, ui::WM_CLOSE, 1, 0);
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE) && msg.message != ui::WM_QUIT) ui::DispatchMessage(&msg);
    if (receiver_) ui::DestroyWindow(receiver_);
  }
  // Runs the message loop until `done` holds or `ms` pass: a deadline, not a count, so a loaded machine
  // gets the same time.
  template <class F>
  void Pump(F done, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      ui::MSG msg;
      while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
      // Running out of time is not reported, so callers check their condition again afterwards.
      if (done() || std::chrono::steady_clock::now() >= end) return;
      plat::sync::Sleep(2);
    }
  }
  intptr_t Request(uintptr_t dwData, const void* bytes, uint32_t size) {
    // A local is enough, as SendMessage returns only after the window has handled the request.
    ui::COPYDATASTRUCT data;
    data.dwData = dwData;
    data.cbData = size;
    data.lpData = const_cast<void*>(bytes);
    return ui::SendMessage(window_, ui::WM_COPYDATA, reinterpret_cast<ui::WPARAM>(receiver_),
                           reinterpret_cast<ui::LPARAM>(&data));
  }
  intptr_t Request(uintptr_t dwData, const std::u16string& text) {
    // The size is in bytes and includes the terminator: the 8 characters of "/m/a.mp3" give (8 +
    // 1) * 2 = 18.
    return Request(dwData, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2));
  }

  TestDir home_;
  EnvGuard env_;
  ui::HWND window_ = nullptr;
  ui::HWND receiver_ = nullptr;
};

}  // namespace app_test
