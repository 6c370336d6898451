#pragma once
// Starting an address on the window's thread (an open from outside, the autoplay after it, the buttons,
// next and previous, the end of a stream): the entry comes at once, showing the address, and playback
// starts once the server has answered (or failed, or the wait ran out), so that a server that stalls never
// holds the window. The player's own HTTP reader waits, the one the decoder then plays from; addresses it
// does not take start at once as files do. Opens and starts of other addresses that come meanwhile wait
// behind it in order; closing the window ends the wait. A remote playlist is fetched the same way.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/types.h"

namespace orv {

// True when a wait runs: the open is kept to run after it.
bool QueueBehindAddress(std::function<void(plat::ui::HWND)> open);
// Replaces the playlist with `text`; with `play` the entry it makes current plays, at once when it is a
// file and through the wait when it is an address. An open that comes during a wait is kept behind it.
// True when a wait started.
bool OpenReplacing(plat::ui::HWND window, const std::u16string& text, bool play);
// Plays the current entry: an address through the wait (true), anything else at once.
bool PlayCurrentEntry(plat::ui::HWND window);
// The core's start of `url` on this thread: an address starts the wait (or waits behind the running
// one) and true comes back; the wait plays it, startPaused as the core's Play, when it is still the current
// entry. False: the core plays it in line.
bool StartAddressElsewhere(plat::ui::HWND window, const std::u16string& url, uint32_t startPaused);
// The core's fetch of the remote playlist that the start of entry `index` (`url`) turned out to be: it runs
// on a thread of its own, the window looks at it on a timer, and the core's ExpandFetched takes the
// document (or the failure) on this thread; opens and starts that come meanwhile wait behind it as behind
// an address. False: the core fetches in line.
bool FetchPlaylistElsewhere(plat::ui::HWND window, const std::u16string& url, int32_t index, uint32_t startPaused,
                            bool windowsMedia);
// Ends a wait at once (the window closes); the opens that waited are dropped.
void CancelAddressWait();

}  // namespace orv
