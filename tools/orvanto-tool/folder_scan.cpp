#include "folder_scan.h"

#include <chrono>
#include <thread>

namespace tool {

bool WaitForLibrary(orv::PlayerCore& core) {
  for (int i = 0; i < 6000; ++i) {
    if (core.IsLibraryIdle()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

ScanCounts ScanFolders(orv::PlayerCore& core, const std::vector<std::u16string>& folders,
                       const std::function<void(const char*, int32_t)>& progress) {
  auto report = [&](const char* stage, int32_t files) {
    if (progress) progress(stage, files);
  };
  ScanCounts counts;
  orv::Playlist found;
  core.SetLibraryScanMode(1);
  for (const std::u16string& folder : folders) {
    core.MarkMissing(true, folder.ends_with(u'/') ? folder : folder + u'/');
    const int32_t from = found.GetCount();
    found.AddFolder(folder, 1, -1, nullptr, 0);
    for (int32_t i = from; i < found.GetCount(); ++i) {
      core.MarkSourcePresent(found.GetEntryPath(i));
      report("found", i + 1);
    }
  }
  core.SetLibraryScanMode(2);

  core.SetLibraryScanMode(3);
  for (int32_t i = 0; i < found.GetCount(); ++i) {
    const std::u16string path = found.GetEntryPath(i);
    if (core.IsLibraryRowCurrent(path)) {
      ++counts.unchanged;
    } else {
      ++(core.StoreTrackTags(path) ? counts.stored : counts.failed);
    }
    report("read", i + 1);
  }
  core.SetLibraryScanMode(4);
  counts.finished = WaitForLibrary(core);
  core.SetLibraryScanMode(5);
  counts.finished = WaitForLibrary(core) && counts.finished;
  counts.seen = found.GetCount();
  return counts;
}

}  // namespace tool
