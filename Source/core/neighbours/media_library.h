#pragma once
// The media library as the core drives it: start-up configuration, open and shut down, the rows of
// sources, status, flags and event subscriptions. Events may arrive on any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/media_item_ref.h"
#include "metadata/media_collection.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/media_library.h"

namespace orv {

// The library's state bits; the core switches them through CoreLibrary::SetFlags.
inline constexpr uint32_t LIBSTATE_PLAYING = 0x1;
inline constexpr uint32_t LIBSTATE_BATCH_WRITE = 0x2;
inline constexpr uint32_t LIBSTATE_FAILED = 0x4;
inline constexpr uint32_t LIBSTATE_BUSY = 0x8;
inline constexpr uint32_t LIBSTATE_SCANNING = 0x10;
inline constexpr uint32_t LIBSTATE_GROUP_WORK = 0x20;
inline constexpr uint32_t LIBSTATE_ANALYZE = 0x40;
inline constexpr uint32_t LIBSTATE_ITEM_UPDATE = 0x80;
inline constexpr uint32_t LIBSTATE_SCAN_ACTIVE = 0x100;
inline constexpr uint32_t LIBSTATE_REVALIDATE = 0x200;
inline constexpr uint32_t LIBSTATE_AGE_MISSING = 0x400;
inline constexpr uint32_t LIBSTATE_HOLD_JOBS = 0x800;
inline constexpr uint32_t LIBSTATE_CLEAR_LATER = 0xFFF000;  // bit n+12 clears bit n when the worker runs
inline constexpr uint32_t LIBSTATE_WORKER_OWNS = 0x10000000;
inline constexpr uint32_t LIBSTATE_CLOSED = 0x20000000;
inline constexpr uint32_t LIBSTATE_INVALIDATE_PENDING = 0x40000000;
inline constexpr uint32_t ClearLater(uint32_t bits) { return (bits & 0xFFF) << 12; }

// The library engine's heap bounds (minimum, maximum, headroom kept free) that the player sets: sized
// for a desktop, where a large library's indexes fit in the page cache.
inline constexpr uint32_t kLibraryHeapMinimum = 4 << 20;
inline constexpr uint32_t kLibraryHeapMaximum = 64 << 20;
inline constexpr uint32_t kLibraryHeapHeadroom = 32 << 20;

using LibraryEventCallback = std::function<void(int32_t event, std::u16string_view source)>;

class CoreLibrary {
 public:
  virtual ~CoreLibrary() = default;
  virtual void SetMemoryLimits(uint32_t minimum, uint32_t maximum, uint32_t headroom) = 0;
  virtual void OpenLogFile(std::u16string_view path) = 0;
  virtual void SetBehaviorFlags(uint32_t flags) = 0;
  virtual void AddUserTag(uint32_t tag) = 0;
  virtual void AddKeptTag(uint32_t tag) = 0;
  virtual void Subscribe(int32_t event, LibraryEventCallback callback) = 0;
  virtual void Unsubscribe(int32_t event) = 0;
  virtual void Start(std::u16string_view databasePath) = 0;
  virtual void Reopen() = 0;
  virtual void Shutdown(bool compact) = 0;
  virtual void SetFlags(uint32_t bits, uint32_t mask) = 0;
  virtual int32_t GetStatus(LibraryStatus* status) = 0;
  virtual void ReserveSpace() = 0;
  virtual void TuneCacheSize() = 0;
  // >= 0 when it could decide; *stale then says whether the row must be read again. An existing file is
  // judged by its size and write time; any other source's row by the reader's own look when one is given
  // (a stream's row with its titles is current), else it is stale.
  virtual int32_t IsSourceStale(std::u16string_view source, bool* stale, ReaderRecord* reader = nullptr) = 0;
  // Marks the rows of the source (or of every source with that prefix) missing; the library's answer.
  virtual int32_t MarkSourceMissing(std::u16string_view source, bool prefix) = 0;
  // 0 or more when the rows were marked.
  virtual int32_t MarkSourcePresent(std::u16string_view source, bool prefix) = 0;
  // A scan's look at a file it found, with the size and write time its folder listing gave: marks the
  // source's row present and says whether it must be read again (*stale; a source without a row is).
  virtual int32_t CheckScannedFile(std::u16string_view source, uint64_t size, uint64_t lastWrite, bool* stale) {
    (void)size;
    (void)lastWrite;
    MarkSourcePresent(source, false);
    return IsSourceStale(source, stale);
  }
  // Marks every local source for a fresh check.
  virtual void InvalidateLocalSources() = 0;
  // A long operation owns the library.
  virtual bool IsBusy() = 0;
  // The row of the source as an item, null when there is none.
  virtual MediaItemRef OpenDatabaseItem(std::u16string_view source) = 0;
  // Writes the item as the row of its source; negative on failure.
  virtual int32_t StoreItem(const MediaItemRef& item) = 0;
  // A new empty query item, and the items a query finds; null when the library cannot answer.
  virtual MediaItemRef CreateQueryItem() = 0;
  virtual ComPtr<MediaCollection> QueryItems(MediaItem* query) = 0;
  // The distinct values of the tag a query names among the items that pass it.
  virtual ComPtr<ValueList> QueryValues(MediaItem* query) = 0;
  // The follow-up work after a scan (moving staged rows, ending the scan's transaction, analysing).
  virtual void ScheduleMaintenance() = 0;
  // Moves the database file to newPath and opens it there. progress(code) hears the percentages and
  // answers two questions: -1 a file exists at newPath (nonzero: use that library), -2 (nonzero:
  // delete the current file). 1 when the library now uses newPath, else 0.
  virtual int32_t MoveDatabase(std::u16string_view newPath, const std::function<int32_t(int32_t code)>& progress) {
    (void)newPath, (void)progress;
    return 0;
  }
  // A handle (never 0) that names the callback in a query's TAG_QUERY_CANCEL; the same callback gets
  // the same handle. 0 from a library that runs no callbacks.
  virtual int32_t RegisterQueryCancel(QueryCancelFn cancel) {
    (void)cancel;
    return 0;
  }
  // The library's MediaLibrary interface in *out with one reference that the caller releases; null and
  // E_NOINTERFACE from a library that has none.
  virtual int32_t QueryMediaLibrary(void** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
};

// A folder scan drives the library through five phases, in this order: 1 scanning, 2 scan listed,
// 3 writing, 4 written (the group worker ends the scan's transactions), 5 maintenance scheduled.
void RunLibraryScanPhase(CoreLibrary& library, int phase);

class CoreJobScheduler;
// A library that stores nothing and is never open.
std::unique_ptr<CoreLibrary> MakeLibraryStandIn(void* instance, CoreJobScheduler* owner);

}  // namespace orv
