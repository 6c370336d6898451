// The idle step: which deferred timer runs, and how long the message loop may wait.
#include <gtest/gtest.h>

#include <vector>

#include "core/core_state.h"
#include "core/deferred_work.h"
#include "platform/time/time.h"
#include "platform/ui/ui.h"
#include "pluginapi/host_requests.h"

namespace core_deferred_work_test {

namespace {

using namespace orv;
namespace ui = plat::ui;

std::vector<std::uintptr_t> ran;
DeferredWork* current = nullptr;
constexpr std::uintptr_t kCancelOther = 99;  // a timer whose run cancels timer 1

ui::LRESULT TimerProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  if (m == ui::WM_TIMER) {
    ran.push_back(wp);
    if (wp == kCancelOther) {
      current->CancelDeferred(w, 1);
      current->CancelDeferred(w, kCancelOther);
    }
    return 0;
  }
  return ui::DefWindowProc(w, m, wp, lp);
}

std::uint32_t decoderFlags = 0;
std::int32_t DecoderControl(std::uint32_t code, void*, std::uint32_t, void* out, std::uint32_t outSize) {
  if (code != DECCTL_IDLE_FLAGS || outSize != 4) return -1;
  *static_cast<std::uint32_t*>(out) = decoderFlags;
  return 0;
}

class IdleStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = TimerProc;
    wc.lpszClassName = u"IdleStepTest";
    ui::RegisterClass(&wc);
    window_ = ui::CreateWindowEx(0, u"IdleStepTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ran.clear();
    decoderFlags = 0;
    current = &work_;
    clock_.SetTick(0xFFFFF000u);  // a few seconds before the tick wraps
    decoder_.control = DecoderControl;
  }
  void TearDown() override { ui::DestroyWindow(window_); }

  std::uint32_t Step(std::uint32_t state = 0, bool withDecoder = false) {
    std::uint32_t wait = 0xDEAD;
    EXPECT_EQ(work_.DoIdleWork(&wait, {state, withDecoder ? &decoder_ : nullptr, {}}), 1u);
    return wait;
  }

  plat::time::FakeClock clock_;
  plat::time::ScopedTestClock scoped_{clock_};
  ui::HWND window_ = nullptr;
  DeferredWork work_;
  DecModule decoder_{};
};

TEST_F(IdleStep, NoRecordsAnswersZeroAndStoresNothing) {
  std::uint32_t wait = 1234;
  EXPECT_EQ(work_.DoIdleWork(&wait, {}), 0u);
  EXPECT_EQ(wait, 1234u);
  work_.ScheduleDeferred(window_, 1, 100);
  work_.ScheduleDeferred(window_, 2, 100);
  EXPECT_EQ(work_.DoIdleWork(nullptr, {}), 2u);  // count only, nothing runs
  EXPECT_TRUE(ran.empty());
}

TEST_F(IdleStep, TheLongestWaitingRecordRunsDueOrNot) {
  // Interval 10000, ran 200 ms ago: it still runs, then the loop may wait the whole interval.
  work_.ScheduleDeferred(window_, 1, 10000);
  ASSERT_EQ(Step(), 10000u);
  clock_.Advance(200);
  EXPECT_EQ(Step(), 10000u);
  EXPECT_EQ(ran, (std::vector<std::uintptr_t>{1, 1}));
}

TEST_F(IdleStep, AmongDueRecordsTheOneWaitingLongestRunsAcrossTheTickWrap) {
  work_.ScheduleDeferred(window_, 1, 100);
  work_.ScheduleDeferred(window_, 2, 100);
  work_.ScheduleDeferred(window_, 3, 100000);  // waits longest of all but is not due
  clock_.Advance(200);
  Step();  // all waited 201 ms: records 1 and 2 are due; the earlier runs
  EXPECT_EQ(ran, (std::vector<std::uintptr_t>{1}));
  clock_.Advance(0x2000);  // past the wrap: both due again, record 2 has waited 201 ms longer
  ran.clear();
  Step();
  EXPECT_EQ(ran, (std::vector<std::uintptr_t>{2}));
  ASSERT_LT(clock_.TickCount(), 0x3000u);  // the tick did wrap
}

TEST_F(IdleStep, WaitFollowsTheNextDueRecordAndThePlayState) {
  work_.ScheduleDeferred(window_, 1, 1000);
  work_.ScheduleDeferred(window_, 2, 500);
  // Both run once (the first step runs record 1, the second record 2); the next is due in 300 ms.
  Step();
  Step();
  clock_.Advance(200);
  ran.clear();
  EXPECT_EQ(Step(), 1u);                             // stopped: 1 ms
  EXPECT_EQ(ran, (std::vector<std::uintptr_t>{1}));  // not due; longest waiting runs anyway
  EXPECT_EQ(Step(kStatePlaying), 5u);                // playing: 5 ms
  // Video shown: the time to the next due record (record 2 ran last step, record 1 runs now).
  EXPECT_EQ(Step(kStatePlaying | kStateVideoShown), 500u);
}

TEST_F(IdleStep, DecoderFlagsCanHoldTheWorkOrAskForAnExactWait) {
  work_.ScheduleDeferred(window_, 1, 500);
  decoderFlags = IDLE_DECODER_BUSY;
  EXPECT_EQ(Step(kStatePlaying, true), 1000u);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(Step(0, true), 1u);  // not playing: the decoder is not asked and the record runs
  EXPECT_EQ(ran.size(), 1u);

  decoderFlags = IDLE_WAIT_UNTIL_DUE | IDLE_KEEP_PRIORITY;
  clock_.Advance(100);
  EXPECT_EQ(Step(kStatePlaying, true), 500u);
  clock_.Advance(100);
  work_.ScheduleDeferred(window_, 2, 450);
  ran.clear();
  EXPECT_EQ(Step(kStatePlaying, true), 449u);  // record 1 ran (waited longest); record 2 is due in 449
  EXPECT_EQ(ran, (std::vector<std::uintptr_t>{1}));
}

TEST_F(IdleStep, SchedulingAgainReplacesAndATimerMayCancelRecords) {
  work_.ScheduleDeferred(window_, 1, 100);
  work_.ScheduleDeferred(window_, 1, 700);
  ASSERT_EQ(work_.Records().size(), 1u);
  EXPECT_EQ(work_.Records()[0].interval, 700u);
  EXPECT_EQ(work_.Records()[0].lastRun, clock_.TickCount() - 1);

  work_.ScheduleDeferred(window_, kCancelOther, 10);
  clock_.Advance(50);
  std::uint32_t wait = 1234;
  EXPECT_EQ(work_.DoIdleWork(&wait, {}), 0u);  // the run emptied the list
  EXPECT_EQ(ran, (std::vector<std::uintptr_t>{kCancelOther}));
  EXPECT_EQ(wait, 1234u);
}

}  // namespace

}  // namespace core_deferred_work_test
