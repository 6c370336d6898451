// The stream's display values: what the decoder last reported of bit rate, sample rate and channels,
// shown by the skin view and read back through the core.
#include "core/neighbours/skin_view.h"
#include "core/player_core.h"

namespace orv {
namespace {

// A value the decoder leaves as it is.
constexpr int32_t kKeepValue = -666;

void Store(std::atomic<int32_t>& field, int32_t value) {
  if (value != kKeepValue) field.store(value);
}

}  // namespace

// Decoder threads, through DecoderSetInfo (at most once a second).
void PlayerCore::ShowStreamInfo(int32_t channels, int32_t kbps, int32_t khz) {
  Store(channels_, channels);
  Store(bitrate_, kbps);
  Store(sampleRate_, khz);
  plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
  if (!skinView_) return;
  skinView_->SetChannels(channels);
  skinView_->SetBitrate(kbps);
  skinView_->SetSampleRate(khz);
}

void PlayerCore::ResetDisplay(uint32_t flag) {
  if (visPanel_) visPanel_->Stop(static_cast<int32_t>(flag));
  ShowStreamInfo(0, 0, 0);
  if (decoderHost_) decoderHost_->ForgetShownInfo();
}

}  // namespace orv
