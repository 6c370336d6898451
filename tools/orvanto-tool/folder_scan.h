#pragma once
// A folder scan into the library through the player core, as the player's folder jobs run it: the
// rows below each folder are marked missing and every media file found present again, so that only
// files that vanished stay missing (rows outside the folders are left alone); the files whose rows
// are stale are read and stored in one batch; then the library's follow-up work runs. While one file
// is stored the next ones' tags are read on a worker thread; the stores keep the order of the files.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/player_core.h"

namespace tool {

struct ScanCounts {
  int32_t seen = 0;
  int32_t stored = 0;
  int32_t unchanged = 0;
  int32_t failed = 0;
  // False when the library did not finish the scan's deferred work in time.
  bool finished = true;
  // The scan was stopped before every file was read.
  bool cancelled = false;
};

struct ScanOptions {
  // Files whose tags are read ahead of the one being stored; 0 reads each on the calling thread.
  size_t readAhead = 4;
  // Set from any thread to stop the scan after the file being stored; what was stored stays.
  const std::atomic<bool>* cancel = nullptr;
};

// `progress` hears the stage ("found", "read") and the files so far.
ScanCounts ScanFolders(orv::PlayerCore& core, const std::vector<std::u16string>& folders,
                       const std::function<void(const char*, int32_t)>& progress = {}, const ScanOptions& options = {});

// Waits (up to half a minute) until no group worker owns the library; false when one still does.
bool WaitForLibrary(orv::PlayerCore& core);

}  // namespace tool
