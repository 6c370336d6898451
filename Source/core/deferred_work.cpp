/*
 * Keeps a list of timer records and, in an idle step, picks one by waiting time, sends its window
 * WM_TIMER synchronously and works out how long the message loop may wait. The playing decoder's
 * idle flags are read first and decide whether a record runs, at which priority, and which wait is
 * handed back. A handler may change the list during the message, so the wait comes from the
 * records left afterwards.
 */
#include "core/deferred_work.h"

#include <algorithm>

#include "core/core_state.h"
#include "platform/sync/thread.h"
#include "platform/sync/thread_id.h"
#include "platform/time/time.h"
#include "platform/ui/ui.h"
#include "pluginapi/host_requests.h"

namespace orv {

namespace ui = plat::ui;
namespace sync = plat::sync;
using plat::time::TickElapsed;

namespace {

// Windows CE levels run from 0, the most urgent, to 255, so adding one lowers the priority.
constexpr int kLowestLevel = 255;

bool Due(const DeferredTimer& r, std::uint32_t now) { return TickElapsed(r.lastRun, now) >= r.interval; }

// Index of the record to run: the due one that has waited longest, else the one that has waited
// longest of all; ties go to the earlier record.
std::size_t ChooseRecord(const std::vector<DeferredTimer>& records, std::uint32_t now) {
  // Needs a non-empty list, which DoIdleWork checks first. With one record 300 ms into a 1000 ms
  // interval and another 50 ms into 40, the second wins because it is due.
  std::size_t best = 0;
  bool bestDue = Due(records[0], now);
  std::uint32_t bestElapsed = TickElapsed(records[0].lastRun, now);
  for (std::size_t i = 1; i < records.size(); ++i) {
    const bool due = Due(records[i], now);
    const std::uint32_t elapsed = TickElapsed(records[i].lastRun, now);
    if ((due && !bestDue) || (due == bestDue && elapsed > bestElapsed)) {
      best = i;
      bestDue = due;
      bestElapsed = elapsed;
    }
  }
  return best;
}

// Zero, also the answer when nothing plays or the control call fails, means not busy and free to
// lower the priority.
std::uint32_t DecoderIdleFlags(const IdleInputs& inputs) {
  if (!(inputs.state & kStatePlaying) || !inputs.currentDecoder || !inputs.currentDecoder->control) return 0;
  std::uint32_t flags = 0;
  if (inputs.currentDecoder->control(DECCTL_IDLE_FLAGS, nullptr, 0, &flags, sizeof flags) < 0) return 0;
  return flags;
}

}  // namespace

void DeferredWork::ScheduleDeferred(HWND window, std::uint32_t timerId, std::uint32_t intervalMs) {
  std::erase_if(records_, [&](const DeferredTimer& r) { return r.window == window && r.timerId == timerId; });
  records_.push_back({window, timerId, intervalMs, plat::time::GetTickCount() - 1});
  if (startIdleTimer_) startIdleTimer_();
}

void DeferredWork::CancelDeferred(HWND window, std::uint32_t timerId) {
  auto it = std::find_if(records_.begin(), records_.end(),
                         [&](const DeferredTimer& r) { return r.window == window && r.timerId == timerId; });
  if (it != records_.end()) records_.erase(it);
}

std::uint32_t DeferredWork::DoIdleWork(std::uint32_t* outWait, const IdleInputs& inputs) {
  if (!outWait) return static_cast<std::uint32_t>(records_.size());
  if (records_.empty()) return 0;

  const std::uint32_t now = plat::time::GetTickCount();
  const std::size_t chosen = ChooseRecord(records_, now);
  const std::uint32_t flags = DecoderIdleFlags(inputs);
  const bool busy = flags & IDLE_DECODER_BUSY;

  // While the decoder is busy lastRun stays as it is, so the record keeps its waiting time for a
  // later step.
  if (!busy) {
    const bool lower = !(flags & IDLE_KEEP_PRIORITY);
    const sync::ThreadId self = sync::GetCurrentThreadId();
    const int remembered = sync::CeGetThreadPriority(self);
    if (lower) {
      if (inputs.applyDecodeThreadPriority) inputs.applyDecodeThreadPriority();
      // Read after the decode priority is applied, so the handler runs one step below it: 100
      // becomes 101.
      const int level = sync::CeGetThreadPriority(self);
      if (level >= 0 && level < kLowestLevel) sync::CeSetThreadPriority(self, level + 1);
    }
    // Stamped before the message, since afterwards the index may name another record or none.
    records_[chosen].lastRun = now;
    // The window procedure may schedule or cancel records: keep nothing that points into the list.
    const DeferredTimer run = records_[chosen];
    ui::SendMessage(run.window, ui::WM_TIMER, run.timerId, 0);
    if (lower && remembered >= 0 && remembered <= kLowestLevel) sync::CeSetThreadPriority(self, remembered);
  }

  if (records_.empty()) return 0;

  const std::uint32_t later = plat::time::GetTickCount();
  std::uint32_t wait = kIdleMaxWaitMs;
  for (const DeferredTimer& r : records_) {
    const std::uint32_t elapsed = TickElapsed(r.lastRun, later);
    wait = elapsed >= r.interval ? 0 : std::min(wait, r.interval - elapsed);
    if (wait == 0) break;
  }

  // With 150 ms left, a busy decoder gives 1000; otherwise, without video or flags, playing gives
  // 5. With 1500 ms left the answer is 1500 in either case.
  if (wait >= kIdleLongWaitMs) {
    *outWait = wait;
  } else if (busy) {
    *outWait = kIdleLongWaitMs;
  } else if ((inputs.state & kStateVideoShown) || (flags & IDLE_WAIT_UNTIL_DUE)) {
    *outWait = wait;
  } else {
    *outWait = (inputs.state & kStatePlaying) ? kIdleWaitPlayingMs : kIdleWaitStoppedMs;
  }
  return 1;
}

}  // namespace orv
