#pragma once
// The media library object: the MediaLibrary interface for plug-ins, the state machine the core
// drives, the recursive library lock, and the life cycle of the database file (start, open, reopen,
// close, shutdown). The maintenance thread and the group worker are stopped cooperatively and joined.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/neighbours/job_scheduler.h"
#include "core/neighbours/media_library.h"
#include "library/library_error_log.h"
#include "library/sqlite_access.h"
#include "metadata/com.h"
#include "metadata/media_collection.h"
#include "metadata/media_item.h"
#include "metadata/stream.h"
#include "pluginapi/media_library.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

namespace orv {

// Service items live under sources with this prefix.
inline constexpr char16_t kServicePrefix[] = u"ovlc.svc.";

class DatabaseMediaItem;

// The detail of EVT_LIBRARY_ITEM_CHANGED raised by the value writers.
struct ItemChangeRecord {
  uint32_t size = 36;
  uint32_t change = 0;  // 0 a value was written, 1 removed
  uint32_t tag = 0;
  uint32_t instance = 0;
  uint32_t blobSize = 0;  // only from a closed blob write stream
  uint8_t zero[16] = {};
};
static_assert(sizeof(ItemChangeRecord) == 36);

// Source of the group index item, which lives without a row (mid 0).
inline constexpr char16_t kGroupIndexSource[] = u"ovlc.svc.ovlc.si://group";

class LibraryDatabase final : public MediaLibrary {
 public:
  // With one reference, closed; the owner is not owned and must outlive the object. The SQL scripts
  // are the program's own resources, whatever module is named.
  static LibraryDatabase* Create(void* module, LibraryOwner* owner);

  // MediaLibrary.
  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override { return refs_.Add(); }
  uint32_t Release() override;
  HRESULT GetStatus(LibraryStatus* status) override;
  HRESULT HasSource(const char16_t* source) override;
  HRESULT OpenItem(const char16_t* source, int32_t backing, int32_t disposition, MediaItem** out) override;
  HRESULT CommitItem(MediaItem* item) override;
  HRESULT DeleteSource(const char16_t* source) override;
  HRESULT OpenServiceItem(const char16_t* name, MediaItem** out, int32_t* created) override;
  HRESULT DeleteServiceItem(const char16_t* name) override;
  HRESULT CreateItem(MediaItem** out) override;
  HRESULT QueryValues(MediaItem* query, ValueList** out) override;
  HRESULT QueryItems(MediaItem* query, MediaCollection** out) override;
  HRESULT Subscribe(int32_t event, uint32_t key, LibraryEventProc callback, void* context) override;
  HRESULT Unsubscribe(int32_t event, uint32_t key, LibraryEventProc callback, void* context) override;
  HRESULT DeleteServicePrefix(const char16_t* prefix) override;

  // The lock every database operation takes. Waiters are counted so that long work can step aside.
  void Lock(bool noWaiter = false);
  void Unlock();
  int32_t LockWaiters() const { return lockWaiters_.load(); }

  void SetFlags(uint32_t value, uint32_t mask);
  uint32_t State() const { return state_.load(); }
  bool IsBusy() const { return (state_.load() & LIBSTATE_WORKER_OWNS) != 0; }
  void SetBehaviorFlags(uint32_t value) { behaviorFlags_ = value; }
  void SetMemoryLimits(uint32_t minimum, uint32_t maximum, uint32_t headroom);
  void OpenLogFile(std::u16string_view path);
  void AddUserTag(TagId tag);
  void AddKeptTag(TagId tag);

  // Before Start: the file is opened read-only and the data folder is left as it is (no journal folder,
  // log, maintenance or reopen work), for a process that only looks at the library.
  void SetReadOnly() { readOnly_ = true; }
  // Before Start: as read-only, and the file is not even read: the library is an empty one in memory,
  // which takes writes and forgets them at the end (a process beside another that holds the file).
  void SetPrivate() { readOnly_ = privateOnly_ = true; }
  void Start(std::u16string_view path);
  void Reopen();
  void Shutdown(bool compact);
  // Detaches every open group index item from the connection, which is about to close; with commit,
  // the transactions they held are committed first.
  void FlushGroups(bool commit);

  // Moves the database file to newPath and opens it there (library_move.cpp). The callback gets the
  // progress in percent (0 first, 100 last) and two questions, whose answer it returns: -1 a file
  // exists at newPath (nonzero: use that database), -2 after a nonzero -1 (nonzero: delete the
  // current file). 1 when the library now uses newPath; 0 when it stays where it was.
  using MoveCallback = int32_t (*)(int32_t code, void* context);
  int32_t MoveDatabase(std::u16string_view newPath, MoveCallback callback, void* context);

  // Scan support.
  HRESULT MarkSourcePresent(const char16_t* source, bool prefix);
  HRESULT MarkSourceMissing(const char16_t* source, bool prefix);
  HRESULT ScheduleMaintenance();

  // Storing items and telling stale rows (library_store.cpp, library_scan.cpp).
  // The configuration value written with every row; rows read under an older one are stale.
  static constexpr int32_t kConfigValue = 1;
  // What a directory listing says of a file: its size and last-write time (FILETIME).
  struct SourceFileData {
    uint64_t size = 0;
    uint64_t lastWrite = 0;
  };
  // Writes the item as the row of its source in one transaction. A source stored again keeps the
  // values of userTags, of the keep lists and TAG_DATE_ADDED from its old row, which open items
  // follow to the new row. The item gets TAG_DATE_ADDED (when it had none) and TAG_DATE_STORED.
  HRESULT StoreItem(MediaItem* item);
  // *stale := whether the row of the source must be read again. Mode 1 with the file's data compares
  // size and write time (to the second); else the reader's own check decides. E_FAIL without a row.
  HRESULT IsSourceStale(const char16_t* source, struct ReaderRecord* reader, int32_t mode, const SourceFileData* file,
                        int32_t* stale);
  // A scan's look at a file it found: one lookup marks the source's row present (as MarkSourcePresent)
  // and judges it as mode 1 with the file's data does. E_FAIL without a row (*stale is then 1).
  HRESULT CheckScannedSource(const char16_t* source, const SourceFileData& file, int32_t* stale);
  // Marks the rows the last scan did not see as missing; unforced only once every scan job ended.
  HRESULT InvalidateLocalSources(bool forced);

  HRESULT DeleteRows(std::u16string_view text, bool prefix);
  bool HasSubscribers(int32_t event, uint32_t key) const;
  void Notify(int32_t event, const char16_t* argument, const void* detail);

  // Tag values of one media row. Writers and removers answer E_FAIL when the engine lost the change.
  void ReadTagValue(TagValue* out, int32_t mid, TagId tag, int32_t instance);
  // `mayStage` false writes straight to the tag tables even during a batch (a store writes its row whole).
  HRESULT WriteTagValue(int32_t mid, const TagValue& value, bool notify, MediaItem* writer, bool mayStage = true);
  // The values of a row a store just made, in their order; what WriteTagValue would write for each, without
  // notifications, several rows of one table to a statement.
  void WriteNewRowValues(int32_t mid, const std::vector<const TagValue*>& values);
  HRESULT DeleteTagValue(int32_t mid, TagId tag, int32_t instance, MediaItem* writer);
  HRESULT DeleteAllTagValues(int32_t mid, MediaItem* writer);
  HRESULT CountTagValues(int32_t mid, int32_t* out);
  void EndBatchForMid(int32_t mid);
  std::u16string GetSourceOfMid(int32_t mid);
  void NotifyByMid(int32_t event, int32_t mid, const void* detail);

  // The strid of a text of `length` UTF-16 units: an equal stored text's, else a new str_data row's;
  // 0 when the engine failed. Under the lock, with the database open.
  int64_t StoreString(std::u16string_view text, int32_t length);

  // The blob store: one blob_data row per distinct (size, CRC), entries handed out by blobid.
  int32_t FindOrStoreBlob(const void* bytes, uint32_t size, uint32_t crc);
  BlobEntryHandle GetBlobEntryFor(const void* bytes, uint32_t size, uint32_t crc);
  BlobEntryHandle GetBlobEntry(int32_t blobId);
  int AdjustBlobEntry(BlobEntryHandle entry, int delta);
  int32_t ResolveBlobId(BlobEntryHandle entry);
  HRESULT ReadBlobBytes(BlobEntryHandle entry, void* buffer, uint32_t size);
  int CompareBlobEntries(BlobEntryHandle a, BlobEntryHandle b);
  void PreserveRemovedBlob(int32_t blobId, const void* bytes, uint32_t size, uint32_t crc);
  // The store that blob records over this library's entries report to.
  BlobStore* LibraryBlobs() { return blobStore_.get(); }
  size_t BlobEntryCount();

  // Blob values as streams. A stream holds the library lock and a transaction until its last
  // Release, which must come from the thread that opened it.
  int32_t OpenBlobHandleStream(int32_t blobId, Stream** out, uint32_t size, int32_t mid, TagId tag, int32_t instance);
  HRESULT OpenBlobReadStream(int32_t mid, TagId tag, int32_t instance, Stream** out);
  HRESULT OpenBlobWriteStream(int32_t mid, TagId tag, int32_t instance, Stream** out, uint32_t size, MediaItem* writer);
  int ReadBlobAt(SqliteBlobHandle& handle, void* buffer, int count, int offset);
  int WriteBlobAt(SqliteBlobHandle& handle, const void* data, int count, int offset);
  void CloseBlobStream(std::unique_ptr<SqliteBlobHandle> handle, bool writable, int32_t mid, TagId tag,
                       int32_t instance, uint32_t crc);

  // Database-backed items.
  HRESULT OpenDatabaseItem(const char16_t* source, MediaItem** out, bool keyTagMode);
  MediaItem* CreateDatabaseItem(int32_t mid, std::u16string_view source, bool keyTagMode);
  DatabaseMediaItem* CreateResultItem(int32_t mid, std::u16string_view source, TagId tag, const char16_t* text);
  void InvalidateOtherItems(int32_t mid, MediaItem* except);
  void ItemClosing(DatabaseMediaItem* item);
  void MoveOpenItem(DatabaseMediaItem* item, int32_t from, int32_t to);
  HRESULT LoadItem(const char16_t* source, MemoryMediaItem* item);
  HRESULT ReadAllTags(int32_t mid, MemoryMediaItem* item);

  // --- Maintenance, memory, disk space and the error log (library_maintenance.cpp) ---
  // The error sink's body: classifies the engine error and writes the log entry.
  void LogError(int code, std::u16string_view message, std::u16string_view text);
  // Sizes the engine's heap limit and page cache to the free memory and tells the owner the level.
  void TuneCacheSize();
  // The disk-space probe: with 2 MB or less free on the library's volume the library fails; otherwise
  // it may write again and 32 KB proved writable stay in the file as a reserve.
  void ReserveSpace();
  uint32_t HeapLimit() const { return heapLimit_; }
  int32_t StringOrphans() const { return stringOrphans_.load(); }
  int32_t BlobOrphans() const { return blobOrphans_.load(); }

  // For the other library parts and the tests; valid under the lock.
  SqliteDatabase* Database() { return database_ && database_->IsOpen() ? database_.get() : nullptr; }
  const std::u16string& Path() const { return path_; }
  bool ClosePending() const { return closePending_; }
  // Whether the maintenance thread and every group worker have been joined.
  bool ThreadsJoined();

 private:
  class ErrorSink;
  class BlobStoreAdapter;
  // A source's row as a scan judges it: mid 0 when it has none.
  struct SourceRow {
    int32_t mid = 0, configuration = 0;
    int64_t size = 0, dateLow = 0, dateHigh = 0;
  };
  // Takes the lock and finds the source's row. S_OK with the lock held; E_POINTER without a database and
  // E_FAIL without a row, the lock then given back.
  HRESULT LockAndLookUpSource(const char16_t* source, SourceRow* found);
  struct BlobStoreEntry {
    int32_t blobId = 0;  // negated once the row was deleted and the bytes copied; 0 when no copy was had
    std::unique_ptr<uint8_t[]> copy;
    uint32_t size = 0;
    uint32_t crc = 0;
    uint32_t refCount = 0;
  };
  struct Subscription {
    uint32_t key;
    LibraryEventProc callback;
    void* context;
    bool operator<(const Subscription& o) const {
      return std::tie(key, callback, context) < std::tie(o.key, o.callback, o.context);
    }
  };

  LibraryDatabase(void* module, LibraryOwner* owner);
  ~LibraryDatabase();

  bool Open();
  void CloseDatabase();
  bool ConfigureConnection();
  enum class SchemaCheck { kOk, kKeepAside, kFailed };
  SchemaCheck CheckSchema(int32_t configVersion);
  SchemaCheck RecreateSchema();
  bool RunScript(uint32_t id);
  bool WriteConfig(const char16_t* name, int32_t value);
  bool AddStringHashes();
  // View queries (library_query.cpp).
  HRESULT LockForQuery(int32_t validity, int32_t* floor);
  bool KeepAside(const char16_t* why);
  bool PrepareStatements();
  void ReleaseStatements();
  void TellOwner(uint32_t state);
  bool MoveStagedRows();
  // During a long batch: every so many stored items the staged rows move on and the batch commits, so
  // that what it holds in memory does not grow with the number of items it stores.
  void MoveStagedRowsWithinBatch();
  uint32_t NewRowMark();
  void StartGroupWorker(uint32_t newState);
  void GroupWorker();
  // The group worker commits the transactions the group index items hold before its own commit,
  // keeping a reference on each, and begins them again once its work is done.
  void LendGroupTransactions(std::vector<DatabaseMediaItem*>& held);
  void ReturnGroupTransactions(std::vector<DatabaseMediaItem*>& held);
  void MaintenanceLoop(plat::sync::StopToken stop);
  void WakeMaintenance() { workEvent_.Set(); }
  void StoreState(uint32_t state);
  void WriteLogEntry(int code, std::u16string_view message, std::u16string_view text);
  void ReapWorkers(bool all);
  void RaiseItemChanged(uint32_t change, TagId tag, int32_t instance, int32_t mid, MediaItem* writer);
  void MakeBlobStore();
  HRESULT LockForBlobStream(TagId tag, Stream** out);
  bool MakeStoredValue(const SqliteRowReader& row, TagId tag, TagValue* out);
  int32_t InsertBlobRow(const void* bytes, uint32_t size, uint32_t crc);
  static void OnBlobRemoved(void* self, int64_t blobId, const void* bytes, int size, int64_t bsize, int64_t crc);

  RefCount refs_;
  LibraryOwner* owner_;
  std::unique_ptr<ErrorSink> errorSink_;
  bool closePending_ = false;
  bool needsReopenWork_ = true;
  bool readOnly_ = false;
  bool privateOnly_ = false;
  std::atomic<int32_t> lockDepth_{0};
  std::atomic<int32_t> lockWaiters_{0};
  std::atomic<plat::sync::ThreadId> openerThread_{0};
  std::atomic<plat::sync::ThreadId> workerThread_{0};
  std::atomic<uint32_t> openCount_{0};
  // How many files an open has put aside as damaged or of an unknown schema.
  std::atomic<uint32_t> keptAside_{0};
  uint32_t behaviorFlags_ = 0;
  plat::sync::CriticalSection libraryLock_;
  std::u16string path_;
  int32_t configVersion_ = kConfigVersionDefault;
  std::atomic<uint32_t> invalidateCalls_{0};
  std::unique_ptr<SqliteDatabase> database_;
  std::atomic<int> lastError_{0};
  // Every engine code reported since the last open began; decides whether a failed open is damage.
  std::vector<int> openErrors_;
  bool collectOpenErrors_ = false;
  std::array<SqliteStatement, 40> statements_;
  // Inserts of several rows into one tag table, by kind and row count, prepared when first needed.
  std::map<int, SqliteStatement> rowsStatements_;
  SqliteStatement& RowsStatement(uint32_t kind, int rows);
  std::atomic<uint32_t> state_{LIBSTATE_CLOSED};
  uint32_t pendingSet_ = 0, pendingMask_ = 0;
  std::atomic<bool> logArmed_{true};
  uint32_t heapLimit_ = 0, heapMinimum_ = 0, heapMaximum_ = 0, heapHeadroom_ = 0;
  // The page cache size the connection has now (0: unknown).
  static constexpr int32_t kInitialCachePages = 1000;
  int32_t cachePages_ = 0;
  std::set<TagId> userTags_, overridableTags_;
  std::set<int32_t> batchMids_;
  // Items stored since the batch last committed.
  size_t batchStores_ = 0;
  plat::sync::CriticalSection stateLock_;
  plat::sync::Event workEvent_{false, false};
  plat::sync::Thread maintenanceThread_;
  std::mutex workersLock_;
  std::vector<std::unique_ptr<plat::sync::Thread>> workers_;
  plat::sync::Event workerStop_{true, false};
  std::atomic<int32_t> stringOrphans_{0}, blobOrphans_{0};
  std::unique_ptr<BlobStore> blobStore_;
  // Guarded by stateLock_.
  std::map<int32_t, std::unique_ptr<BlobStoreEntry>> blobEntries_;
  std::multimap<int32_t, DatabaseMediaItem*> openItems_;
  mutable std::mutex subscriptionsLock_;
  std::array<std::set<Subscription>, kLibraryEventCount> subscriptions_;

  static constexpr int32_t kConfigVersionDefault = 8;

  // Maintenance (library_maintenance.cpp).
  uint32_t MaintenanceTurn(plat::sync::StopToken& stop, uint32_t& cleanedOpen);
  uint32_t StepAside(plat::sync::StopToken& stop);
  bool DeleteOrphans(const char* sql);
  void SetFailed(bool failed);
  void AnnounceStatus();
  LibraryErrorLog errorLog_;
  // A failure set or cleared outside SetFlags, told to the owner and subscribers at the outermost unlock.
  std::atomic<bool> statusUnannounced_{false};
};

// The core's view of a library object; it holds one reference.
std::unique_ptr<CoreLibrary> MakeCoreLibrary(void* module, LibraryOwner* owner);
// The library object behind a CoreLibrary made by MakeCoreLibrary (null for another kind).
LibraryDatabase* LibraryObjectOf(CoreLibrary* library);

// The library table of a tag's value kind; empty for a kind without one.
std::u16string_view LibraryTableForTag(TagId tag);
// A copy with every single quote doubled, for literals the query code builds.
std::u16string EscapeSqlQuotes(const char16_t* text);

}  // namespace orv
