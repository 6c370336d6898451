// The library state bits of a folder scan, phase by phase.
#include "core/neighbours/media_library.h"

namespace orv {

void RunLibraryScanPhase(CoreLibrary& library, int phase) {
  switch (phase) {
    case 1: library.SetFlags(LIBSTATE_SCANNING, LIBSTATE_SCANNING); break;
    case 2: library.SetFlags(0, LIBSTATE_SCANNING); break;
    case 3:
      library.SetFlags(LIBSTATE_SCAN_ACTIVE | LIBSTATE_BATCH_WRITE, LIBSTATE_SCAN_ACTIVE | LIBSTATE_BATCH_WRITE);
      break;
    case 4: {
      // The worker started by clearing the group bit ends the write phase and the scan.
      const uint32_t later = ClearLater(LIBSTATE_BATCH_WRITE | LIBSTATE_SCANNING | LIBSTATE_SCAN_ACTIVE);
      library.SetFlags(LIBSTATE_GROUP_WORK, LIBSTATE_GROUP_WORK);
      library.SetFlags(later, later);
      library.SetFlags(0, LIBSTATE_GROUP_WORK);
      break;
    }
    case 5: library.ScheduleMaintenance(); break;
    default: break;
  }
}

}  // namespace orv
