#pragma once
// The fourteen records of the suite and the getter the player asks for them.
#include <cstdint>
#include <string_view>

#include "pluginapi/records.h"

namespace gen_suite {

// Index 0-12 always, 13 only while HtcAvrcpEnabled is on, null beyond.
orv::GenModule* GetGenModule(orv::ModuleInstance instance, std::uint32_t index);

// True while another component holds the named object: the plug-in that owns the name then stands down.
bool IsGuardTaken(std::u16string_view name);

// HtcAvrcpEnabled, its default written when missing: the headset-keys plug-in is offered and active.
bool IsAvrcpHelperEnabled();

// The HtcAvrcpEnabled default: 1 when a D-Bus session bus is reachable (headset keys come over it).
std::uint32_t AvrcpDefault();

}  // namespace gen_suite
