#pragma once
// Whether a player runs for the data folder: it holds its instance event for as long as it runs.
#include "foundation/event_names.h"
#include "library/library_factory.h"
#include "platform/ipc/named_event.h"

namespace tool {

inline bool PlayerRunsHere() { return plat::ipc::NamedEvent::Open(orv::kEventInstance).valid(); }

// For a command that writes the library only as a side effect (the rows of what it plays, play counts):
// while a player runs, those writes would wait on the player's open transactions, so the command keeps
// an empty library of its own in memory instead. Before the command's session starts.
inline void KeepOffRunningPlayersLibrary() {
  if (PlayerRunsHere()) orv::OpenLibrariesPrivate();
}

}  // namespace tool
