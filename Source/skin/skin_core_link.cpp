/*
 * Hands user activity, a loaded skin and player events to the player core, looking the core up
 * anew on each call.
 */
#include "skin/skin_core_link.h"

#include "core/player_core.h"

namespace orv {

void NotifyCoreUserActivity() {
  if (PlayerCore* core = PeekPlayerCore()) core->mainWindow().NotifyUserActivity(0);
}

void GiveSkinToCore(std::shared_ptr<Skin> skin) {
  if (PlayerCore* core = PeekPlayerCore()) core->SetSkin(std::move(skin));
}

void SendCorePlayerEvent(uint32_t event, intptr_t argument) {
  if (PlayerCore* core = PeekPlayerCore()) core->SendPlayerEvent(event, argument);
}

}  // namespace orv
