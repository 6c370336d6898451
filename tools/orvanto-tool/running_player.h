#pragma once
// Whether a player runs for the data folder: it holds its instance event for as long as it runs.
#include "foundation/event_names.h"
#include "platform/ipc/named_event.h"

namespace tool {

inline bool PlayerRunsHere() { return plat::ipc::NamedEvent::Open(orv::kEventInstance).valid(); }

}  // namespace tool
