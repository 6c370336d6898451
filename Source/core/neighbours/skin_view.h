#pragma once
// The skinned main-window view as the core drives it.
#include <cstdint>
#include <memory>

#include "platform/ui/types.h"

namespace orv {

class CoreSkinView {
 public:
  virtual ~CoreSkinView() = default;
  // The refresh entry: numbered player events; the answer is the view's.
  virtual intptr_t OnEvent(uint32_t event, intptr_t argument) = 0;
  virtual void UpdateEqualizer() = 0;
  virtual void UpdatePlayState() = 0;
  // The effect indicator after the effect choice changed; ignored without a loaded skin.
  virtual void UpdateDsp() = 0;
  // The shuffle and repeat indicators.
  virtual void UpdateShuffleRepeat() {}
  // The view's window, null without a skin. Its user-data word is non-zero once it takes button actions.
  virtual plat::ui::HWND Window() = 0;
};

// Answers 0 to every event.
std::unique_ptr<CoreSkinView> MakeSkinViewStandIn();

}  // namespace orv
