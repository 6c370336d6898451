#include "core/playback_start.h"

namespace orv {

void PlaybackStart::Close() {
  plat::sync::CriticalSectionLock lock(lock_);
  plat::sync::InterlockedExchange(guard_, kPlayGuardShutDown);
}

}  // namespace orv
