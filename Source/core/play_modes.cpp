/*
 * Stores the shuffle and repeat flags, then refreshes the skin and tells the modules which setting
 * changed, so the new value is already in place.
 */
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
  const bool wasOn = shuffle_ != 0;
  shuffle_ = on ? 1 : 0;
  if (skinView_) skinView_->UpdateShuffleRepeat();
  // Only a switch from off to on resets the history; repeating "on" keeps it.
  if (on && !wasOn && playlist_) playlist_->ResetShuffleHistory(1.0f);
  int32_t query = kQueryShuffle;
  modules_->SendRequest(CoreRequest::QueryChanged, &query, sizeof query, nullptr, nullptr);
}

void PlayerCore::SetRepeat(bool on) {
  repeat_ = on ? 1 : 0;
  if (skinView_) skinView_->UpdateShuffleRepeat();
  // With shuffle on, this resets even when repeat keeps its value.
  if (shuffle_ && playlist_) playlist_->ResetShuffleHistory(1.0f);
  int32_t query = kQueryRepeat;
  modules_->SendRequest(CoreRequest::QueryChanged, &query, sizeof query, nullptr, nullptr);
}

}  // namespace orv
