#pragma once
// The visualization panel as the core uses it.
#include <cstdint>
#include <memory>

#include "core/neighbours/media_item.h"

namespace orv {

class CoreVisPanel {
 public:
  virtual ~CoreVisPanel() = default;
  virtual void SetMediaItem(MediaItemRef item) = 0;
  virtual void Paint(intptr_t argument, int flag) = 0;
};

std::unique_ptr<CoreVisPanel> MakeVisPanelStandIn();

}  // namespace orv
