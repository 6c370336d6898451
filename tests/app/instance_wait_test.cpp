// A start while another instance holds "Orvanto/Instance": it waits for that instance to run or to go,
// on a clock the test drives.
#include <gtest/gtest.h>

#include "app/app_entry.h"
#include "app/app_messages.h"
#include "foundation/event_names.h"
#include "platform/ipc/named_event.h"
#include "platform/time/time.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace app_instance_wait_test {

namespace {

namespace ui = plat::ui;

// OtherPlayerProc appends here while RunPlayer runs, and the loop clears it before each start, so
// its size is the number of hand-overs of the current case.
std::vector<std::u16string> g_handed;

// The text is copied out at once, because WM_COPYDATA data may be read only while the message is
// being handled. It is read up to its terminating zero; cbData is not consulted. The answer is 1
// for any WM_COPYDATA, but only the command-line tag is recorded.
ui::LRESULT OtherPlayerProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_COPYDATA) {
    const auto* data = reinterpret_cast<const ui::COPYDATASTRUCT*>(lParam);
    if (data->dwData == orv::COPYDATA_COMMAND_LINE) g_handed.push_back(static_cast<const char16_t*>(data->lpData));
    return 1;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

TEST(AppInstanceWait, WaitsForTheOtherInstanceThenHandsOverOrGivesUp) {
  struct Case {
    const char* name;
    int state;           // the other window's state word
    bool signalled;      // the instance event while it is in that state
    int runningAfterMs;  // the window turns to state 1 after this long on the clock (-1: never)
    int status;
    bool handedOver;
    bool windowAtStart = true;  // else the window appears, running, at runningAfterMs
  } cases[] = {
      {"starting, then running", orv::MAIN_WINDOW_STARTING, true, 3000, 0, true},
      {"stuck starting for a minute", orv::MAIN_WINDOW_STARTING, true, -1, 1, false},
      {"destroyed its window, event reset", orv::MAIN_WINDOW_DESTROYING, false, -1, 0, true},
      {"still being destroyed for a minute", orv::MAIN_WINDOW_DESTROYING, true, -1, 1, false},
      {"a slow start makes its window after 5 s", orv::MAIN_WINDOW_RUNNING, true, 5000, 0, true, false},
  };
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  ui::WNDCLASS wc;
  wc.lpfnWndProc = &OtherPlayerProc;
  wc.lpszClassName = orv::kMainWindowClass;
  ASSERT_NE(ui::RegisterClass(&wc), 0);
  for (const Case& c : cases) {
    plat::time::FakeClock clock;
    // Declared after the clock it installs, so it is destroyed before that clock at the end of the
    // case.
    plat::time::ScopedTestClock installed(clock);
    auto event = plat::ipc::NamedEvent::Create(orv::kEventInstance, true, c.signalled);
    // The state word lives in the window's user data and is set after creation. In the late-window
    // case it is already the running state.
    const auto makeWindow = [&c] {
      const ui::HWND window =
          ui::CreateWindowEx(0, orv::kMainWindowClass, u"Orvanto", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      ui::SetWindowLong(window, ui::GWL_USERDATA, c.state);
      return window;
    };
    ui::HWND other = c.windowAtStart ? makeWindow() : nullptr;
    g_handed.clear();

    orv::PlayerStart start;
    start.commandLine = u"/ENQUEUE /m/a.mp3";
    uint32_t slept = 0;
    // Waiting costs no real time: the requested sleep moves the fake clock and adds to `slept`.
    // With runningAfterMs 3000, the first sleep that brings the total to 3000 or more turns the
    // window to running, creating it first if the case began without one. A value of -1 never gets
    // past the first test.
    start.sleep = [&](uint32_t ms) {
      slept += ms;
      clock.Advance(ms);
      if (c.runningAfterMs >= 0 && slept >= static_cast<uint32_t>(c.runningAfterMs)) {
        if (!other) other = makeWindow();
        ui::SetWindowLong(other, ui::GWL_USERDATA, orv::MAIN_WINDOW_RUNNING);
      }
    };
    start.beforeWindow = [] { ADD_FAILURE() << "a second start made a window"; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(orv::RunPlayer(start), c.status) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    // Error output must appear exactly when the start fails: silent on status 0, some message on
    // status 1.
    EXPECT_EQ(err.empty(), c.status == 0) << c.name << ": " << err;
    EXPECT_EQ(g_handed.size(), c.handedOver ? 1u : 0u) << c.name;
    // The emptiness test keeps a failed size check above from turning into an out-of-range read.
    if (c.handedOver && !g_handed.empty()) {
      EXPECT_EQ(g_handed[0], start.commandLine) << c.name;
    }
    // A start that gives up must have asked for at least 60000 ms of sleep in total.
    if (c.status == 1) {
      EXPECT_GE(slept, 60000u) << c.name;
    }
    // Removed so that the next case starts with no window left from this one.
    ui::DestroyWindow(other);
  }
}

}  // namespace

}  // namespace app_instance_wait_test
