#pragma once
// Tells other processes that the current item changed: pulses the named event
// "Orvanto/Context/Switch", which wakes every thread of any process waiting on the bare name.
#include <string_view>

namespace orv {

inline constexpr std::u16string_view kContextSwitchEvent = u"Orvanto/Context/Switch";

void SignalContextSwitch();

}  // namespace orv
