// Storing an item as the row of its source, committing items and the create dispositions of
// OpenItem. A source stored again gets a new row: the values the user made (play counts, ratings,
// the date first added, what a plug-in asked to keep) move over from the old row, all in one
// transaction, so readers never see the row half written.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "library/database_media_item.h"
#include "library/library_database.h"
#include "platform/text/case.h"
#include "platform/time/time.h"

namespace orv {
namespace {

constexpr TagId TAG_KEEP_TAGS = 0x80027FFD;
constexpr TagId TAG_REPLACE_TAGS = 0x80027FFE;
// Around the source of the new row until the old row is gone: the unique index allows both.
constexpr char16_t kTempPrefix[] = u"~TEMP~";
constexpr int kSlotInsertMedia = 0, kSlotSourceRow = 27;
constexpr uint32_t kBehaviorDateFromFile = 0x2;
constexpr TagId kGuidTags[] = {TAG_COLLECTION, TAG_MEDIATYPE, TAG_MEDIASUBTYPE};
// The index of the service items' collection GUID.
constexpr int64_t kServiceCollection = 4;

int32_t Bound(TagId tag) { return static_cast<int32_t>(tag); }

// Every instance of an extended int tag of an in-memory item, each taken as a TagId.
void AddListedTags(const MemoryMediaItem& item, TagId list, std::set<TagId>* out) {
  for (const TagValue& value : item.Entries())
    if (value.tag == list) out->insert(static_cast<TagId>(value.intValue));
}

}  // namespace

// Rows written outside a scan are present (1); during one they carry the scan's mark.
uint32_t LibraryDatabase::NewRowMark() {
  const uint32_t generation = owner_ ? owner_->GetScanGeneration() : 0;
  return generation == 0 ? 1 : owner_->GetMode();
}

HRESULT LibraryDatabase::StoreItem(MediaItem* given) {
  if (!given) return E_FAIL;
  ComPtr<MemoryMediaItem> item;
  if (Failed(given->QueryInterface(kIID_MemoryMediaItem, reinterpret_cast<void**>(item.put()))) || !item) {
    item = ComPtr<MemoryMediaItem>(CreateMemoryMediaItem());
    if (!item || Failed(item->CopyFrom(given))) return E_FAIL;
  }
  const std::u16string source = item->Source();

  Lock();
  const bool failed = (state_.load() & LIBSTATE_FAILED) != 0;
  if (source.empty() || !Database() || failed) {
    Unlock();
    return failed ? E_OUTOFMEMORY : E_FAIL;
  }
  SqliteDatabase& db = *database_;

  SystemTime now = plat::time::GetSystemTime();
  if (!item->Find(TAG_DATE_ADDED, 0)) {
    SystemTime added = now;
    FileTime written = 0, current = 0;
    if ((behaviorFlags_ & kBehaviorDateFromFile) && Succeeded(item->GetFileTime(TAG_FILE_LAST_WRITE_DATE, &written)) &&
        plat::time::SystemTimeToFileTime(now, &current) && written <= current)
      plat::time::FileTimeToSystemTime(written, &added);
    item->SetSystemTime(TAG_DATE_ADDED, &added);
  }
  item->SetSystemTime(TAG_DATE_STORED, &now);

  int32_t readFailed = 0;
  if (const TagValue* value = item->Find(TAG_READ_FAILED, 0)) readFailed = value->intValue;
  db.BeginTransaction();
  int32_t oldMid = 0;
  uint32_t columns[3] = {};
  for (size_t i = 0; i < 3; ++i)
    if (const TagValue* value = item->Find(kGuidTags[i], 0)) columns[i] = GuidToMediaIndex(kGuidTags[i], value->guid);
  std::set<TagId> keep = userTags_;
  const char16_t* prefix = u"";

  {
    SqliteStatement& lookup = statements_[kSlotSourceRow];
    lookup.BindText(1, source);
    SqliteRowReader row = lookup.Step();
    oldMid = row.AtEnd() ? 0 : row.GetInt(0, 0);
  }
  if (oldMid) {
    TagValue oldValue;
    ReadTagValue(&oldValue, oldMid, TAG_READ_FAILED, 0);
    if (readFailed != 0 && (oldValue.tag != TAG_READ_FAILED || oldValue.intValue == 0)) {
      db.CommitTransaction();
      Unlock();
      return E_PENDING;
    }
    std::set<TagId> listed;
    AddListedTags(*item.get(), TAG_KEEP_TAGS, &listed);
    {
      SqliteStatement statement = db.Prepare(u"select value from int_tags where mid=? and tag=?;");
      statement.BindInt(1, oldMid);
      statement.BindInt(2, Bound(TAG_KEEP_TAGS));
      SqliteRowReader row = statement.Step();
      for (bool more = !row.AtEnd(); more; more = row.Next()) listed.insert(static_cast<TagId>(row.GetInt(0, 0)));
    }
    if (!listed.empty()) {
      keep.insert(listed.begin(), listed.end());
      keep.insert(TAG_KEEP_TAGS);
    }
    for (size_t i = 0; i < 3; ++i) {
      if (!keep.count(kGuidTags[i])) continue;
      ReadTagValue(&oldValue, oldMid, kGuidTags[i], 0);
      if (oldValue.tag == kGuidTags[i]) columns[i] = GuidToMediaIndex(kGuidTags[i], oldValue.guid);
    }
    prefix = kTempPrefix;
  }

  bool othersOpen = false;
  if (oldMid) {
    plat::sync::CriticalSectionLock guard(stateLock_);
    othersOpen = openItems_.count(oldMid) != 0;
  }
  if (othersOpen) Notify(EVT_LIBRARY_ITEM_REPLACED, source.c_str(), nullptr);

  const uint32_t valid = NewRowMark();
  int32_t size = 0;
  if (const TagValue* value = item->Find(TAG_SIZE, 0)) size = value->intValue;
  const uint32_t storedSize = std::min<uint32_t>(static_cast<uint32_t>(size), 0x7FFFFFFF);
  FileTime written = 0;
  if (Failed(item->GetFileTime(TAG_FILE_LAST_WRITE_DATE, &written))) written = 0;
  int inserted = 0;
  {
    SqliteStatement& insert = statements_[kSlotInsertMedia];
    insert.BindText(1, prefix + source + prefix);
    insert.BindInt64(2, valid);
    insert.BindInt64(3, storedSize);
    insert.BindInt64(4, plat::time::FileTimeLow(written));
    insert.BindInt64(5, plat::time::FileTimeHigh(written));
    insert.BindInt(6, kConfigValue);
    for (int i = 0; i < 3; ++i) insert.BindInt64(7 + i, columns[i]);
    inserted = insert.Execute();
  }
  if (inserted <= 0) {
    db.CommitTransaction();
    Unlock();
    return E_OUTOFMEMORY;
  }
  const int32_t newMid = static_cast<int32_t>(db.LastInsertRowId());
  // A long batch grows the engine's memory: every tenth row sizes the cache to the free memory again.
  if ((state_.load() & LIBSTATE_BATCH_WRITE) && newMid % 10 == 0) TuneCacheSize();

  if (!oldMid) {
    keep.clear();
  } else {
    keep.insert(TAG_DATE_ADDED);
    std::set<TagId> override = overridableTags_;
    for (TagId tag : keep) {
      const std::u16string_view table = LibraryTableForTag(tag);
      if (table.empty()) continue;
      SqliteStatement move = db.Prepare(u"update " + std::u16string(table) + u" set mid=? where mid=? and tag=?;");
      move.BindInt(1, newMid);
      move.BindInt(2, oldMid);
      move.BindInt(3, Bound(tag));
      if (move.Execute() <= 0) override.insert(tag);
    }
    AddListedTags(*item.get(), TAG_REPLACE_TAGS, &override);
    for (TagId tag : override) keep.erase(tag);
  }

  // Straight to the tag tables, also during a batch: a reader never finds the row without its values.
  std::vector<const TagValue*> values;
  values.reserve(item->Entries().size());
  for (const TagValue& value : item->Entries())
    if (!keep.count(value.tag)) values.push_back(&value);
  WriteNewRowValues(newMid, values);

  if (oldMid) {
    std::vector<DatabaseMediaItem*> moving;
    {
      plat::sync::CriticalSectionLock guard(stateLock_);
      auto range = openItems_.equal_range(oldMid);
      for (auto it = range.first; it != range.second; ++it) moving.push_back(it->second);
    }
    for (DatabaseMediaItem* open : moving) MoveOpenItem(open, oldMid, newMid);
  }

  const bool failedNow = (state_.load() & LIBSTATE_FAILED) != 0;
  if (!failedNow && oldMid) {
    SqliteStatement remove = db.Prepare(u"delete from media where mid=?;");
    remove.BindInt(1, oldMid);
    remove.Execute();
    SqliteStatement rename = db.Prepare(u"update media set source = ? where mid=?");
    rename.BindText(1, source);
    rename.BindInt(2, newMid);
    rename.Execute();
  }
  if (!(state_.load() & LIBSTATE_FAILED)) {
    db.CommitTransaction();
    if (oldMid) Notify(EVT_LIBRARY_ITEM_REMOVED, source.c_str(), nullptr);
    if (HasSubscribers(EVT_LIBRARY_ITEM_ADDED, 0)) {
      // The stored item, read-only, for the call: its pointer fills the record's last bytes.
      ComPtr<MediaItemEx> view(CreateReadOnlyMediaItem(item.get()));
      ItemChangeRecord record;
      MediaItemEx* pointer = view.get();
      std::memcpy(record.zero + sizeof record.zero - sizeof pointer, &pointer, sizeof pointer);
      Notify(EVT_LIBRARY_ITEM_ADDED, source.c_str(), &record);
    }
  } else {
    db.RollbackTransaction();
  }
  ++batchStores_;
  MoveStagedRowsWithinBatch();
  const bool failedAtEnd = (state_.load() & LIBSTATE_FAILED) != 0;
  Unlock();
  return failedAtEnd ? E_OUTOFMEMORY : S_OK;
}

// An item of another kind is copied and stored; a database-backed item is already stored, and only
// the batched write it may have begun ends here.
HRESULT LibraryDatabase::CommitItem(MediaItem* item) {
  if (!item) return E_FAIL;
  void* database = nullptr;
  if (Succeeded(item->QueryInterface(kIID_DatabaseMediaItem, &database)) && database) {
    static_cast<Unknown*>(database)->Release();
    SetFlags(0, LIBSTATE_BATCH_WRITE);
    return (state_.load() & LIBSTATE_FAILED) ? E_OUTOFMEMORY : S_OK;
  }
  ComPtr<MemoryMediaItem> copy(CreateMemoryMediaItem());
  if (!copy || Failed(copy->CopyFrom(item))) return E_FAIL;
  return StoreItem(copy.get());
}

namespace {

// Disposition 1 for a source without a row: an in-memory item, or the row made by storing one.
HRESULT CreateNewItem(LibraryDatabase& library, const char16_t* source, int32_t backing, MediaItem** out) {
  if (library.HasSource(source) == S_OK) return E_FAIL;
  if (backing == 0) {
    MemoryMediaItem* item = CreateMemoryMediaItem();
    if (!item) return E_FAIL;
    item->Reset(source);
    *out = item;
    return S_OK;
  }
  if (Succeeded(library.OpenDatabaseItem(source, out, false))) return S_OK;
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  if (!item) return E_FAIL;
  item->Reset(source);
  if (Failed(library.StoreItem(item.get()))) return E_FAIL;
  return Succeeded(library.OpenDatabaseItem(source, out, false)) ? S_OK : E_FAIL;
}

// Disposition 3: the stored row, copied into memory or backed by the database.
HRESULT OpenExistingItem(LibraryDatabase& library, const char16_t* source, int32_t backing, MediaItem** out) {
  if (backing != 0) return Succeeded(library.OpenDatabaseItem(source, out, false)) ? S_OK : E_FAIL;
  MemoryMediaItem* item = CreateMemoryMediaItem();
  if (!item) return E_FAIL;
  if (Failed(library.LoadItem(source, item))) {
    item->Release();
    return E_FAIL;
  }
  *out = item;
  return S_OK;
}

}  // namespace

// A service item's row holds no file: no size or date, and the collection of service items.
HRESULT LibraryDatabase::OpenServiceItem(const char16_t* name, MediaItem** out, int32_t* created) {
  if (!out || !created) return E_FAIL;
  *out = nullptr;
  const bool create = *created != 0;
  *created = 0;
  if (!name || !*name) return E_FAIL;
  const std::u16string source = kServicePrefix + std::u16string(name);
  Lock();
  if (state_.load() & LIBSTATE_FAILED) ReserveSpace();
  HRESULT result = E_FAIL;
  if (Database()) {
    if (Succeeded(OpenDatabaseItem(source.c_str(), out, false))) {
      // Marked present only when that changes the row's mark, so an unchanged row raises nothing.
      SqliteStatement lookup = database_->Prepare(u"select valid from media where source=?;");
      lookup.BindText(1, source);
      SqliteRowReader row = lookup.Step();
      const bool found = !row.AtEnd();
      const int64_t mark = found ? row.GetInt64(0, 0) : 0;
      row.Close();
      if (found && mark != static_cast<int64_t>(owner_ ? owner_->GetMode() : 1))
        MarkSourcePresent(source.c_str(), false);
      result = S_OK;
    } else if (create && !(state_.load() & LIBSTATE_FAILED)) {
      SqliteStatement& insert = statements_[kSlotInsertMedia];
      insert.BindText(1, source);
      insert.BindInt64(2, NewRowMark());
      for (int i = 3; i <= 5; ++i) insert.BindInt64(i, 0);
      insert.BindInt(6, kConfigValue);
      insert.BindInt64(7, kServiceCollection);
      insert.BindInt64(8, 0);
      insert.BindInt64(9, 0);
      if (insert.Execute() > 0) {
        *created = 1;
        Notify(EVT_LIBRARY_ITEM_ADDED, source.c_str(), nullptr);
        result = OpenDatabaseItem(source.c_str(), out, false);
      }
    }
  }
  Unlock();
  return Succeeded(result) ? S_OK : E_FAIL;
}

// Service items are reached only through OpenServiceItem.
HRESULT LibraryDatabase::OpenItem(const char16_t* source, int32_t backing, int32_t disposition, MediaItem** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  if (!source || !*source || plat::text::StartsWithNoCase(source, kServicePrefix)) return E_FAIL;
  // A library failed by a full disk is probed first: it may have room again.
  if (state_.load() & LIBSTATE_FAILED) {
    ReserveSpace();
    if (state_.load() & LIBSTATE_FAILED) return E_FAIL;
  }
  switch (disposition) {
    case 1: return CreateNewItem(*this, source, backing, out);
    case 2: DeleteRows(source, false); return CreateNewItem(*this, source, backing, out);
    case 3: return OpenExistingItem(*this, source, backing, out);
    case 4:
      if (Succeeded(OpenExistingItem(*this, source, backing, out))) return S_OK;
      return CreateNewItem(*this, source, backing, out);
    case 5: {
      const HRESULT opened = OpenExistingItem(*this, source, backing, out);
      return Failed(opened) ? opened : (*out)->RemoveAll();
    }
    default: return E_FAIL;
  }
}

}  // namespace orv
