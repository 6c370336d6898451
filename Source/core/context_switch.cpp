/*
 * Raises the context-switch event by name through the shared named-event helper.
 */
#include "core/context_switch.h"

#include "foundation/named_events.h"

namespace orv {

void SignalContextSwitch() { SignalNamedEvent(kContextSwitchEvent); }

}  // namespace orv
