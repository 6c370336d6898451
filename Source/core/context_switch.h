#pragma once
// Tells other processes that the current item changed: sets the listener events registered under
// "Orvanto/Context/Switch" and pulses the bare name, waking every thread of any process waiting on it.
#include <string_view>

#include "foundation/event_names.h"

namespace orv {

inline constexpr std::u16string_view kContextSwitchEvent = kEventContextSwitch;

void SignalContextSwitch();

}  // namespace orv
