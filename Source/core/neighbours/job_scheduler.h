#pragma once
// The background playlist job scheduler; the core creates it first and hands it to the library as
// the library's owner.
#include <memory>

namespace orv {

class CoreJobScheduler {
 public:
  virtual ~CoreJobScheduler() = default;
};

std::unique_ptr<CoreJobScheduler> MakeJobSchedulerStandIn();

}  // namespace orv
