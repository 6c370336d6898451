#include "folder_scan.h"

#include <chrono>
#include <set>
#include <thread>

#include "core/tag_read_ahead.h"
#include "platform/text/case.h"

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

  void Add(const std::u16string& path) {
    if (queued_.count(Folded(path))) Drain();
    if (core_.IsLibraryRowCurrent(path)) {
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
  {
    StoreQueue queue(core, counts, options.readAhead);
    for (int32_t i = 0; i < found.GetCount(); ++i) {
      if (cancelled()) {
        counts.cancelled = true;
        break;
      }
      queue.Add(found.GetEntryPath(i));
      report("read", i + 1);
    }
    if (counts.cancelled)
      queue.Stop();
    else
      queue.Drain();
  }
  core.SetLibraryScanMode(4);
  counts.finished = WaitForLibrary(core);
  core.SetLibraryScanMode(5);
  counts.finished = WaitForLibrary(core) && counts.finished;
  counts.seen = found.GetCount();
  return counts;
}

}  // namespace tool
