// What a scan asks of the library: whether a file's row must be read again, and retiring the rows
// the finished scan did not see. Marking sources present or missing lives with the library object.
#include "library/library_database.h"
#include "platform/time/time.h"
#include "pluginapi/records.h"

namespace orv {
namespace {

constexpr int kSlotSourceRow = 27, kSlotMarkPresentRow = 34;
constexpr uint32_t kBehaviorAllStale = 0x4;
constexpr uint32_t kStoredSizeLimit = 0x7FFFFFFF;

uint64_t WholeSeconds(uint64_t fileTime) { return fileTime - fileTime % plat::time::kFileTimeTicksPerSecond; }

// Whether a row's stored size and write time (to the second) still describe the file.
bool RowMatchesFile(int64_t size, int64_t dateLow, int64_t dateHigh, const LibraryDatabase::SourceFileData& file) {
  // The size as it was stored: a file above the limit keeps matching its capped row.
  const uint64_t storedSize = file.size > kStoredSizeLimit ? kStoredSizeLimit : file.size;
  const uint64_t written = plat::time::MakeFileTime(static_cast<uint32_t>(dateLow), static_cast<uint32_t>(dateHigh));
  return static_cast<uint64_t>(size) == storedSize && WholeSeconds(written) == WholeSeconds(file.lastWrite);
}

}  // namespace

HRESULT LibraryDatabase::LockAndLookUpSource(const char16_t* source, SourceRow* found) {
  Lock();
  if (!Database()) {
    Unlock();
    return E_POINTER;
  }
  {
    // The statement is reset before the lock can be given back.
    SqliteStatement& lookup = statements_[kSlotSourceRow];
    lookup.BindText(1, source);
    SqliteRowReader row = lookup.Step();
    if (!row.AtEnd()) {
      found->mid = row.GetInt(0, 0);
      found->size = row.GetInt64(1, 0);
      found->dateLow = row.GetInt64(2, 0);
      found->dateHigh = row.GetInt64(3, 0);
      found->configuration = row.GetInt(4, 0);
    }
  }
  if (found->mid) return S_OK;
  Unlock();
  return E_FAIL;
}

HRESULT LibraryDatabase::IsSourceStale(const char16_t* source, ReaderRecord* reader, int32_t mode,
                                       const SourceFileData* file, int32_t* stale) {
  if (!source || !*source || !stale) return E_POINTER;
  *stale = 1;
  SourceRow found;
  if (const HRESULT looked = LockAndLookUpSource(source, &found); looked != S_OK) return looked;
  HRESULT result = S_OK;
  if (found.configuration < kConfigValue || (behaviorFlags_ & kBehaviorAllStale)) {
    // Read under an older configuration, or every row is to be read again.
  } else if (mode == 1 && file) {
    *stale = RowMatchesFile(found.size, found.dateLow, found.dateHigh, *file) ? 0 : 1;
  } else if (reader && ReaderVersion(*reader) >= 3 && reader->isStale) {
    ComPtr<MediaItem> item(CreateDatabaseItem(found.mid, source, true));
    uint32_t flag = 1;
    // The reader gets no file data here: mode 1 with data was decided above.
    result = reader->isStale(reader, source, mode, nullptr, item.get(), &flag);
    *stale = flag != 0 ? 1 : 0;
  }
  Unlock();
  return result;
}

HRESULT LibraryDatabase::CheckScannedSource(const char16_t* source, const SourceFileData& file, int32_t* stale) {
  if (!source || !*source || !stale) return E_POINTER;
  *stale = 1;
  SourceRow found;
  if (const HRESULT looked = LockAndLookUpSource(source, &found); looked != S_OK) return looked;
  int changed = 0;
  if (!(state_.load() & LIBSTATE_FAILED)) {
    database_->BeginTransaction();
    SqliteStatement& mark = statements_[kSlotMarkPresentRow];
    mark.BindInt(1, static_cast<int32_t>(owner_ ? owner_->GetMode() : 1));
    mark.BindInt(2, found.mid);
    changed = mark.Execute();
    database_->CommitTransaction();
  }
  if (found.configuration >= kConfigValue && !(behaviorFlags_ & kBehaviorAllStale))
    *stale = RowMatchesFile(found.size, found.dateLow, found.dateHigh, file) ? 0 : 1;
  if (changed > 0) Notify(EVT_LIBRARY_SOURCES_VALIDATED, source, nullptr);
  Unlock();
  return S_OK;
}

HRESULT LibraryDatabase::InvalidateLocalSources(bool forced) {
  Lock();
  if (!forced) invalidateCalls_.fetch_add(1);
  if (!Database() || (state_.load() & LIBSTATE_FAILED)) {
    Unlock();
    return S_OK;
  }
  if (!forced) {
    const uint32_t generation = owner_ ? owner_->GetScanGeneration() : 0;
    if (invalidateCalls_.load() != generation) {
      Unlock();
      return S_OK;
    }
    if (state_.load() & LIBSTATE_SCAN_ACTIVE) {
      SetFlags(LIBSTATE_INVALIDATE_PENDING, LIBSTATE_INVALIDATE_PENDING);
      Unlock();
      return S_OK;
    }
  }
  SqliteDatabase& db = *database_;
  db.BeginTransaction();
  SqliteStatement local = db.Prepare(u"update media set valid = 0 where valid = 1 AND WSTARTSWITH(source, ?) = 0;");
  local.BindText(1, kServicePrefix);
  const int changed = local.Execute();
  SqliteStatement services = db.Prepare(u"update media set valid = 0 where valid = 1 AND WSTARTSWITH(source, ?);");
  services.BindText(1, kServicePrefix);
  services.Execute();
  db.CommitTransaction();
  if (changed > 0) Notify(EVT_LIBRARY_SOURCES_INVALIDATED, u"", nullptr);
  Unlock();
  return S_OK;
}

}  // namespace orv
