#pragma once
// How the core makes the neighbours that are built above it or not built yet. The program installs the
// factory of the real objects; the stand-in factory builds the stand-ins. The playlist, the bookmarks,
// the recently-used list, the preset libraries, the filter bank and the media items are the real ones,
// made by the core itself.
#include <cstdint>
#include <memory>
#include <string>

#include "core/neighbours/eq_dialogs.h"
#include "core/neighbours/job_scheduler.h"
#include "core/neighbours/media_library.h"
#include "core/neighbours/skin_view.h"
#include "core/neighbours/stream_cache.h"
#include "core/neighbours/vis_panel.h"

namespace orv {

class CoreFactory {
 public:
  virtual ~CoreFactory() = default;
  virtual std::unique_ptr<CoreJobScheduler> CreateJobScheduler() = 0;
  virtual std::unique_ptr<CoreLibrary> CreateLibrary(void* instance, CoreJobScheduler* owner) = 0;
  virtual std::unique_ptr<CoreSkinView> CreateSkinView() = 0;
  virtual std::unique_ptr<CoreStreamCache> CreateStreamCache(int32_t storageSize) = 0;
  virtual std::unique_ptr<VisPanel> CreateVisPanel() = 0;
  virtual std::unique_ptr<CoreEqDialogs> CreateEqDialogs() = 0;
};

std::unique_ptr<CoreFactory> MakeStandInCoreFactory();

}  // namespace orv
