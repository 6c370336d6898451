// The core's idle step: deferred timers scheduled on the core run from the main window's idle timer,
// through the real message loop, and the timer stops once no deferred timer is left.
#include <algorithm>
#include <vector>

#include "core_fixture.h"
#include "message_pump.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace orv::testing::core_player_core_idle_test {
namespace {

namespace ui = plat::ui;

constexpr char16_t kJobClass[] = u"OrvIdleJob";
constexpr char16_t kMainClass[] = u"OrvIdleMain";
constexpr uint32_t kJobTimer = 23;

// A background job: counts its runs and cancels itself after `runsWanted`.
struct Job {
  std::vector<uint32_t> runs;
  size_t runsWanted = 3;
  PlayerCore* core = nullptr;
};
Job* g_job = nullptr;

ui::LRESULT JobProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_TIMER && g_job) {
    g_job->runs.push_back(static_cast<uint32_t>(wParam));
    if (g_job->runs.size() >= g_job->runsWanted) g_job->core->CancelDeferred(window, static_cast<uint32_t>(wParam));
    return 0;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

// The main window as the program's forwards its timers to the core.
ui::LRESULT MainProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_TIMER) {
    if (PlayerCore* core = PeekPlayerCore()) core->OnTimer(static_cast<uint32_t>(wParam));
    return 0;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

ui::HWND MakeWindow(const char16_t* className, ui::WNDPROC proc) {
  ui::WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  ui::RegisterClass(&wc);
  return ui::CreateWindowEx(0, className, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

class IdleTimer : public CoreFixture {
 protected:
  IdleTimer() {
    clock.SetTick(1000);
    job.core = &MakeCore();
    g_job = &job;
    window = MakeWindow(kJobClass, &JobProc);
  }
  ~IdleTimer() override {
    g_job = nullptr;
    ui::DestroyWindow(window);
    ui::UnregisterClass(kJobClass, nullptr);
  }
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock scoped{clock};
  Job job;
  ui::HWND window = nullptr;
};

TEST_F(IdleTimer, EachTickRunsOneRecordAndAsksForTheWaitItNeeds) {
  PlayerCore& c = *job.core;
  job.runsWanted = 100;
  log.clear();
  c.ScheduleDeferred(window, kJobTimer, 10000);
  EXPECT_EQ(log, (std::vector<std::string>{"timer:10,500"}));
  EXPECT_EQ(c.DoIdleWork(nullptr), 1u);

  // The longest-waiting record runs though not due; the next is due in 10 s.
  log.clear();
  c.OnTimer(kIdleTimerId);
  EXPECT_EQ(job.runs, (std::vector<uint32_t>{kJobTimer}));
  EXPECT_EQ(log, (std::vector<std::string>{"timer:10,10001"}));

  // A short interval while stopped: the loop may come back at once.
  c.ScheduleDeferred(window, kJobTimer, 100);
  EXPECT_EQ(c.DoIdleWork(nullptr), 1u);  // the pair's record was replaced
  log.clear();
  c.OnTimer(kIdleTimerId);
  EXPECT_EQ(log, (std::vector<std::string>{"timer:10,2"}));

  // Nothing left: the idle timer stops and the player sleeps.
  c.CancelDeferred(window, kJobTimer);
  log.clear();
  c.OnTimer(kIdleTimerId);
  EXPECT_EQ(log, (std::vector<std::string>{"kill:10"}));
  EXPECT_EQ(job.runs.size(), 2u);
}

TEST_F(IdleTimer, ShutdownDropsTheRecordsAndStopsTheTimer) {
  PlayerCore& c = *job.core;
  c.ScheduleDeferred(window, kJobTimer, 100);
  c.Start();
  c.Shutdown();
  EXPECT_EQ(c.DoIdleWork(nullptr), 0u);
  EXPECT_NE(std::find(log.begin(), log.end(), "kill:10"), log.end());
  log.clear();
  c.ScheduleDeferred(window, kJobTimer, 100);
  EXPECT_EQ(c.DoIdleWork(nullptr), 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(job.runs.empty());
}

// The core as the program gets it, with its main window's timers on a real window and the thread's
// real message loop.
TEST(IdleStepThroughTheLoop, DeferredWorkQueuedOnTheCoreRunsInIdleTimeThenTheTimerStops) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  env.Set("ORVANTO_AUDIO", "null");
  ui::HWND mainWindow = MakeWindow(kMainClass, &MainProc);
  ui::HWND jobWindow = MakeWindow(kJobClass, &JobProc);
  SetProgramHandles(nullptr, mainWindow);
  Job job;
  job.core = GetPlayerCore();
  ASSERT_NE(job.core, nullptr);
  g_job = &job;

  job.core->ScheduleDeferred(jobWindow, kJobTimer, 20);
  EXPECT_EQ(job.core->DoIdleWork(nullptr), 1u);
  EXPECT_TRUE(PumpMessagesUntil([&] { return job.runs.size() >= job.runsWanted; }, 10000));
  EXPECT_EQ(job.runs, (std::vector<uint32_t>(3, kJobTimer)));
  EXPECT_EQ(job.core->DoIdleWork(nullptr), 0u);
  // The step that ran the last record found none left and killed the idle timer.
  EXPECT_FALSE(ui::KillTimer(mainWindow, kIdleTimerId));

  g_job = nullptr;
  job.core->Shutdown();
  ForgetPlayerCore();
  SetProgramHandles(nullptr, nullptr);
  ui::DestroyWindow(jobWindow);
  ui::DestroyWindow(mainWindow);
  ui::UnregisterClass(kJobClass, nullptr);
  ui::UnregisterClass(kMainClass, nullptr);
}

}  // namespace
}  // namespace orv::testing::core_player_core_idle_test
