#pragma once
// The schedule of the background playlist jobs: the media library pauses, resumes and suspends the
// registered job windows through it and sets how much reading they may do between yields. Every
// operation may be called from any thread; the jobs hear of changes only through posted WM_TIMER
// messages and their state words.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ui/types.h"

namespace orv {

class JobScheduler {
 public:
  // The core's backlog: folder-list entries still waiting for their information plus the folder-scan
  // share still to do.
  using BacklogSource = std::function<uint32_t()>;

  JobScheduler() = default;
  JobScheduler(const JobScheduler&) = delete;
  JobScheduler& operator=(const JobScheduler&) = delete;

  void SetBacklogSource(BacklogSource source);

  uint32_t GetJobCount();
  // The registration counter: 2 at start, one more at every registration and unregistration.
  uint32_t GetMode();
  // The library does its own maintenance only while this is 0.
  uint32_t GetCoreBacklog();
  void RegisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state);
  void UnregisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state);
  void PauseAll();
  void ResumeAll();
  void SuspendAll();
  // Level below 0: 120 reads between yields; 0: 80; 1: 20; 2 and above: 5.
  void SetPriority(int32_t level);
  // 1 when the accumulated count reached a multiple of the read quota: the job ends its slice.
  int32_t AddTime(int32_t value);

  uint32_t State() const { return state_.load(); }
  uint32_t ReadQuota() const { return readQuota_.load(); }

 private:
  void SetEveryJob(uint32_t state, uintptr_t timer);

  std::mutex lock_;
  // Read by the interface thread while the library's threads write them.
  std::atomic<uint32_t> state_{0};
  std::atomic<uint32_t> readQuota_{80};
  std::atomic<uint32_t> registrations_{2};
  uint32_t accumulated_ = 0;
  std::vector<std::pair<plat::ui::HWND, std::atomic<uint32_t>*>> jobs_;
  BacklogSource backlog_;
};

}  // namespace orv
