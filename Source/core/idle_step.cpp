// The idle step: deferred timers of the user-interface thread run one per step, just below the decoder
// threads' priority, driven by the main window's idle timer.
#include "core/decoder_host.h"
#include "core/player_core.h"

namespace orv {

void PlayerCore::ScheduleDeferred(plat::ui::HWND window, uint32_t timerId, uint32_t intervalMs) {
  if (shutDown_) return;
  deferredWork_.ScheduleDeferred(window, timerId, intervalMs);
}

void PlayerCore::CancelDeferred(plat::ui::HWND window, uint32_t timerId) {
  deferredWork_.CancelDeferred(window, timerId);
}

uint32_t PlayerCore::DoIdleWork(uint32_t* outWait) {
  IdleInputs inputs;
  inputs.state = state_;
  inputs.currentDecoder = modules_->CurrentDecoder();
  inputs.applyDecodeThreadPriority = [this] { ApplyDecodeThreadPriority(settings_.threadPriority); };
  return deferredWork_.DoIdleWork(outWait, inputs);
}

void PlayerCore::OnIdleTimer() {
  uint32_t wait = 0;
  if (DoIdleWork(&wait) == 0) {
    mainWindowLink_->KillTimer(kIdleTimerId);
    return;
  }
  // The window's timers count in 32 bits: the longest wait is kept as it is.
  mainWindowLink_->SetTimer(kIdleTimerId, wait < kIdleMaxWaitMs ? wait + 1 : wait);
}

void PlayerCore::EndIdleWork() {
  deferredWork_.Clear();
  mainWindowLink_->KillTimer(kIdleTimerId);
}

}  // namespace orv
