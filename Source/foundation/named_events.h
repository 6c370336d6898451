#pragma once
// Raising the player's state events for other processes, and the process-wide list of listener events:
// events that a listener asked for by base name, each under that name followed by a number. A listener
// event is set, so a state change that happens between two of the listener's waits is not missed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/event_names.h"

namespace orv {

// Sets every listener event registered under this base name (exact, case-sensitive), then pulses the
// manual-reset event of the bare name, waking the threads of any process that wait on it at that moment.
void SignalNamedEvent(std::u16string_view name);

// Each listener event keeps a descriptor and a shared-memory object for as long as it lives, and any
// process may ask for one: past this many the request fails (ERROR_TOO_MANY_OPEN_FILES) until one closes.
inline constexpr size_t kMaxListenerEvents = 256;

// Creates an auto-reset, non-signalled event named base + n (n in decimal, no separator), n being the
// next number of a process-wide counter; a name that another process already holds is skipped for the
// number after it. Returns n (positive), or 0 when no event could be created (nothing is registered; the
// last error tells why).
int32_t CreateNamedEvent(std::u16string_view base);

// Closes and forgets the listener event with that id; an unknown id (0 among them) does nothing.
void CloseNamedEvent(int32_t id);

// Closes every listener event and empties the list.
void CloseAllNamedEvents();

}  // namespace orv
