#pragma once
// The background playlist job scheduler; the core creates it first and hands it to the library as
// the library's owner.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/types.h"

namespace orv {

// What the library asks of its owner: the scan generation and mark, the player's activity, and the
// background jobs paused, resumed or suspended as the library's state changes.
class LibraryOwner {
 public:
  virtual ~LibraryOwner() = default;
  // 0 until a scan ran.
  virtual uint32_t GetScanGeneration() = 0;
  // The scan mark written into rows seen now (2 at start).
  virtual uint32_t GetMode() = 0;
  // Nonzero while the owner's jobs or the player keep the library busy.
  virtual uint32_t GetCoreBacklog() = 0;
  virtual void PauseAll() = 0;
  virtual void ResumeAll() = 0;
  virtual void SuspendAll() = 0;
  // The memory level found by the library's cache tuning: -1, 0, 1 or 2.
  virtual void SetPriority(int32_t level) = 0;
};

class CoreJobScheduler : public LibraryOwner {
 public:
  // Gives the background jobs more time; non-zero when the scheduler took it.
  virtual int32_t AddTime(int32_t value) = 0;
  // A job window and its state word join or leave the schedule.
  virtual void RegisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) = 0;
  virtual void UnregisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) = 0;
  // Where GetCoreBacklog gets the core's answer; the core sets it once it exists.
  virtual void SetBacklogSource(std::function<uint32_t()> source) { (void)source; }
};

// The scheduler of the background playlist jobs (starts paused).
std::unique_ptr<CoreJobScheduler> MakeJobScheduler();

// A double for tests of the library alone: no scan ran, mark 2, never busy, nothing to pause, no time
// taken and no job kept.
std::unique_ptr<CoreJobScheduler> MakeJobSchedulerStandIn();

}  // namespace orv
