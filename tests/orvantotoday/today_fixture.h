#pragma once
// A private data folder and registry for each test, and a stand-in for the player's main window that
// runs on a thread of its own, records the remote-control messages and answers the title request.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvantotoday/player_link.h"
#include "platform/device/device.h"
#include "platform/registry/registry.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"

namespace orvantotoday {
void RegisterResources();
}

namespace todaytest {

namespace ui = plat::ui;

class TodayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanto-today-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    env_.Set("ORVANTO_HOME", dir_);
    std::string error;
    ASSERT_EQ(plat::registry::Open(dir_ + "/registry.db", &error), plat::registry::ERROR_SUCCESS) << error;
    orvantotoday::RegisterResources();
  }
  void TearDown() override {
    plat::registry::Close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_;
  EnvGuard env_;
};

// Pumps the calling thread's queue until `done` holds (false after a generous bound).
inline bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Serves the calling thread's queue until `message` is posted to `window` (taken, not dispatched).
inline bool WaitForPosted(ui::HWND window, ui::UINT message) {
  for (int i = 0; i < 20000; ++i) {
    ui::MSG msg;
    if (ui::PeekMessage(&msg, window, message, message, ui::PM_REMOVE)) return true;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
      if (msg.hwnd == window && msg.message == message) return true;
      ui::DispatchMessage(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The player's main window, class "Orvanto", on its own thread.
class FakePlayer {
 public:
  // What the window does with a title request (the item window, the request's dwData); the default
  // answers with `title` in a 1040-byte reply, as the player does.
  using TitleReply = std::function<void(ui::HWND item)>;

  explicit FakePlayer(bool visible = true) {
    thread_ = std::thread([this, visible] { Run(visible); });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return window_ != nullptr; });
  }
  ~FakePlayer() {
    ui::PostMessage(window_, ui::WM_CLOSE, 0, 0);
    Release();
    thread_.join();
  }

  ui::HWND window() const { return window_; }
  std::vector<std::pair<ui::WPARAM, ui::LPARAM>> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  void SetTitleReply(TitleReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  // Remote requests block the window until Release.
  void Hang() {
    std::lock_guard lock(mutex_);
    hung_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      hung_ = false;
    }
    cv_.notify_all();
  }
  void SetWords(int32_t position, int32_t length) {
    ui::SetWindowLong(window_, 4, position);
    ui::SetWindowLong(window_, 8, length);
  }

  std::atomic<int32_t> answer{200};
  std::u16string title = u"Artist - Title";

 private:
  static FakePlayer*& Current() {
    static FakePlayer* current = nullptr;
    return current;
  }

  static ui::LRESULT Proc(ui::HWND w, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    FakePlayer* self = Current();
    if (message == today::kButtonActionMessage) {
      std::unique_lock lock(self->mutex_);
      self->calls_.emplace_back(wParam, lParam);
      self->cv_.wait(lock, [self] { return !self->hung_; });
      return self->answer.load();
    }
    if (message == ui::WM_COPYDATA) {
      const auto* data = reinterpret_cast<const ui::COPYDATASTRUCT*>(lParam);
      if (data->dwData != today::kCopyDataDisplayTitle) return 0;
      TitleReply reply;
      {
        std::lock_guard lock(self->mutex_);
        reply = self->reply_;
      }
      const auto item = reinterpret_cast<ui::HWND>(wParam);
      if (reply) {
        reply(item);
      } else {
        std::u16string buffer = self->title;
        buffer.resize(520, u'\0');
        ui::COPYDATASTRUCT answer{today::kCopyDataDisplayTitle, 1040, buffer.data()};
        ui::SendMessage(item, ui::WM_COPYDATA, reinterpret_cast<ui::WPARAM>(w), reinterpret_cast<ui::LPARAM>(&answer));
      }
      return 1;
    }
    if (message == ui::WM_CLOSE) {
      ui::DestroyWindow(w);
      return 0;
    }
    if (message == ui::WM_DESTROY) {
      ui::PostQuitMessage(0);
      return 0;
    }
    return ui::DefWindowProc(w, message, wParam, lParam);
  }

  void Run(bool visible) {
    Current() = this;
    ui::WNDCLASS wc;
    wc.lpfnWndProc = Proc;
    wc.cbWndExtra = 12;
    wc.lpszClassName = today::kPlayerWindowClass;
    ui::RegisterClass(&wc);
    ui::HWND w = ui::CreateWindowEx(0, today::kPlayerWindowClass, u"Orvanto", visible ? ui::WS_VISIBLE : 0, 0, 0, 240,
                                    320, nullptr, nullptr, nullptr, nullptr);
    ui::SetWindowLong(w, 0, today::kPlayerReadyWord);
    {
      std::lock_guard lock(mutex_);
      window_ = w;
    }
    cv_.notify_all();
    ui::MSG msg;
    while (ui::GetMessage(&msg, nullptr, 0, 0)) ui::DispatchMessage(&msg);
    ui::UnregisterClass(today::kPlayerWindowClass, nullptr);
    Current() = nullptr;
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  ui::HWND window_ = nullptr;
  std::vector<std::pair<ui::WPARAM, ui::LPARAM>> calls_;
  TitleReply reply_;
  bool hung_ = false;
};

// A device of the given OS version (4.21 picks the window link).
inline plat::device::Profile ProfileWithOs(int major, int minor, int dpi = 96, int width = 240, int height = 320) {
  plat::device::Profile p;
  p.osMajor = major;
  p.osMinor = minor;
  p.dpi = dpi;
  p.width = width;
  p.height = height;
  return p;
}

}  // namespace todaytest
