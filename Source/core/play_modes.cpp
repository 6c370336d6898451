#include "core/module_host.h"
#include "core/neighbours/skin_view.h"
#include "core/player_core.h"
#include "playlist/playlist.h"

namespace orv {

namespace {
constexpr int32_t kQueryRepeat = 106;
constexpr int32_t kQueryShuffle = 108;
}  // namespace

void PlayerCore::SetShuffle(bool on) {
  const bool wasOn = shuffle != 0;
  shuffle = on ? 1 : 0;
  if (skinView) skinView->UpdateShuffleRepeat();
  if (on && !wasOn && playlist) playlist->ResetShuffleHistory(1.0f);
  int32_t query = kQueryShuffle;
  modules_->SendRequest(CoreRequest::QueryChanged, &query, sizeof query, nullptr, nullptr);
}

void PlayerCore::SetRepeat(bool on) {
  repeat = on ? 1 : 0;
  if (skinView) skinView->UpdateShuffleRepeat();
  if (shuffle && playlist) playlist->ResetShuffleHistory(1.0f);
  int32_t query = kQueryRepeat;
  modules_->SendRequest(CoreRequest::QueryChanged, &query, sizeof query, nullptr, nullptr);
}

}  // namespace orv
