/*
 * Closing takes the lock that a running start holds throughout.
 */
#include "core/playback_start.h"

namespace orv {

void PlaybackStart::Close() {
  plat::sync::CriticalSectionLock lock(lock_);
  closed_.store(true);
}

}  // namespace orv
