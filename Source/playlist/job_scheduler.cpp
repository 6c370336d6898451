/*
 * Steers background jobs through a state word that each job lends it and WM_TIMER messages posted
 * to the job's window. Pausing, resuming and suspending change the common state under lock_ and
 * pass it on to the registered jobs; a job that registers later is brought into line if the
 * scheduler is not running. The read quota works apart from this, through AddTime.
 */
#include "playlist/job_scheduler.h"

#include <algorithm>

#include "platform/ui/message.h"
#include "playlist/messages.h"

namespace orv {

namespace ui = plat::ui;

void JobScheduler::SetBacklogSource(BacklogSource source) {
  std::lock_guard guard(lock_);
  backlog_ = std::move(source);
}

uint32_t JobScheduler::GetJobCount() {
  std::lock_guard guard(lock_);
  return static_cast<uint32_t>(jobs_.size());
}

uint32_t JobScheduler::GetMode() { return registrations_.load(); }

uint32_t JobScheduler::GetCoreBacklog() {
  BacklogSource source;
  {
    std::lock_guard guard(lock_);
    source = backlog_;
  }
  // Asked outside the lock: the core's answer may need its own locks.
  return source ? source() : 0;
}

// The word is borrowed and written later by SetEveryJob, so it must stay alive until UnregisterJob
// gets the same pair.
void JobScheduler::RegisterJob(ui::HWND job, std::atomic<uint32_t>* state) {
  if (!job || !state) return;
  std::lock_guard guard(lock_);
  registrations_.fetch_add(1);
  jobs_.emplace_back(job, state);
  const uint32_t now = state_.load();
  if (now != JOB_RUNNING) {
    state->store(now == JOB_SUSPENDED ? JOB_SUSPENDED : JOB_PAUSED);
    ui::PostMessage(job, ui::WM_TIMER, TIMER_JOB_INFO, 0);
  }
}

void JobScheduler::UnregisterJob(ui::HWND job, std::atomic<uint32_t>* state) {
  std::lock_guard guard(lock_);
  auto it = std::find(jobs_.begin(), jobs_.end(), std::make_pair(job, state));
  if (it == jobs_.end()) return;
  registrations_.fetch_add(1);
  jobs_.erase(it);
}

// The caller holds lock_. Each word is stored before its message is posted, so the job finds the
// new state when it handles the message.
void JobScheduler::SetEveryJob(uint32_t state, uintptr_t timer) {
  for (auto& [window, word] : jobs_) {
    word->store(state);
    if (timer == TIMER_JOB_RESTART) {
      // The window may live on another thread: its own queue is emptied, not the caller's.
      ui::RemovePostedMessages(window, ui::WM_TIMER, ui::WM_TIMER);
    }
    ui::PostMessage(window, ui::WM_TIMER, timer, 0);
  }
}

void JobScheduler::PauseAll() {
  std::lock_guard guard(lock_);
  state_.store(JOB_PAUSED);
  SetEveryJob(JOB_PAUSED, TIMER_JOB_INFO);
}

void JobScheduler::ResumeAll() {
  std::lock_guard guard(lock_);
  const uint32_t was = state_.exchange(JOB_RUNNING);
  SetEveryJob(JOB_RUNNING, was == JOB_PAUSED ? TIMER_JOB_RESTART : TIMER_JOB_INFO);
}

void JobScheduler::SuspendAll() {
  std::lock_guard guard(lock_);
  // A pause outranks a suspension: if it were overwritten, ResumeAll would post TIMER_JOB_INFO
  // instead of TIMER_JOB_RESTART.
  if (state_.load() == JOB_PAUSED) return;
  state_.store(JOB_SUSPENDED);
  SetEveryJob(JOB_SUSPENDED, TIMER_JOB_INFO);
}

void JobScheduler::SetPriority(int32_t level) {
  readQuota_.store(level < 0 ? 120 : level == 0 ? 80 : level == 1 ? 20 : 5);
}

// The jobs share one running count, tested for an exact multiple: at quota 80, totals of 79, 80
// and 81 give 0, 1 and 0.
int32_t JobScheduler::AddTime(int32_t value) {
  std::lock_guard guard(lock_);
  accumulated_ += static_cast<uint32_t>(value);
  const uint32_t quota = readQuota_.load();
  return quota != 0 && accumulated_ % quota == 0 ? 1 : 0;
}

}  // namespace orv
