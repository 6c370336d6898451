#pragma once
// What skin loading asks of the player core, kept in a file of its own: the core's message ids and the
// skin elements' share names, so the two headers never meet in one source file.
#include <cstdint>
#include <memory>

namespace orv {

class Skin;

// Each does nothing while there is no core.
void NotifyCoreUserActivity();
void GiveSkinToCore(std::shared_ptr<Skin> skin);
void SendCorePlayerEvent(uint32_t event, intptr_t argument);

}  // namespace orv
