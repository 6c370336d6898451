/*
 * Keeps one media library in a SQLite file: opens, upgrades or replaces it, gathers writes into
 * transactions and tells subscribers what changed. Control runs mainly through a word of state
 * bits: SetFlags() compares the old and new word, begins a transaction or notes a request when a
 * bit is set, and commits or does the work when it is cleared. Clearing LIBSTATE_GROUP_WORK hands
 * the longer work to a worker thread, and changes other threads ask for meanwhile wait until it
 * ends. Tag rows gather in temporary tables and MoveStagedRows() carries them into the real ones.
 * Start() must give the path before Reopen() opens the file, and the library lock guards the
 * connection throughout.
 */
#include "library/library_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "library/engine_vfs.h"
#include "library/library_journal.h"
#include "library/library_sql.h"
#include "platform/files/files.h"
#include "platform/sync/thread_id.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace orv {
namespace {

// While one of these bits is set it holds one transaction level: SetFlags() begins it when the bit
// appears and commits it when the bit goes. LIBSTATE_BATCH_WRITE and LIBSTATE_GROUP_WORK hold
// levels too, but end them in their own ways.
constexpr uint32_t kTransactionBits[] = {LIBSTATE_PLAYING, LIBSTATE_BUSY, LIBSTATE_SCANNING, LIBSTATE_ITEM_UPDATE};
// A change in one of these bits makes SetFlags() call TellOwner().
constexpr uint32_t kOwnerBits = LIBSTATE_PLAYING | LIBSTATE_FAILED | LIBSTATE_BUSY | LIBSTATE_CLOSED;
// These bits raise the status event when they change. LIBSTATE_CLOSED is left out because opening
// and closing have events of their own.
constexpr uint32_t kStatusBits = LIBSTATE_PLAYING | LIBSTATE_FAILED | LIBSTATE_BUSY;
// Belongs to the literal 300 in the two SQL limits of MoveStagedRows(). Raising this alone would
// end that loop after its first full pass, with rows still staged.
constexpr int kMovePass = 300;
// Compared with the larger of the batch's media id count and its store count.
constexpr size_t kStagedItemsPerMove = 500;
// Together with the count below, the group worker spends at most 5 x 2000 ms = 10 s waiting,
// besides the time it needs to get the lock.
constexpr uint32_t kWorkerRetryMs = 2000;
constexpr int kWorkerRetries = 5;

// The prepared statements other library code names by slot; empty slots stay empty.
constexpr const char16_t* kStatementSql[40] = {
    u"insert into media values (NULL, ?, ?, ?, ?, ?, datetime('now'), ?, ?, ?, ?);",
    u"update media set valid = ?, lastdate=datetime('now') where source=?",
    u"update media set valid = 0 where source=? AND valid > 0",
    u"insert or replace into int_tags values (?, ?, ?, ?);",
    u"insert or replace into real_tags values (?, ?, ?, ?);",
    u"insert or replace into date_tags values (?, ?, ?, ?, ?);",
    u"insert or replace into guid_tags values (?, ?, ?, ?);",
    u"insert or replace into str_tags values (NULL, ?, ?, ?, ?);",
    u"insert or replace into blob_tags values (NULL, ?, ?, ?, ?);",
    u"delete from str_tags where mid=? and tag=? and instance=?;",
    u"delete from blob_tags where mid=? and tag=? and instance=?;",
    u"insert into str_data (slen, value, shash) values (?, ?, ?);",
    u"insert or ignore into blob_data (value, bsize, bcrc) values (?, ?, ?);",
    u"insert or replace into temp_int_tags values (?, ?, ?, ?);",
    u"insert or replace into temp_real_tags values (?, ?, ?, ?);",
    u"insert or replace into temp_date_tags values (?, ?, ?, ?, ?);",
    u"insert or replace into temp_guid_tags values (?, ?, ?, ?);",
    u"insert or replace into temp_str_tags (tstid, mid, tag, instance, value, slen) values (NULL, ?, ?, ?, ?, ?);",
    nullptr,
    u"update media set valid = ?, lastdate=datetime('now') where WSTARTSWITH(source, ?)",
    u"update media set valid = 0 where WSTARTSWITH(source, ?) AND valid > 0",
    u"select tag, instance, value from int_tags where mid=? and tag=? and instance=?;",
    u"select tag, instance, value from real_tags where mid=? and tag=? and instance=?;",
    u"select tag, instance, svalue from date_tags where mid=? and tag=? and instance=?;",
    u"select tag, instance, value from guid_tags where mid=? and tag=? and instance=?;",
    u"select tag, instance, value from str_tags inner join str_data ON str_tags.strid=str_data.strid where mid=? and "
    u"tag=? and instance=?;",
    u"select tag, instance, blob_tags.blobid, bsize from blob_tags inner join blob_data ON "
    u"blob_tags.blobid=blob_data.blobid where mid=? and tag=? and instance=?;",
    u"select mid, filesize, filedatelow, filedatehigh, configuration from media where source=?;",
    u"select strid from str_data where shash=? and +slen=? and value=?;",
    u"select count(*) from str_tags where tag=? and strid=?;",
    u"select blobid from blob_data WHERE blob_data.bsize=? AND blob_data.bcrc=?;",
    u"select value, bsize from blob_data WHERE blob_data.blobid=?;",
    u"select sum(subtotal) from (select count(*) as subtotal from int_tags where mid=? union all select count(*) as "
    u"subtotal from real_tags where mid=? union all select count(*) as subtotal from date_tags where mid=? union all "
    u"select count(*) as subtotal from guid_tags where mid=? union all select count(*) as subtotal from str_tags "
    u"where mid=? union all select count(*) as subtotal from blob_tags where mid=?);",
    u"insert into blob_data (value, bsize, bcrc) values (zeroblob(?), 0, 0);",
    u"update media set valid = ?, lastdate=datetime('now') where mid=?",
};
// Zero-based positions in kStatementSql. The null entry at 18 keeps the two prefix forms at 19 and
// 20; adding or removing an entry in the middle shifts the later slots, and these numbers must
// follow.
constexpr int kSlotMarkPresent = 1, kSlotMarkMissing = 2, kSlotBlobData = 12, kSlotMarkPresentPrefix = 19,
              kSlotMarkMissingPrefix = 20;

// Temporary tables belong to one connection, so they are made anew at each opening.
// ConfigureConnection() can run twice within one Open(), and "if not exists" makes a repeat
// harmless. A statement that fails leaves the script's transaction open, which
// ConfigureConnection() then rolls back.
constexpr char kQueryWorkTables[] = R"SQL(begin transaction;
create temp table if not exists GVSC (mid INTEGER PRIMARY KEY);
create temp table if not exists GVMM (mid INTEGER PRIMARY KEY);
create temp table if not exists results (mid INTEGER PRIMARY KEY);
create temp table if not exists groupdst0 (mid INTEGER PRIMARY KEY);
create temp table if not exists groupdst1 (mid INTEGER PRIMARY KEY);
create temp table if not exists groupdst2 (mid INTEGER PRIMARY KEY);
create temp table if not exists groupdst3 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnela0 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnela1 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnela2 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnela3 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnelb0 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnelb1 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnelb2 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnelb3 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnelc0 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnelc1 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnelc2 (mid INTEGER PRIMARY KEY);
create temp table if not exists funnelc3 (mid INTEGER PRIMARY KEY);
create temp table if not exists strmatch0 (strid INTEGER PRIMARY KEY);
create temp table if not exists strmatch1 (strid INTEGER PRIMARY KEY);
create temp table if not exists strmatch2 (strid INTEGER PRIMARY KEY);
create temp table if not exists strmatch3 (strid INTEGER PRIMARY KEY);
commit transaction;
)SQL";

// The tag indexes of the tables view queries read most also hold each row's value and media id, so
// listings and matches answer from the index alone. A file made with the one-column forms has them
// widened when it is opened; each keeps its name and still leads with the tag.
constexpr struct {
  const char16_t* name;
  // Drop and create are run in one transaction, so a create that fails brings the dropped index
  // back.
  const char* widen;
} kWideTagIndexes[] = {
    {u"str_tag_idx", "drop index if exists str_tag_idx; create index str_tag_idx on str_tags(tag, strid, mid);"},
    {u"int_tag_idx", "drop index if exists int_tag_idx; create index int_tag_idx on int_tags(tag, value, mid);"},
    {u"date_tag_idx", "drop index if exists date_tag_idx; create index date_tag_idx on date_tags(tag, svalue, mid);"},
};

// Queries are slower without the wide forms, never wrong: a file that cannot take them now (a full
// disk) is used as it is, each index as it was.
void WidenTagIndexes(SqliteDatabase& db) {
  // One transaction for each index: when the second fails, the first stays widened.
  for (const auto& index : kWideTagIndexes) {
    if (db.QueryInt(u"select count(*) from pragma_index_info('" + std::u16string(index.name) + u"');") == 3) continue;
    db.BeginTransaction();
    if (db.Exec(index.widen) >= 0)
      db.CommitTransaction();
    else
      db.RollbackTransaction();
  }
}

// Engine codes that say the file itself is damaged, as opposed to busy, full or unreadable for now.
bool IsDamageCode(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

// Text handed in by a caller: present, and free of NULs (the engine would cut it there).
bool ValidText(const char16_t* text) { return text && *text; }

}  // namespace

// Passes the engine's errors on to LogError(). The library owns its sink, so the pointer back is a
// plain one and must not be released here.
class LibraryDatabase::ErrorSink final : public LibraryErrorSink {
 public:
  explicit ErrorSink(LibraryDatabase* library) : library_(library) {}
  // A null text becomes an empty view, since a string view may not be built from a null pointer.
  void OnError(int code, std::u16string_view message, const char16_t* text) override {
    library_->LogError(code, message, text ? std::u16string_view(text) : std::u16string_view());
  }
  // Converts UTF-8 to UTF-16 first, so both forms of an error end in the same LogError().
  void OnErrorNarrow(int code, std::string_view message, const char* text) override {
    library_->LogError(code, plat::text::Utf8ToUtf16(message),
                       plat::text::Utf8ToUtf16(text ? std::string_view(text) : std::string_view()));
  }

 private:
  LibraryDatabase* library_;
};

// Made with new because Release() ends in "delete this": an instance on the stack or in a smart
// pointer would be destroyed twice.
LibraryDatabase* LibraryDatabase::Create(void* module, LibraryOwner* owner) {
  return new LibraryDatabase(module, owner);
}

LibraryDatabase::LibraryDatabase(void*, LibraryOwner* owner)
    : owner_(owner),
      errorSink_(std::make_unique<ErrorSink>(this)) {
  MakeBlobStore();
}

// The threads are ended before the lock is taken. A group worker needs that lock to finish, so
// joining it with the lock held would never return. Setting workerStop_ cuts short a worker's wait
// between two tries.
LibraryDatabase::~LibraryDatabase() {
  maintenanceThread_.RequestStop();
  maintenanceThread_.Join();
  workerStop_.Set();
  ReapWorkers(true);
  Lock();
  CloseDatabase();
  Unlock();
}

HRESULT LibraryDatabase::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Both ids lead to the same pointer; for another id *out is already null when the call fails.
  if (iid != kIID_IUnknown && iid != kIID_MediaLibrary) return E_NOINTERFACE;
  *out = static_cast<MediaLibrary*>(this);
  // This reference belongs to the caller, who gives it back with Release().
  AddRef();
  return S_OK;
}

uint32_t LibraryDatabase::Release() {
  // The count is kept in a local because no member may be read after the delete.
  const uint32_t left = refs_.Drop();
  if (left == 0) delete this;
  return left;
}

// --- Lock and state ---

void LibraryDatabase::Lock(bool noWaiter) {
  // Trying first means that only a thread that really has to wait is counted in lockWaiters_,
  // which MoveStagedRows() reads to decide whether to give way. The lock nests: methods here call
  // each other with it held, and each Lock() needs its own Unlock().
  if (!libraryLock_.TryEnter()) {
    if (!noWaiter) lockWaiters_.fetch_add(1);
    libraryLock_.Enter();
    if (!noWaiter) lockWaiters_.fetch_sub(1);
  }
  // Counted after entry, so the depth describes the thread that holds the lock.
  lockDepth_.fetch_add(1);
}

void LibraryDatabase::Unlock() {
  bool closed = false;
  // A pending close is carried out when three things meet: this is the outermost level, a close
  // was asked for, and the thread is the one that opened the file. Another thread leaves
  // closePending_ set for the opener's next outermost Unlock(). Closing at an inner level would
  // take the connection from a caller further up that is still using it.
  if (lockDepth_.load() == 1 && closePending_ && plat::sync::GetCurrentThreadId() == openerThread_.load()) {
    FlushGroups(false);
    CloseDatabase();
    StoreState(LIBSTATE_CLOSED);
    closePending_ = false;
    logArmed_ = false;
    // The next successful Reopen() then runs its catch-up work again.
    needsReopenWork_ = true;
    closed = true;
  }
  const bool outermost = lockDepth_.fetch_sub(1) == 1;
  libraryLock_.Leave();
  // Raised after the lock is left; Notify() takes it again by itself. closePending_ is already
  // false by then, so the nested Unlock() does not close a second time.
  if (closed) Notify(EVT_LIBRARY_CLOSED, u"", nullptr);
  // A close says it all: the failure that caused it is not announced apart.
  if (outermost && statusUnannounced_.exchange(false) && !closed) AnnounceStatus();
}

void LibraryDatabase::StoreState(uint32_t state) {
  // SetFlags() tests LIBSTATE_WORKER_OWNS and files a pending change under this same lock. Without
  // it the worker's bit could change between that test and the filing, and the filed change would
  // be left behind.
  plat::sync::CriticalSectionLock guard(stateLock_);
  state_.store(state);
}

void LibraryDatabase::TellOwner(uint32_t state) {
  // Failed and closed outrank playing and busy: a state with both LIBSTATE_PLAYING and
  // LIBSTATE_FAILED pauses the jobs, while playing alone suspends them. With none of the four bits
  // they resume.
  if (!owner_) return;
  if (!(state & (LIBSTATE_PLAYING | LIBSTATE_FAILED | LIBSTATE_BUSY | LIBSTATE_CLOSED)))
    owner_->ResumeAll();
  else if (state & (LIBSTATE_FAILED | LIBSTATE_CLOSED))
    owner_->PauseAll();
  else
    owner_->SuspendAll();
}

// Changes the bits named in `mask` to their values in `value` and does the work tied to each
// change. The order matters: new transactions begin first, then the work runs, and commits come
// last, so the work of one call lies inside the levels it opens or closes. While a worker owns the
// state, calls from other threads are filed and return at once, with state_ still unchanged.
void LibraryDatabase::SetFlags(uint32_t value, uint32_t mask) {
  const plat::sync::ThreadId self = plat::sync::GetCurrentThreadId();
  if (state_.load() & LIBSTATE_WORKER_OWNS) {
    plat::sync::CriticalSectionLock guard(stateLock_);
    // Tested again under the lock, because the worker may have given up the state since the first,
    // cheaper test.
    if (state_.load() & LIBSTATE_WORKER_OWNS) {
      // The worker is giving up the state: the changes filed meanwhile join this call and are
      // applied together with it. Where both name a bit, the filed value wins.
      if ((mask & LIBSTATE_WORKER_OWNS) && !(value & LIBSTATE_WORKER_OWNS)) {
        value = (value & ~pendingMask_) | pendingSet_;
        mask |= pendingMask_;
        pendingSet_ = pendingMask_ = 0;
      } else if (self != workerThread_.load()) {
        // For each bit the latest request counts. If one call sets a bit and a later one clears
        // it, the mask keeps the bit and the set loses it, so the worker will clear it.
        pendingSet_ = (pendingSet_ & ~mask) | (value & mask);
        pendingMask_ |= mask;
        return;
      }
    }
  }

  Lock();
  const uint32_t old = state_.load();
  // Bits outside the mask keep their old value: old 0110, value 0001 and mask 0011 give 0101.
  const uint32_t now = (old & ~mask) | (value & mask);
  // Without an open database no transaction is begun, no work is run and nothing is announced. The
  // new word is stored if the playing, busy or closed bit differs, so Reopen() can still pick up
  // playing and busy later.
  if ((old & LIBSTATE_CLOSED) || !Database()) {
    if ((old ^ now) & (LIBSTATE_PLAYING | LIBSTATE_BUSY | LIBSTATE_CLOSED)) StoreState(now);
    Unlock();
    return;
  }
  if (now == old) {
    Unlock();
    return;
  }
  // Only a bit that changes acts. Setting a bit that is already set begins no second transaction,
  // so one clear is enough to balance it.
  auto on = [&](uint32_t bit) { return !(old & bit) && (now & bit); };
  auto off = [&](uint32_t bit) { return (old & bit) && !(now & bit); };
  SqliteDatabase& db = *database_;

  for (uint32_t bit : kTransactionBits)
    if (on(bit)) db.BeginTransaction();
  // Setting this bit is the request; the analysis runs when it is cleared, which is normally left
  // to the group worker.
  if (off(LIBSTATE_ANALYZE)) {
    db.Exec("analyze;");
    if (HasSubscribers(EVT_LIBRARY_ANALYZED, 0)) Notify(EVT_LIBRARY_ANALYZED, u"", nullptr);
  }
  // After a failure these bits are still cleared, but their updates are left out.
  if (!(now & LIBSTATE_FAILED)) {
    // Brings positive marks back to 1: a row with valid = 3 becomes 1. Rows at 0 or below are left
    // to the ageing step, so the two steps touch different rows.
    if (off(LIBSTATE_REVALIDATE)) {
      db.BeginTransaction();
      db.Exec("update media set valid = 1 where valid > 0;");
      db.CommitTransaction();
      invalidateCalls_.store(0);
    }
    // Rows marked missing sink by one each time this runs: 0 becomes -1, then -2. Rows with a
    // positive mark stay as they are.
    if (off(LIBSTATE_AGE_MISSING)) {
      db.BeginTransaction();
      db.Exec("update media set valid = valid - 1 where valid <= 0;");
      db.CommitTransaction();
      WakeMaintenance();
    }
    // Resuming lifts the hold completely, so jobs must be suspended again if playback or other
    // busy work is still going on.
    if (off(LIBSTATE_HOLD_JOBS) && owner_) {
      owner_->ResumeAll();
      if (now & (LIBSTATE_PLAYING | LIBSTATE_BUSY)) owner_->SuspendAll();
    }
  }
  if ((old ^ now) & kOwnerBits) TellOwner(now);
  if (on(LIBSTATE_BATCH_WRITE)) {
    db.BeginTransaction();
    batchStores_ = 0;
  }
  // This level is ended here and not in the commit loop below: MoveStagedRows() commits it itself,
  // and after a failure the staged work is rolled back.
  if (off(LIBSTATE_BATCH_WRITE)) {
    if (old & LIBSTATE_FAILED) {
      db.RollbackTransaction();
    } else if (!MoveStagedRows()) {
      Unlock();  // stepped aside for a waiting thread; the worker tries again
      return;
    }
  }
  for (uint32_t bit : kTransactionBits)
    if (off(bit)) db.CommitTransaction();
  if (on(LIBSTATE_GROUP_WORK)) db.BeginTransaction();
  // The level begun when the bit was set is not committed here: the worker takes it over and
  // commits it at its end. StartGroupWorker() also stores the new state and leaves the lock, so
  // nothing may follow the call.
  if (off(LIBSTATE_GROUP_WORK)) {
    if (!(now & LIBSTATE_FAILED)) {
      StartGroupWorker(now);
      return;
    }
    db.RollbackTransaction();
  }
  if (off(LIBSTATE_INVALIDATE_PENDING)) InvalidateLocalSources(true);
  // Stored after the work, so a thread that reads state_ without the lock does not see the new
  // bits before their transactions and updates are done.
  StoreState(now);
  // The cache is held small while a scan writes (TuneCacheSize).
  if ((old & (LIBSTATE_SCANNING | LIBSTATE_BATCH_WRITE)) != (now & (LIBSTATE_SCANNING | LIBSTATE_BATCH_WRITE)))
    TuneCacheSize();
  Unlock();
  if ((old ^ now) & kStatusBits) Notify(EVT_LIBRARY_STATUS_CHANGED, u"", nullptr);
}

// Staged tag rows into the real tables, then the batch's commit. On the group worker the move gives
// way to a thread waiting for the lock before it begins (false, nothing moved); once begun it runs to
// its end, since the connection's readers would otherwise find rows with only part of their values.
bool LibraryDatabase::MoveStagedRows() {
  // The caller holds the lock and has one transaction level open for the batch; the commit near
  // the end closes exactly that level. A false return leaves the level open and the rows staged.
  SqliteDatabase& db = *database_;
  const bool onWorker = plat::sync::GetCurrentThreadId() == workerThread_.load();
  // Only the group worker gives way. On other threads the move runs at once, however many threads
  // are waiting.
  if (onWorker && lockWaiters_.load() > 0) return false;
  TuneCacheSize();
  // Allows 512 KiB more heap (0x80000 bytes) during the move; the normal limit is put back before
  // returning. SQLite's limit counts for the whole process, not for this connection alone.
  sqlite3_soft_heap_limit64(static_cast<int64_t>(heapLimit_) + 0x80000);

  for (;;) {
    // Both statements pick the lowest 300 rowids, so the delete removes just the rows that were
    // copied. With 650 rows the passes remove 300, 300 and 50, and the 50 ends the loop; with 600
    // a third pass removes 0 and ends it.
    db.Exec("insert or replace into int_tags select * from temp_int_tags order by rowid limit 300;");
    const int removed =
        db.Exec("delete from temp_int_tags where rowid in (select rowid from temp_int_tags order by rowid limit 300);");
    if (removed < kMovePass) break;
  }
  for (const char* table : {"real", "date", "guid"}) {
    char sql[160];
    std::snprintf(sql, sizeof sql, "insert or replace into %s_tags select * from temp_%s_tags;", table, table);
    db.Exec(sql);
    std::snprintf(sql, sizeof sql, "delete from temp_%s_tags;", table);
    db.Exec(sql);
  }

  SqliteStatement link = db.Prepare(u"insert into temp_str_tag_data (tstid, strid) values (?, ?);");
  // Sorting by length and value puts equal texts next to each other, so comparing with the row
  // before is enough to store a repeated text once. Staged as Rock, Jazz, Rock they are read as
  // Jazz, Rock, Rock, and StoreString() is called twice.
  SqliteRowReader rows = db.Query(u"select tstid, value, slen from temp_str_tags order by slen, value");
  std::vector<std::pair<int64_t, int64_t>> links;
  std::u16string previous;
  int32_t previousLength = -1;
  int64_t previousId = 0;
  int read = 0;
  for (bool more = !rows.AtEnd(); more; more = rows.Next()) {
    ++read;
    const int64_t tstid = rows.GetInt64(0, 0);
    const std::u16string text = rows.GetText(1, u"");
    const int32_t length = rows.GetInt(2, 0);
    // A previousId of 0 means there is no earlier row or its text was not stored; either way the
    // text is handed to StoreString().
    const int64_t strid =
        previousId && length == previousLength && text == previous ? previousId : StoreString(text, length);
    // A text without an id gets no link, so the inner join below leaves its tag out.
    if (strid) links.emplace_back(tstid, strid);
    previous = text;
    previousLength = length;
    previousId = strid;
  }
  // The reader walks temp_str_tags, so it is closed before that table is emptied.
  rows.Close();
  // In staging order: the rows then reach str_tags and its indexes by ascending mid, mostly appended,
  // and of two staged values of one (mid, tag, instance) the later one wins.
  std::sort(links.begin(), links.end());
  // Each link ties a staged row to the id of its text; the join below uses it to write ids in
  // place of texts.
  for (const auto& [tstid, strid] : links) {
    link.BindInt64(1, tstid);
    link.BindInt64(2, strid);
    link.Execute();
  }
  db.Exec(
      "insert or replace into str_tags select NULL, mid, tag, instance, strid from temp_str_tags inner join "
      "temp_str_tag_data on temp_str_tags.tstid=temp_str_tag_data.tstid;");
  db.Exec("delete from temp_str_tags;");
  db.Exec("delete from temp_str_tag_data;");
  if (read > 0) {
    stringOrphans_.fetch_add(1);
    blobOrphans_.fetch_add(1);
  }
  WakeMaintenance();
  db.CommitTransaction();
  batchMids_.clear();
  batchStores_ = 0;
  sqlite3_soft_heap_limit64(heapLimit_);
  return true;
}

void LibraryDatabase::MoveStagedRowsWithinBatch() {
  // Either count is enough: 40 media ids with 500 stores start a move, as do 500 ids. After a
  // failure nothing is moved, because SetFlags() rolls the batch back when its bit is cleared.
  if (!(state_.load() & LIBSTATE_BATCH_WRITE) || (state_.load() & LIBSTATE_FAILED) ||
      std::max(batchMids_.size(), batchStores_) < kStagedItemsPerMove || !Database())
    return;
  // The batch's transaction level ends with the move and begins again; a scan's own level stays open.
  if (MoveStagedRows()) database_->BeginTransaction();
}

// With `all` set this waits for workers that are still running, so the caller must not hold the
// library lock, which they need to finish. Without it only ended threads are joined, and it may be
// called with the lock held.
void LibraryDatabase::ReapWorkers(bool all) {
  std::vector<std::unique_ptr<plat::sync::Thread>> done;
  {
    std::lock_guard<std::mutex> guard(workersLock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // A wait of 0 ms only asks whether the thread has ended.
      if (all || plat::sync::WaitForSingleObject(**it, 0) == plat::sync::WAIT_OBJECT_0) {
        done.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined after workersLock_ is released, so a long wait does not block other users of the list.
  for (auto& worker : done) worker->Join();
}

// Called with the lock held; leaves it.
void LibraryDatabase::StartGroupWorker(uint32_t newState) {
  ReapWorkers(false);
  auto worker = std::make_unique<plat::sync::Thread>();
  if (!worker->Start([this](plat::sync::StopToken) {
        GroupWorker();
        return 0u;
      })) {
    Unlock();  // the change is not applied
    return;
  }
  // The new thread stops at its first Lock() until this thread has left all its levels. By then
  // the owner id and LIBSTATE_WORKER_OWNS are stored, and GroupWorker()'s own SetFlags() calls are
  // not filed as foreign ones.
  workerThread_.store(worker->Id());
  StoreState(newState | LIBSTATE_WORKER_OWNS);
  {
    std::lock_guard<std::mutex> guard(workersLock_);
    workers_.push_back(std::move(worker));
  }
  Unlock();
}

// Clears the bits marked for later, which does their work, then commits the level begun with
// LIBSTATE_GROUP_WORK and gives the state back. It enters the lock without being counted as a
// waiter, so it is not taken for a thread that a batch move should give way to.
void LibraryDatabase::GroupWorker() {
  Lock(true);
  std::vector<DatabaseMediaItem*> held;
  LendGroupTransactions(held);
  // Read once before the next call clears the marks, since the bits to clear are worked out from
  // them.
  const uint32_t old = state_.load();
  SetFlags(0, old & LIBSTATE_CLEAR_LATER);
  // Bits 12 to 23 each mark the bit twelve places lower: with bit 14 set, bit 2 is to be cleared.
  // The mask drops higher bits before the shift.
  const uint32_t bits = ((old & 0xFFFFFF) >> 12) | LIBSTATE_INVALIDATE_PENDING;
  SetFlags(0, bits);
  // The bits stay set when MoveStagedRows() gave way to a waiting thread. The lock is then left
  // for up to two seconds, so that thread can work, before the next try.
  for (int i = 0; i < kWorkerRetries && (state_.load() & bits); ++i) {
    Unlock();
    // A stop request ends the wait early, but one more try is made before the loop is left.
    const bool stopping = plat::sync::WaitForSingleObject(workerStop_, kWorkerRetryMs) == plat::sync::WAIT_OBJECT_0;
    Lock(true);
    SetFlags(0, bits);
    if (stopping) break;
  }
  LendGroupTransactions(held);  // items opened while the lock was given up
  if (Database() && database_->CommitTransaction() < 1) ReserveSpace();
  // Halving the limit for a moment lets SQLite give back cache memory where its build supports
  // that; the next call restores the limit.
  sqlite3_soft_heap_limit64(heapLimit_ / 2);
  sqlite3_soft_heap_limit64(heapLimit_);
  // Also carries out the changes other threads filed while this worker owned the state. If these
  // clear LIBSTATE_GROUP_WORK, another worker is started from here.
  SetFlags(0, LIBSTATE_WORKER_OWNS);
  ReturnGroupTransactions(held);
  Unlock();
}

// --- Life cycle ---

void LibraryDatabase::AddUserTag(TagId tag) {
  Lock();
  userTags_.insert(tag);
  Unlock();
}

void LibraryDatabase::AddKeptTag(TagId tag) {
  Lock();
  overridableTags_.insert(tag);
  Unlock();
}

// Opens nothing: it records the path and starts the maintenance thread, and Reopen() does the
// opening.
void LibraryDatabase::Start(std::u16string_view path) {
  Lock();
  if (!readOnly_) InstallJournalHooks(DefaultJournalFolder());
  path_ = path;
  configVersion_ = kConfigVersion;
  needsReopenWork_ = true;
  // A second Start() leaves a running thread alone. One that was told to stop is joined first and
  // then started afresh. A reader gets no maintenance thread.
  if (!readOnly_ && (!maintenanceThread_.Id() || maintenanceThread_.StopRequested())) {
    maintenanceThread_.Join();
    maintenanceThread_.Start([this](plat::sync::StopToken stop) {
      MaintenanceLoop(stop);
      return 0u;
    });
    plat::sync::SetThreadPriority(maintenanceThread_.Id(), plat::sync::THREAD_PRIORITY_LOWEST);
  }
  if (owner_) owner_->PauseAll();
  Unlock();
}

// Closes the file if it is open, opens it again and hands the catch-up work to a group worker. The
// old state and needsReopenWork_ are read first because the steps below overwrite both.
void LibraryDatabase::Reopen() {
  Lock();
  const bool reopenWork = needsReopenWork_;
  const uint32_t oldState = state_.load();
  if (owner_) owner_->PauseAll();
  StoreState(oldState & LIBSTATE_CLOSED);
  bool wasOpen = false;
  if (!database_) {
    database_ = std::make_unique<SqliteDatabase>(errorSink_.get());
  } else if (database_->IsOpen()) {
    // Groups are flushed and statements released while the connection still exists; an SQLite
    // handle should not be closed with statements left on it.
    FlushGroups(true);
    ReleaseStatements();
    database_->Close();
    wasOpen = true;
  }
  if (wasOpen) Notify(EVT_LIBRARY_CLOSED, u"", nullptr);
  const bool open = Open();
  if (open) {
    logArmed_ = true;
    needsReopenWork_ = false;
  } else {
    needsReopenWork_ = true;
  }
  // The work that brings a reopened file up to date writes; a reader takes the rows as they are.
  if (open && reopenWork && !readOnly_) {
    // Playing and busy go back through SetFlags() and not straight into the state word, because
    // their transactions have to be begun anew on the new connection.
    const uint32_t keep = oldState & (LIBSTATE_PLAYING | LIBSTATE_BUSY);
    if (keep) SetFlags(keep, keep);
    // Three steps: set the work bits as requests, mark them for later clearing, then clear
    // LIBSTATE_GROUP_WORK, which starts the worker. Clearing the work bits there runs the updates.
    // The worker cannot begin before this method leaves the lock.
    const uint32_t work = LIBSTATE_REVALIDATE | LIBSTATE_AGE_MISSING | LIBSTATE_HOLD_JOBS;
    SetFlags(work, work);
    SetFlags(LIBSTATE_GROUP_WORK, LIBSTATE_GROUP_WORK);
    SetFlags(ClearLater(work), ClearLater(work));
    SetFlags(0, LIBSTATE_GROUP_WORK);
    stringOrphans_.fetch_add(1);
    blobOrphans_.fetch_add(1);
    WakeMaintenance();
  }
  Unlock();
}

bool LibraryDatabase::Open() {
  StoreState(LIBSTATE_CLOSED);
  logArmed_ = true;
  openCount_.fetch_add(1);
  // A damage code remembered from earlier use makes the first attempt skip the checks and set the
  // file aside at once.
  const int remembered = lastError_.exchange(0);
  bool opened = false;
  // The second attempt is reached only after the first one moved the file away, so it starts with
  // a new, empty file at the same path.
  for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
    // Each attempt is judged by its own errors alone.
    openErrors_.clear();
    collectOpenErrors_ = true;
    // A reader of a data folder that has no library finds an empty one, made in memory.
    const bool none = readOnly_ && (privateOnly_ || !plat::files::PathExists(path_));
    if (!database_->Open(none ? std::u16string_view(u":memory:") : std::u16string_view(path_), readOnly_ && !none))
      break;
    SchemaCheck check = SchemaCheck::kKeepAside;
    if (attempt > 0 || remembered != SQLITE_CORRUPT)
      check = ConfigureConnection() ? CheckSchema(configVersion_) : SchemaCheck::kFailed;
    // A file an older version wrote needs an upgrade, which the engine refuses a reader: the reader
    // upgrades a copy in memory and reads that, and the file stays as it was.
    if (readOnly_ && !none && check != SchemaCheck::kOk && !openErrors_.empty() &&
        std::all_of(openErrors_.begin(), openErrors_.end(), [](int code) { return code == SQLITE_READONLY; })) {
      // The refusals to write belong to the file on disk; the copy in memory must be judged by its
      // own errors.
      openErrors_.clear();
      check = database_->CopyIntoMemory() && ConfigureConnection() ? CheckSchema(configVersion_) : SchemaCheck::kFailed;
    }
    // A failure turns into replacement only when the engine reported damage. A busy file or a full
    // disk leaves it where it is, and Open() fails.
    if (check == SchemaCheck::kFailed && std::any_of(openErrors_.begin(), openErrors_.end(), IsDamageCode))
      check = SchemaCheck::kKeepAside;
    // Still part of opening: a file that is busy or read-only now is opened as it is.
    if (check == SchemaCheck::kOk && !readOnly_) WidenTagIndexes(*database_);
    collectOpenErrors_ = false;
    if (check == SchemaCheck::kOk) {
      opened = true;
      break;
    }
    // Closed before KeepAside() renames the file.
    database_->Close();
    if (check != SchemaCheck::kKeepAside || attempt > 0 || readOnly_) break;
    const char16_t* why = remembered == SQLITE_CORRUPT || openErrors_.empty()
                              ? u"database could not be opened. create new database."
                              : u"schema update failed. creating new database.";
    // If the old file cannot be moved, no new one is made in its place.
    if (!KeepAside(why)) break;
  }
  collectOpenErrors_ = false;
  if (!opened) {
    database_.reset();
    StoreState(LIBSTATE_CLOSED);
    return false;
  }
  closePending_ = false;
  logArmed_ = true;
  // Unlock() carries out a pending close only on this thread.
  openerThread_.store(plat::sync::GetCurrentThreadId());
  StoreState(state_.load() & ~(LIBSTATE_CLOSED | LIBSTATE_FAILED));
  // The statements are ready before subscribers hear that the library is open, as a callback may
  // use it at once.
  PrepareStatements();
  Notify(EVT_LIBRARY_OPENED, u"", nullptr);
  return true;
}

void LibraryDatabase::CloseDatabase() {
  if (!database_) return;
  ReleaseStatements();
  database_->Close();
  database_.reset();
}

bool LibraryDatabase::ConfigureConnection() {
  SqliteDatabase& db = *database_;
  // Normal locking and a rollback journal: the player and the Today item share the file. Page size and
  // auto-vacuum are set only on a new file: setting them again writes the header of an existing one.
  bool ok = true;
  if (db.QueryInt(u"PRAGMA page_count;") == 0)
    for (const char* pragma : {"PRAGMA page_size = 2048;", "PRAGMA auto_vacuum = INCREMENTAL;"})
      ok = db.IsOpen() && db.Exec(pragma) >= 0 && ok;
  // The analysis after a scan samples each index instead of reading it whole: the planner's figures stay
  // good and a large library's analysis does not take longer than its scan.
  for (const char* pragma : {"PRAGMA journal_mode = DELETE;", "PRAGMA synchronous = FULL;", "PRAGMA cache_size = 1000;",
                             "PRAGMA temp_store = MEMORY;", "PRAGMA analysis_limit = 1000;"})
    ok = db.IsOpen() && db.Exec(pragma) >= 0 && ok;
  cachePages_ = kInitialCachePages;
  if (!db.IsOpen()) return false;
  ok = RegisterLibrarySqlFunctions(db.Handle(), &LibraryDatabase::OnBlobRemoved, this) && ok;
  ok = db.Exec(kQueryWorkTables) >= 0 && ok;
  // Autocommit is off when the script stopped between its begin and commit. Plain SQL ends that
  // transaction because plain SQL began it.
  if (!ok && !sqlite3_get_autocommit(db.Handle())) db.Exec("rollback transaction;");
  WakeMaintenance();
  return ok;
}

bool LibraryDatabase::RunScript(uint32_t id) {
  std::optional<std::string_view> script = LibraryScript(id);
  if (!script || !database_->IsOpen()) return false;
  // Copied because a string view need not end in a zero, while Exec() is given a C string here.
  const std::string text(*script);
  return database_->Exec(text.c_str()) >= 0;
}

bool LibraryDatabase::WriteConfig(const char16_t* name, int32_t value) {
  SqliteStatement statement = database_->Prepare(u"insert or replace into config values (?, ?);");
  statement.BindText(1, name);
  statement.BindInt(2, value);
  // Execute() gives the number of changed rows, so a write that changed none counts as failed.
  return statement.Execute() > 0;
}

// Only a file without tables of its own gets a schema made in place; anything else is kept aside.
LibraryDatabase::SchemaCheck LibraryDatabase::RecreateSchema() {
  SqliteDatabase& db = *database_;
  // SQLite's own tables, such as sqlite_sequence, do not count as content.
  const int32_t tables =
      db.QueryInt(u"select count(*) from sqlite_master where type='table' and name not like 'sqlite_%';");
  if (tables != 0) return SchemaCheck::kKeepAside;
  if (!RunScript(kScriptDropSchema) || !RunScript(kScriptCreateSchema)) return SchemaCheck::kFailed;
  if (!WriteConfig(u"schema", kSchemaVersion)) return SchemaCheck::kFailed;
  // The result is not checked: if this write fails, the next opening finds a different version and
  // CheckSchema() writes it then.
  WriteConfig(u"version", configVersion_);
  return SchemaCheck::kOk;
}

LibraryDatabase::SchemaCheck LibraryDatabase::CheckSchema(int32_t configVersion) {
  SqliteDatabase& db = *database_;
  // A missing table and a failed lookup look alike, so the collected errors decide: none means
  // there is really no config table.
  if (!db.TableExists(u"config")) return openErrors_.empty() ? RecreateSchema() : SchemaCheck::kFailed;
  const size_t errorsBefore = openErrors_.size();
  int32_t schema = db.QueryInt(u"select value from config where name='schema';");
  // A read error must not pass for a missing schema row, or a file that is merely busy would be
  // set aside.
  if (openErrors_.size() != errorsBefore) return SchemaCheck::kFailed;
  // There is no schema row. Since config itself is a table, RecreateSchema() finds the file not
  // empty and has it kept aside.
  if (schema < 0) return RecreateSchema();

  // Each upgrade step is one transaction: a step that fails leaves the file as it was.
  auto step = [&](const std::function<bool()>& work, int32_t to) {
    db.BeginTransaction();
    const bool ok = work() && WriteConfig(u"schema", to);
    if (ok && db.CommitTransaction() > 0) return true;
    if (!ok) db.RollbackTransaction();
    return false;
  };
  // Steps follow one another within a single opening: a file at 26 goes to 27 and then to 28. If
  // the first step fails, the number stays 26 and the file ends in the last return, kept aside.
  if (schema == 26 &&
      step([&] { return db.Exec("alter table media add column configuration NOT NULL DEFAULT 0;") >= 0; }, 27))
    schema = 27;
  if (schema == 27) {
    if (!step([&] { return RunScript(kScriptUpgrade27); }, 28)) return SchemaCheck::kKeepAside;
    schema = 28;
  }
  if (schema == kSchemaVersion) {
    // Another version number sets every row's configuration back to 0. The new number is written
    // in the same transaction, so a break in between cannot leave it recorded with old values
    // still in the rows.
    if (db.QueryInt(u"select value from config where name='version';") != configVersion) {
      db.BeginTransaction();
      const bool ok = db.Exec("update media set configuration = 0;") >= 0 && WriteConfig(u"version", configVersion);
      if (!ok || db.CommitTransaction() < 1) {
        if (!ok) db.RollbackTransaction();
        return SchemaCheck::kKeepAside;
      }
    }
    // A file that cannot take the hash column now (a full disk) stays as it is and closed.
    return AddStringHashes() ? SchemaCheck::kOk : SchemaCheck::kFailed;
  }
  // Older schemas than 26, and a newer one, are never changed in place.
  return SchemaCheck::kKeepAside;
}

// Files written before str_data had its hash column kept a unique index over (slen, value), a second
// copy of every text. The table is rebuilt with the column, its strids and id sequence kept, in one
// transaction; false when that failed and the file is as it was.
bool LibraryDatabase::AddStringHashes() {
  SqliteDatabase& db = *database_;
  // The index is made by the rebuild's last statement batch and is committed with it, so its
  // presence shows that the whole rebuild was done.
  if (db.QueryInt(u"select count(*) from sqlite_master where type='index' and name='str_hash_idx';") != 0) return true;
  int64_t sequence = 0;
  {
    // Takes the larger of the highest strid and the stored sequence: with 90 and 120 it keeps 120,
    // and the next text gets 121, not an id used before. ifnull is needed because SQLite's
    // two-value max() gives NULL when either value is NULL.
    SqliteRowReader row = db.Query(
        u"select max(strid, ifnull((select seq from sqlite_sequence where "
        u"name='str_data'), 0)) from (select ifnull(max(strid), 0) as strid from str_data);");
    if (!row.AtEnd()) sequence = row.GetInt64(0, 0);
  }
  db.BeginTransaction();
  bool ok = db.Exec(
                "create table str_data_hashed (strid INTEGER PRIMARY KEY AUTOINCREMENT, slen INTEGER, value "
                "VARCHAR, shash INTEGER);"
                "insert into str_data_hashed (strid, slen, value) select strid, slen, value from str_data;") >= 0;
  // Hashes are collected first and written afterwards, so the table is not changed while it is
  // being read. Rows whose value is NULL get no hash.
  std::vector<std::pair<int64_t, int32_t>> hashes;
  if (ok) {
    for (SqliteRowReader rows = db.Query(u"select strid, value from str_data_hashed where value not null;");
         !rows.AtEnd(); rows.Next())
      hashes.emplace_back(rows.GetInt64(0, 0), StringDataHash(rows.GetText(1, u"")));
    SqliteStatement update = db.Prepare(u"update str_data_hashed set shash = ? where strid = ?;");
    for (const auto& [strid, hash] : hashes) {
      update.BindInt(1, hash);
      update.BindInt64(2, strid);
      // Each update must change exactly one row; after the first failure the rest are skipped and
      // the whole rebuild is rolled back.
      ok = ok && update.Execute() == 1;
    }
  }
  // The old table must go before the new one can take its name. The renamed table brings its own
  // sequence row along, which is deleted so that the insert below leaves just one.
  ok = ok && db.Exec(
                 "drop table str_data;"
                 "alter table str_data_hashed rename to str_data;"
                 "delete from sqlite_sequence where name='str_data';"
                 "create index str_len_idx on str_data(slen);"
                 "create index str_hash_idx on str_data(shash);") >= 0;
  // A sequence of 0 means no text was ever stored, so there is nothing to keep.
  if (ok && sequence > 0) {
    SqliteStatement keep = db.Prepare(u"insert into sqlite_sequence (name, seq) values ('str_data', ?);");
    keep.BindInt64(1, sequence);
    ok = keep.Execute() == 1;
  }
  if (ok) return db.CommitTransaction() > 0;
  db.RollbackTransaction();
  return false;
}

// Renames the file (and a journal of it) to a dated name beside it and logs where it went.
bool LibraryDatabase::KeepAside(const char16_t* why) {
  // With no file there is nothing to move, and true lets Open() go on and create one.
  if (!plat::files::PathExists(path_)) return true;
  const std::optional<std::u16string> aside = plat::files::KeepAside(path_);
  if (!aside) {
    WriteLogEntry(0, u"the damaged library could not be kept aside; it is left as it is.", path_);
    return false;
  }
  const std::u16string& kept = *aside;
  // The journal may have another name than the path with "-journal" added, so the engine's name
  // mapping is asked.
  const std::u16string journal =
      plat::text::Utf8ToUtf16(MappedEngineFileName(plat::text::Utf16ToUtf8(path_) + "-journal"));
  // The journal must leave with its file. Left behind, it could be taken for the journal of the
  // new database at this path and played back into it.
  if (plat::files::PathExists(journal)) plat::files::MoveFile(journal, kept + u"-journal");
  keptAside_.fetch_add(1);
  WriteLogEntry(0, why, u"the old library is kept as " + kept);
  return true;
}

bool LibraryDatabase::PrepareStatements() {
  ReleaseStatements();
  // The staging tables must exist first: SQLite cannot prepare an insert into a table that is not
  // there.
  RunScript(kScriptStagingTables);
  bool ok = true;
  for (size_t i = 0; i < statements_.size(); ++i) {
    if (!kStatementSql[i]) continue;
    statements_[i] = database_->Prepare(kStatementSql[i]);
    ok = ok && !statements_[i].IsEmpty();
  }
  statements_[kSlotBlobData].DetachSink();
  return ok;
}

void LibraryDatabase::ReleaseStatements() {
  for (SqliteStatement& statement : statements_) statement.ReleaseHandle();
  rowsStatements_.clear();
}

// Ends the threads, finishes outstanding work and optionally returns some free pages to the disk.
// The connection itself stays open and is closed in the destructor.
void LibraryDatabase::Shutdown(bool compact) {
  maintenanceThread_.RequestStop();
  maintenanceThread_.Join();
  workerStop_.Set();
  ReapWorkers(true);
  Lock();
  if (Database()) {
    // Clearing the bits commits their transactions and does the work they stand for; failed and
    // closed are facts, not work, and stay. The lock is left afterwards because a worker started
    // by this call needs it.
    SetFlags(0, ~(LIBSTATE_FAILED | LIBSTATE_CLOSED));
    Unlock();
    ReapWorkers(true);  // clearing the group bit may have started one more
    Lock();
    // The items stay with their holders (a plug-in's worker may still be ending): their transactions
    // are committed now and they commit nothing later.
    FlushGroups(true);
    if (Database() && !(state_.load() & LIBSTATE_FAILED) && compact && (behaviorFlags_ & 1) && !readOnly_) {
      logArmed_ = false;
      const int32_t free = database_->QueryInt(u"PRAGMA freelist_count;");
      // Up to 8 free pages are left alone, and one shutdown returns at most 64, which bounds the
      // time it takes: 200 free pages give 64, 20 give 20.
      if (free > 8) {
        char sql[64];
        std::snprintf(sql, sizeof sql, "PRAGMA incremental_vacuum(%d);", std::min(free, 64));
        database_->Exec(sql, [](void*, int, char**, char**) { return 0; });
      }
      logArmed_ = true;
    }
    Notify(EVT_LIBRARY_CLOSED, u"", nullptr);
  }
  Unlock();
}

bool LibraryDatabase::ThreadsJoined() {
  std::lock_guard<std::mutex> guard(workersLock_);
  return workers_.empty() && !maintenanceThread_.Joinable();
}

// --- Events ---

HRESULT LibraryDatabase::Subscribe(int32_t event, uint32_t key, LibraryEventProc callback, void* context) {
  if (event < 0 || event >= kLibraryEventCount || !callback) return E_FAIL;
  std::lock_guard<std::mutex> guard(subscriptionsLock_);
  // A set of (key, callback, context): subscribing twice with the same three values gives one call
  // per event, and one Unsubscribe() ends it.
  subscriptions_[static_cast<size_t>(event)].insert({key, callback, context});
  return S_OK;
}

HRESULT LibraryDatabase::Unsubscribe(int32_t event, uint32_t key, LibraryEventProc callback, void* context) {
  if (event < 0 || event >= kLibraryEventCount || !callback) return E_FAIL;
  std::lock_guard<std::mutex> guard(subscriptionsLock_);
  // All three values must match those given to Subscribe(). Removing an entry that is not there
  // still returns S_OK.
  subscriptions_[static_cast<size_t>(event)].erase({key, callback, context});
  return S_OK;
}

bool LibraryDatabase::HasSubscribers(int32_t event, uint32_t key) const {
  if (event < 0 || event >= kLibraryEventCount) return false;
  std::lock_guard<std::mutex> guard(subscriptionsLock_);
  const auto& set = subscriptions_[static_cast<size_t>(event)];
  // Key 0 asks whether anyone listens at all; another key is matched by its own subscribers and by
  // those who listen to everything.
  if (key == 0) return !set.empty();
  return std::any_of(set.begin(), set.end(), [&](const Subscription& s) { return s.key == 0 || s.key == key; });
}

void LibraryDatabase::Notify(int32_t event, const char16_t* argument, const void* detail) {
  if (event < 0 || event >= kLibraryEventCount) return;
  std::set<Subscription> copy;
  {
    // A copy, so a callback may subscribe or unsubscribe while the event is raised.
    std::lock_guard<std::mutex> guard(subscriptionsLock_);
    copy = subscriptions_[static_cast<size_t>(event)];
  }
  if (copy.empty()) return;
  // Callbacks run with the library lock held. They may call back into the library, as the lock
  // nests, but must not wait for another thread that needs it.
  Lock();
  // The copy also means that a subscriber removed by an earlier callback is still called in this
  // round, so its context must still be valid then.
  for (const Subscription& s : copy) {
    // A keyed subscriber hears an event only if the third 32-bit word of the detail equals its
    // key: words 7, 0, 42 reach key 42 and key 0. A non-null detail must therefore be at least 12
    // bytes long; without a detail keyed subscribers are skipped.
    if (s.key != 0) {
      uint32_t words[3];
      if (!detail) continue;
      std::memcpy(words, detail, sizeof words);
      if (words[2] != s.key) continue;
    }
    s.callback(event, s.context, argument, detail);
  }
  Unlock();
}

// --- MediaLibrary ---

HRESULT LibraryDatabase::GetStatus(LibraryStatus* status) {
  if (!status || status->size != 16) return E_FAIL;
  // One read without the lock, so the fields agree with each other and the call does not wait for
  // a long write.
  const uint32_t state = state_.load();
  status->isOpen = (state & LIBSTATE_CLOSED) ? 0 : 1;
  status->hasFailed = (state & LIBSTATE_FAILED) ? 1 : 0;
  uint32_t flags = 0;
  // Playing sets both 2 and 4 and so gives 6, while scanning alone gives 2.
  if (state & LIBSTATE_WORKER_OWNS) flags |= 1;
  if (state & (LIBSTATE_PLAYING | LIBSTATE_BATCH_WRITE | LIBSTATE_BUSY | LIBSTATE_SCANNING)) flags |= 2;
  if (state & (LIBSTATE_PLAYING | LIBSTATE_BUSY)) flags |= 4;
  // The count of openings sits from bit 20 up and stops at 255: 3 openings give 0x300000, 300 give
  // 0xFF00000.
  flags |= std::min<uint32_t>(openCount_.load(), 255) << 20;
  status->flags = flags;
  return S_OK;
}

// The source column compares without regard to case (its collation and its unique index), so a
// source is found whatever the case it is asked with.
HRESULT LibraryDatabase::HasSource(const char16_t* source) {
  if (!ValidText(source)) return E_FAIL;
  Lock();
  HRESULT result = E_FAIL;
  if (Database()) {
    SqliteStatement statement = database_->Prepare(u"select mid from media where source=?;");
    statement.BindText(1, source);
    SqliteRowReader row = statement.Step();
    if (!row.AtEnd()) result = S_OK;
  }
  Unlock();
  return result;
}

HRESULT LibraryDatabase::DeleteRows(std::u16string_view text, bool prefix) {
  // An empty text is refused before it reaches the delete, where as a prefix it would fit every
  // source. A NUL inside would cut the text short and make it match more than was asked.
  if (text.empty() || text.find(u'\0') != std::u16string_view::npos) return E_FAIL;
  Lock();
  int changed = 0;
  if (Database()) {
    database_->BeginTransaction();
    SqliteStatement statement = database_->Prepare(prefix ? u"delete from media where WSTARTSWITH(source, ?);"
                                                          : u"delete from media where WLIKE(source, ?);");
    statement.BindText(1, text);
    changed = statement.Execute();
    database_->CommitTransaction();
  }
  // Announced after the commit but still under the lock, with the text the caller gave and not the
  // names of the rows that went.
  if (changed > 0) {
    const std::u16string argument(text);
    Notify(EVT_LIBRARY_ITEM_REMOVED, argument.c_str(), nullptr);
  }
  Unlock();
  return changed > 0 ? S_OK : E_FAIL;
}

HRESULT LibraryDatabase::DeleteSource(const char16_t* source) {
  return ValidText(source) ? DeleteRows(source, false) : E_FAIL;
}

HRESULT LibraryDatabase::DeleteServiceItem(const char16_t* name) {
  return ValidText(name) ? DeleteRows(std::u16string(kServicePrefix) + name, false) : E_FAIL;
}

HRESULT LibraryDatabase::DeleteServicePrefix(const char16_t* prefix) {
  // An empty prefix is allowed here, unlike in DeleteServiceItem(), and stands for all service
  // items.
  return prefix ? DeleteRows(std::u16string(kServicePrefix) + prefix, true) : E_FAIL;
}

HRESULT LibraryDatabase::CreateItem(MediaItem** out) {
  if (!out) return E_FAIL;
  *out = CreateMemoryMediaItem();
  return *out ? S_OK : E_FAIL;
}

// --- Scan support ---

HRESULT LibraryDatabase::MarkSourcePresent(const char16_t* source, bool prefix) {
  if (!ValidText(source)) return E_FAIL;
  Lock();
  // The owner's mode is stored as the mark, or 1 when there is no owner.
  const uint32_t mark = owner_ ? owner_->GetMode() : 1;
  int changed = 0;
  if (Database() && !(state_.load() & LIBSTATE_FAILED)) {
    database_->BeginTransaction();
    SqliteStatement& statement = statements_[prefix ? kSlotMarkPresentPrefix : kSlotMarkPresent];
    statement.BindInt(1, static_cast<int32_t>(mark));
    statement.BindText(2, source);
    changed = statement.Execute();
    database_->CommitTransaction();
  }
  if (changed > 0)
    Notify(EVT_LIBRARY_SOURCES_VALIDATED, (std::u16string(source) + (prefix ? u"*" : u"")).c_str(), nullptr);
  Unlock();
  return S_OK;
}

HRESULT LibraryDatabase::MarkSourceMissing(const char16_t* source, bool prefix) {
  if (!ValidText(source)) return E_FAIL;
  Lock();
  int changed = 0;
  if (Database() && !(state_.load() & LIBSTATE_FAILED)) {
    database_->BeginTransaction();
    SqliteStatement& statement = statements_[prefix ? kSlotMarkMissingPrefix : kSlotMarkMissing];
    statement.BindText(1, source);
    // The statement takes only rows with a positive mark, so marking the same source again changes
    // nothing and raises no event.
    changed = statement.Execute();
    database_->CommitTransaction();
  }
  if (changed > 0)
    Notify(EVT_LIBRARY_SOURCES_INVALIDATED, (std::u16string(source) + (prefix ? u"*" : u"")).c_str(), nullptr);
  Unlock();
  return S_OK;
}

HRESULT LibraryDatabase::ScheduleMaintenance() {
  Lock();
  // Skipped while the owner still has core jobs waiting; the call returns S_OK all the same.
  if (Database() && !(state_.load() & LIBSTATE_FAILED) && (!owner_ || owner_->GetCoreBacklog() == 0)) {
    const uint32_t later =
        ClearLater(LIBSTATE_BATCH_WRITE | LIBSTATE_SCANNING | LIBSTATE_ANALYZE | LIBSTATE_SCAN_ACTIVE);
    // Clearing LIBSTATE_GROUP_WORK at the end starts the worker, so the analysis request and the
    // marks for later must be in place before it. The worker then clears the marked bits, which
    // moves staged rows and runs the analysis.
    SetFlags(LIBSTATE_GROUP_WORK | LIBSTATE_ANALYZE, LIBSTATE_GROUP_WORK | LIBSTATE_ANALYZE);
    SetFlags(later, later);
    SetFlags(0, LIBSTATE_GROUP_WORK);
  }
  Unlock();
  return S_OK;
}

// --- Helpers for the query and value code ---

std::u16string_view LibraryTableForTag(TagId tag) {
  // An unknown kind gives an empty name, which a caller must test for before building SQL with it.
  switch (TagKindOf(tag)) {
    case 1: return u"str_tags";
    case 2: return u"int_tags";
    case 3: return u"real_tags";
    case 4: return u"date_tags";
    case 5: return u"blob_tags";
    case 6: return u"guid_tags";
    default: return {};
  }
}

// Doubles each single quote for use inside an SQL literal: O'Neil becomes O''Neil. The enclosing
// quotes are left to the caller, and null gives an empty string.
std::u16string EscapeSqlQuotes(const char16_t* text) {
  std::u16string out;
  if (!text) return out;
  for (const char16_t* p = text; *p; ++p) {
    out += *p;
    if (*p == u'\'') out += u'\'';
  }
  return out;
}

}  // namespace orv
