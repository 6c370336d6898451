#include "folder_scan.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/tag_read_ahead.h"
#include "platform/text/case.h"
#include "playlist/playlist.h"

namespace tool {

bool WaitForLibrary(orv::PlayerCore& core) {
  for (int i = 0; i < 6000; ++i) {
    if (core.IsLibraryIdle()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

namespace {

// Stores the reads of a read-ahead in their order. A source queued already (the library compares
// sources without case) is stored before it is looked at again, so each row is judged on what the
// files before it left, as a scan one file at a time judges it.
class StoreQueue {
 public:
  StoreQueue(orv::PlayerCore& core, ScanCounts& counts, size_t depth) : core_(core), counts_(counts), depth_(depth) {}

  void Add(const std::u16string& path, uint64_t size, uint64_t lastWrite) {
    if (queued_.count(Folded(path))) Drain();
    if (core_.CheckScannedFile(path, size, lastWrite)) {
      ++counts_.unchanged;
      return;
    }
    std::unique_ptr<orv::TagRead> read = core_.PrepareTagRead(path);
    if (!read) {
      ++counts_.failed;
      return;
    }
    if (depth_ == 0) {
      read->Run();
      Store(*read);
      return;
    }
    queued_.insert(Folded(path));
    ahead_.Push(std::move(read));
    while (ahead_.Queued() > depth_) StoreOldest();
  }
  void Drain() {
    while (ahead_.Queued() > 0) StoreOldest();
  }
  // Reads not stored yet are dropped; the worker is joined.
  void Stop() {
    ahead_.Stop();
    queued_.clear();
  }

 private:
  static std::u16string Folded(std::u16string path) {
    for (char16_t& unit : path) unit = plat::text::FoldCase(unit);
    return path;
  }
  void StoreOldest() {
    std::unique_ptr<orv::TagRead> read = ahead_.Pop();
    if (!read) return;
    queued_.erase(Folded(read->path));
    Store(*read);
  }
  void Store(const orv::TagRead& read) { ++(core_.StoreTagRead(read) ? counts_.stored : counts_.failed); }

  orv::PlayerCore& core_;
  ScanCounts& counts_;
  const size_t depth_;
  orv::TagReadAhead ahead_;
  std::set<std::u16string> queued_;
};

}  // namespace

ScanCounts ScanFolders(orv::PlayerCore& core, const std::vector<std::u16string>& folders,
                       const std::function<void(const char*, int32_t)>& progress, const ScanOptions& options) {
  auto report = [&](const char* stage, int32_t files) {
    if (progress) progress(stage, files);
  };
  auto cancelled = [&] { return options.cancel && options.cancel->load(); };
  ScanCounts counts;
  // What the walk saw of each file: its row is judged on this, without asking the file system again.
  struct Found {
    std::u16string path;
    uint64_t size;
    uint64_t lastWrite;
  };
  std::vector<Found> found;
  core.SetLibraryScanMode(1);
  for (const std::u16string& folder : folders) {
    core.MarkMissing(true, folder.ends_with(u'/') ? folder : folder + u'/');
    const size_t from = found.size();
    orv::WalkMediaFiles(&core, folder, [&](const std::u16string& path, const plat::files::FindData& data) {
      found.push_back({path, data.size, data.lastWriteTime});
      report("found", static_cast<int32_t>(found.size()));
    });
    std::stable_sort(found.begin() + static_cast<std::ptrdiff_t>(from), found.end(),
                     [](const Found& a, const Found& b) { return orv::PathOrder(a.path, b.path) < 0; });
  }
  core.SetLibraryScanMode(2);

  // Each file's row is marked present as it is judged; files a cancel leaves unjudged are marked here.
  core.SetLibraryScanMode(3);
  {
    StoreQueue queue(core, counts, options.readAhead);
    size_t i = 0;
    for (; i < found.size(); ++i) {
      if (cancelled()) {
        counts.cancelled = true;
        break;
      }
      queue.Add(found[i].path, found[i].size, found[i].lastWrite);
      report("read", static_cast<int32_t>(i + 1));
    }
    if (counts.cancelled) {
      queue.Stop();
      for (; i < found.size(); ++i) core.MarkSourcePresent(found[i].path);
    } else {
      queue.Drain();
    }
  }
  core.SetLibraryScanMode(4);
  counts.finished = WaitForLibrary(core);
  // Statistics are brought up to date only when rows were written.
  if (counts.stored > 0) {
    core.SetLibraryScanMode(5);
    counts.finished = WaitForLibrary(core) && counts.finished;
  }
  counts.seen = static_cast<int32_t>(found.size());
  return counts;
}

}  // namespace tool
