#pragma once
// Opening an address to play: the entry comes at once, showing the address, and playback starts once the
// server has answered, so that a server that stalls never holds the window. Opens that come meanwhile wait
// behind it in order; closing the window ends the wait.
#include <string>

#include "platform/ui/types.h"

namespace orv {

// wParam of WMU_OPEN that the wait posts when it ends.
inline constexpr plat::ui::WPARAM kOpenAddressAnswered = 0x4F41;

// True when a wait runs: the open is kept to run after it.
bool QueueBehindAddress(plat::ui::WPARAM wParam, const char16_t* given);
// True when `text` is one address: the playlist is replaced by it at once and the wait starts.
bool OpenAddress(plat::ui::HWND window, const std::u16string& text);
// The wait ended: play the address when the server answered and it is still the current entry, then run
// the opens that waited.
void OnAddressAnswered(plat::ui::HWND window);
// Ends a wait at once (the window closes); the opens that waited are dropped.
void CancelAddressWait();

}  // namespace orv
