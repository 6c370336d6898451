// The playlist jobs' scheduler as the library's owner.
#include "core/neighbours/job_scheduler.h"
#include "playlist/job_scheduler.h"

namespace orv {
namespace {

class CoreJobSchedulerLink final : public CoreJobScheduler {
 public:
  // The library's "scan generation" is the number of registered jobs: each folder job invalidates the
  // local sources once when its scan ends, and only the last of them counts.
  uint32_t GetScanGeneration() override { return scheduler_.GetJobCount(); }
  uint32_t GetMode() override { return scheduler_.GetMode(); }
  uint32_t GetCoreBacklog() override { return scheduler_.GetCoreBacklog(); }
  void PauseAll() override { scheduler_.PauseAll(); }
  void ResumeAll() override { scheduler_.ResumeAll(); }
  void SuspendAll() override { scheduler_.SuspendAll(); }
  void SetPriority(int32_t level) override { scheduler_.SetPriority(level); }
  int32_t AddTime(int32_t value) override { return scheduler_.AddTime(value); }
  void RegisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) override { scheduler_.RegisterJob(job, state); }
  void UnregisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) override {
    scheduler_.UnregisterJob(job, state);
  }
  void SetBacklogSource(std::function<uint32_t()> source) override { scheduler_.SetBacklogSource(std::move(source)); }

 private:
  JobScheduler scheduler_;
};

}  // namespace

std::unique_ptr<CoreJobScheduler> MakeJobScheduler() { return std::make_unique<CoreJobSchedulerLink>(); }

}  // namespace orv
