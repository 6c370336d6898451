// The library's upkeep: the classification of engine errors and the error log, memory tuning, the
// disk-space probe, and the maintenance thread that trims the database while nobody else needs it.
#include "library/library_maintenance.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "library/library_database.h"
#include "platform/files/files.h"
#include "platform/memory/memory.h"
#include "platform/time/time.h"

namespace orv {
namespace {

constexpr uint64_t kFullVolumeBytes = 0x200000;  // this much free or less counts as full
constexpr uint32_t kFirstWaitMs = 1000;
constexpr uint32_t kWokenWaitMs = 1000;
constexpr uint32_t kStepAsideMs = 500;
constexpr uint32_t kDeleteSliceMs = 100;
constexpr uint32_t kMinDeleteWaitMs = 200;
constexpr uint32_t kOrphanWaitMs = 10000;
constexpr int64_t kLargeLimit = 0x300000;
// The cache follows the heap limit up to 64 MB of 2048-byte pages.
constexpr int64_t kMaxCachePages = 32768;
// A scan touches each row once: a cache as large as the library would only grow with it (and every
// new page is a fresh allocation), while one batch's pages fit in this many.
constexpr int32_t kScanCachePages = 2048;

// The rows missing for more than ten ageing steps, a few at a time (the spaces are the statement's own).
constexpr char16_t kAgedRows[] = u"select mid, source from media where valid <  -10  LIMIT 5;";

// Rows that nothing can refer to: empty texts and blobs, and tag rows whose data is gone.
constexpr const char* kOnceCleanup[] = {
    "delete from str_data where slen=0;",
    "delete from blob_data where bsize=0;",
    "delete from str_tags where strtagid in (select strtagid from (select strtagid, slen from str_tags left join "
    "str_data on str_tags.strid=str_data.strid) where slen isnull);",
    "delete from blob_tags where blobtagid in (select blobtagid from (select blobtagid, bsize from blob_tags left "
    "join blob_data on blob_tags.blobid=blob_data.blobid) where bsize isnull);",
};
constexpr char kStringOrphans[] =
    "delete from str_data where strid in (select strid from str_data except select distinct strid from str_tags "
    "order by strid);";
constexpr char kBlobOrphans[] =
    "delete from blob_data where blobid in (select blobid from blob_data except select distinct blobid from "
    "blob_tags order by blobid);";

// Codes of one statement's bad input: they fail that statement, never the library.
bool IsStatementCode(int code) {
  return code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_RANGE || code == SQLITE_TOOBIG;
}

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return u".";
  return slash == 0 ? u"/" : path.substr(0, slash);
}

}  // namespace

int64_t HeapLimitFor(const HeapBounds& bounds, uint64_t freePhysical, uint64_t freeVirtual, int64_t used) {
  int64_t limit = bounds.maximum;
  for (uint64_t free : {freePhysical, freeVirtual}) {
    const int64_t room = static_cast<int64_t>(std::min<uint64_t>(free, INT64_MAX / 2)) + used;
    if (room < bounds.headroom + limit) limit = room - bounds.headroom;
  }
  return limit < bounds.minimum ? bounds.minimum : limit;
}

std::optional<int32_t> MemoryLevelFor(const HeapBounds& bounds, int64_t limit, int64_t used) {
  if (limit == bounds.minimum) {
    if (used >= limit + limit / 8) return 2;
    if (used >= limit - limit / 4) return 1;
    return std::nullopt;
  }
  if (used >= limit) return 2;
  if (limit == bounds.maximum) return -1;
  return std::nullopt;
}

int32_t CachePagesFor(int64_t limit) {
  const int64_t bytes = limit < kLargeLimit ? limit / 2 : limit - 0x200000;
  return static_cast<int32_t>(std::clamp<int64_t>(bytes / 2048, 128, kMaxCachePages));
}

// --- Errors and the log ---

void LibraryDatabase::LogError(int code, std::u16string_view message, std::u16string_view text) {
  code = code < 0 ? -code : code;
  const int primary = code & 0xFF;
  if (code) lastError_.store(primary);
  if (collectOpenErrors_ && code) openErrors_.push_back(primary);
  if (!logArmed_.load()) return;
  if ((primary == SQLITE_FULL || primary == SQLITE_NOMEM) && plat::files::PathExists(path_)) {
    SetFailed(true);
  } else if (primary == SQLITE_ERROR && text.find(u"transaction") != std::u16string_view::npos) {
    SetFailed(true);
  } else if (primary == SQLITE_ERROR && (state_.load() & LIBSTATE_FAILED)) {
  } else if (!closePending_ && primary != 0 && primary != SQLITE_ABORT && primary != SQLITE_BUSY &&
             primary != SQLITE_LOCKED && primary != SQLITE_EMPTY && !IsStatementCode(primary) && !collectOpenErrors_ &&
             primary != SQLITE_INTERRUPT) {  // an interrupt is a query's own stop
    SetFailed(true);
    closePending_ = true;
    logArmed_ = false;
  }
  WriteLogEntry(code, message, text);
}

void LibraryDatabase::OpenLogFile(std::u16string_view path) {
  if (!readOnly_) errorLog_.Open(path);
}

void LibraryDatabase::WriteLogEntry(int code, std::u16string_view message, std::u16string_view text) {
  errorLog_.Write(code, message, text);
}

// The failed bit changes here outside SetFlags, often deep inside an engine call: the owner and the
// subscribers hear of it when the thread leaves the library.
void LibraryDatabase::SetFailed(bool failed) {
  plat::sync::CriticalSectionLock guard(stateLock_);
  const uint32_t old = state_.load();
  const uint32_t now = failed ? old | LIBSTATE_FAILED : old & ~LIBSTATE_FAILED;
  if (now == old) return;
  state_.store(now);
  statusUnannounced_.store(true);
}

void LibraryDatabase::AnnounceStatus() {
  TellOwner(state_.load());
  Notify(EVT_LIBRARY_STATUS_CHANGED, u"", nullptr);
}

// --- Memory ---

void LibraryDatabase::SetMemoryLimits(uint32_t minimum, uint32_t maximum, uint32_t headroom) {
  Lock();
  heapMinimum_ = minimum;
  heapMaximum_ = maximum;
  heapHeadroom_ = headroom;
  Unlock();
  TuneCacheSize();
}

void LibraryDatabase::TuneCacheSize() {
  plat::memory::MemoryStatus memory;
  const bool known = plat::memory::GlobalMemoryStatus(&memory);
  Lock();
  const HeapBounds bounds{heapMinimum_, heapMaximum_, heapHeadroom_};
  // Without a memory status the free memory is taken as plenty.
  const int64_t limit = known ? HeapLimitFor(bounds, memory.availPhys, memory.availVirtual, sqlite3_memory_used())
                              : HeapLimitFor(bounds, UINT64_MAX, UINT64_MAX, 0);
  if (owner_) owner_->SetPriority(0);
  const std::optional<int32_t> level = MemoryLevelFor(bounds, limit, sqlite3_memory_used());
  if (level && owner_) owner_->SetPriority(*level);
  // A long batch tunes every tenth row; the statement runs only when the size changes.
  int32_t pages = CachePagesFor(limit);
  if (state_.load() & (LIBSTATE_SCANNING | LIBSTATE_BATCH_WRITE)) pages = std::min(pages, kScanCachePages);
  if (Database() && pages != cachePages_) {
    char sql[48];
    std::snprintf(sql, sizeof sql, "PRAGMA cache_size = %d;", pages);
    cachePages_ = database_->Exec(sql) >= 0 ? pages : 0;
  }
  heapLimit_ = static_cast<uint32_t>(std::clamp<int64_t>(limit, 0, UINT32_MAX));
  sqlite3_soft_heap_limit64(heapLimit_);
  Unlock();
}

// --- Disk space ---

void LibraryDatabase::ReserveSpace() {
  Lock();
  if (!Database()) {
    Unlock();
    return;
  }
  if (!plat::files::PathExists(path_)) {
    closePending_ = true;
    logArmed_ = false;
    Unlock();
    return;
  }
  // Linux keeps no database in RAM: the free bytes of the file's volume alone decide.
  uint64_t free = 0;
  if (!plat::files::GetDiskFreeSpaceEx(FolderOf(path_), &free, nullptr, nullptr)) {
    Unlock();
    return;
  }
  if (free <= kFullVolumeBytes) {
    SetFailed(true);
    Unlock();
    return;
  }
  SetFailed(false);
  logArmed_ = true;
  // The freed pages stay in the file (incremental auto-vacuum), a reserve for the next writes.
  database_->Exec("insert or replace into config values ('fullness', zeroblob(32768));");
  database_->Exec("delete from config where name='fullness';");
  if (state_.load() & LIBSTATE_FAILED) {
    closePending_ = true;
    logArmed_ = false;
  }
  Unlock();
}

// --- The maintenance thread ---

void LibraryDatabase::MaintenanceLoop(plat::sync::StopToken stop) {
  uint32_t timeout = kFirstWaitMs;
  uint32_t cleanedOpen = 0;  // the open (by its count) whose one-time cleanup ran
  for (;;) {
    plat::sync::Waitable* objects[] = {&stop.StopEvent(), &workEvent_};
    const uint32_t woken = plat::sync::WaitForMultipleObjects(objects, timeout);
    if (woken == plat::sync::WAIT_OBJECT_0 || stop.StopRequested()) return;
    // Woken for work: it is done once a second has passed without another wake.
    if (woken == plat::sync::WAIT_OBJECT_0 + 1) {
      timeout = kWokenWaitMs;
      continue;
    }
    timeout = MaintenanceTurn(stop, cleanedOpen);
  }
}

// Called with the lock held: gives it up for a while to the thread that waits for it. The work
// event brings the thread back a second later.
uint32_t LibraryDatabase::StepAside(plat::sync::StopToken& stop) {
  Unlock();
  plat::sync::WaitForSingleObject(stop.StopEvent(), kStepAsideMs);
  workEvent_.Set();
  return plat::sync::INFINITE;
}

// One turn of work; the answer is the wait before the next.
uint32_t LibraryDatabase::MaintenanceTurn(plat::sync::StopToken& stop, uint32_t& cleanedOpen) {
  Lock(true);
  if (state_.load() & LIBSTATE_BATCH_WRITE) {
    Unlock();  // the staged-row move wakes the thread
    return plat::sync::INFINITE;
  }
  if (!Database() || closePending_) {
    Unlock();
    return plat::sync::INFINITE;
  }
  if (lockWaiters_.load() > 0) return StepAside(stop);
  SqliteDatabase& db = *database_;

  std::vector<int32_t> aged;
  for (SqliteRowReader rows = db.Query(kAgedRows); !rows.AtEnd(); rows.Next()) aged.push_back(rows.GetInt(0, 0));
  if (!aged.empty()) {
    const uint32_t began = plat::time::GetTickCount();
    db.BeginTransaction();
    SqliteStatement remove = db.Prepare(u"delete from media where mid=?;");
    for (auto mid = aged.rbegin(); mid != aged.rend(); ++mid) {
      if (plat::time::TickElapsed(began, plat::time::GetTickCount()) >= kDeleteSliceMs || stop.StopRequested()) break;
      remove.BindInt(1, *mid);
      if (remove.Execute() > 0) {
        stringOrphans_.fetch_add(1);
        blobOrphans_.fetch_add(1);
      }
    }
    db.CommitTransaction();
    const uint32_t elapsed = plat::time::TickElapsed(began, plat::time::GetTickCount());
    Unlock();
    return std::max(elapsed, kMinDeleteWaitMs);
  }

  if (lockWaiters_.load() > 0) return StepAside(stop);
  // Short of memory: the heavy statements wait for better times.
  if (heapLimit_ != heapMinimum_) {
    // Once for every database opened, a reopen of the same file included.
    if (cleanedOpen != openCount_.load()) {
      db.BeginTransaction();
      for (const char* sql : kOnceCleanup) {
        if (lockWaiters_.load() > 0) {
          db.CommitTransaction();
          return StepAside(stop);
        }
        db.Exec(sql);
      }
      db.CommitTransaction();
      cleanedOpen = openCount_.load();
    }
    if (stringOrphans_.exchange(0) != 0 && DeleteOrphans(kStringOrphans)) stringOrphans_.fetch_add(1);
    if (lockWaiters_.load() > 0) return StepAside(stop);
    if (blobOrphans_.exchange(0) != 0 && DeleteOrphans(kBlobOrphans)) blobOrphans_.fetch_add(1);
  }
  const bool orphansLeft = stringOrphans_.load() != 0 || blobOrphans_.load() != 0;
  Unlock();
  return orphansLeft ? kOrphanWaitMs : plat::sync::INFINITE;
}

// One orphan delete in its own transaction; true when it was stopped before its end.
bool LibraryDatabase::DeleteOrphans(const char* sql) {
  auto giveWay = [](void* self, int, char**, char**) {
    return static_cast<LibraryDatabase*>(self)->lockWaiters_.load() > 0 ? 1 : 0;
  };
  database_->BeginTransaction();
  const bool stopped = database_->Exec(sql, giveWay, this) == -SQLITE_ABORT;
  database_->CommitTransaction();
  return stopped;
}

}  // namespace orv
