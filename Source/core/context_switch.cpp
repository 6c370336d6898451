#include "core/context_switch.h"

#include "platform/ipc/named_event.h"

namespace orv {

// TODO(lead): route through the foundation's SignalNamedEvent once it is merged, so that listener
// events registered by other processes are set as well; this pulses the bare name only.
void SignalContextSwitch() {
  plat::ipc::NamedEvent event = plat::ipc::NamedEvent::Create(kContextSwitchEvent, true, false);
  if (event.valid()) event.Pulse();
}

}  // namespace orv
