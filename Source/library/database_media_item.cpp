/*
 * Presents one media row of the library, named by its mid, as a MediaItem. Reads try a memory item
 * used as cache and then the database; writes drop the cache and go to the database, so the next
 * read fetches afresh. The library keeps open items in openItems_ by mid, without references, to
 * tell them of changes and of a new mid. The group index item has mid 0 and holds a transaction
 * while open, which the library can take, lend out and return. Where both locks are needed, the
 * library lock comes before stateLock_.
 */
#include "library/database_media_item.h"

#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "library/library_database.h"
#include "platform/text/bstr.h"
#include "platform/text/case.h"

namespace orv {

namespace tx = plat::text;

DatabaseMediaItem* DatabaseMediaItem::Create(LibraryDatabase* library, int32_t mid, std::u16string_view source,
                                             bool keyTagMode) {
  if (!library) return nullptr;
  MemoryMediaItem* cache = CreateMemoryMediaItem();
  if (!cache) return nullptr;
  // The new item takes over the reference to `cache` and gives it back in its destructor. It is
  // not in the library's registry yet; CreateDatabaseItem adds it there.
  return new (std::nothrow) DatabaseMediaItem(library, mid, source, keyTagMode, cache);
}

DatabaseMediaItem::DatabaseMediaItem(LibraryDatabase* library, int32_t mid, std::u16string_view source, bool keyTagMode,
                                     MemoryMediaItem* cache)
    : library_(library),
      cache_(cache),
      source_(source),
      cachedMid_(mid),
      mid_(mid),
      keyTagMode_(keyTagMode) {
  // The item uses the library until the end of its own destructor, so it holds a reference of its
  // own.
  library_->AddRef();
  cache_->Reset(source_.c_str());
  formatCache_.owner = this;
}

DatabaseMediaItem::~DatabaseMediaItem() {
  // Must come first: the registry holds a bare pointer to this item, and the group index item
  // still has a transaction to give back. The library reference goes last because ItemClosing runs
  // on that object.
  library_->ItemClosing(this);
  if (cache_) cache_->Release();
  library_->Release();
}

HRESULT DatabaseMediaItem::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The four interfaces share one pointer, and the reference is added only when it is handed out.
  if (iid != kIID_IUnknown && iid != kIID_MediaItem && iid != kIID_MediaItemEx && iid != kIID_DatabaseMediaItem)
    return E_NOINTERFACE;
  *out = static_cast<DatabaseItemAccess*>(this);
  AddRef();
  return S_OK;
}

uint32_t DatabaseMediaItem::Release() {
  const uint32_t left = refs_.fetch_sub(1) - 1;
  // Should the count reach 0 again while the item is closing, through an AddRef and Release on the
  // way, destroying_ is no longer 0 and no second delete follows.
  if (left == 0 && destroying_.fetch_add(1) == 0) delete this;
  return left;
}

// --- Cache ---

void DatabaseMediaItem::Check() {
  // Invalidate merely sets flags, possibly from another thread; the cache itself is dropped here,
  // at the item's next access. The exchange reads and clears in one step, so an Invalidate that
  // arrives just afterwards is kept for the next Check.
  if (stale_.exchange(false)) {
    DropCache();
    formatStale_ = true;
  }
  const int32_t mid = mid_.load();
  // MoveOpenItem may have given the item another mid since the last access, and the cached values
  // belong to the old row.
  if (mid != cachedMid_) {
    DropCache();
    cachedMid_ = mid;
  }
}

// The emptied cache keeps the source. fullyLoaded_ has to fall with it, or the empty cache would
// be taken for a row without tags.
void DatabaseMediaItem::DropCache() {
  if (cache_) cache_->Reset(source_.c_str());
  fullyLoaded_ = false;
}

void DatabaseMediaItem::LoadAll() {
  Check();
  if (fullyLoaded_ || !cache_) return;
  library_->EndBatchForMid(mid_.load());
  // Single values may be cached already; the full read starts from an empty cache. If it fails,
  // fullyLoaded_ stays false and the next call tries again.
  DropCache();
  if (Succeeded(library_->ReadAllTags(mid_.load(), cache_))) fullyLoaded_ = true;
}

HRESULT DatabaseMediaItem::Invalidate() {
  stale_.store(true);
  formatStale_ = true;
  return S_OK;
}

void DatabaseMediaItem::SetMid(int32_t mid) {
  const int32_t old = mid_.load();
  // Mid 0 belongs to the group index, so no item enters or leaves it this way. Closing an item
  // does move it to 0, but calls MoveOpenItem directly.
  if (old == 0 || mid == 0 || old == mid) return;
  library_->MoveOpenItem(this, old, mid);
}

// False from the moment FlushGroups has detached the item, although its mid and source stay the
// same.
bool DatabaseMediaItem::IsGroupIndex() const {
  return mid_.load() == 0 && !detached_.load() && plat::text::CompareNoCase(source_.c_str(), kGroupIndexSource) == 0;
}

bool DatabaseMediaItem::TryAddRef() {
  // Adds a reference only while one exists. A failed exchange reloads `count`, so the loop ends
  // either with the reference taken or at 0, where the item is already being destroyed.
  for (uint32_t count = refs_.load(); count != 0;)
    if (refs_.compare_exchange_weak(count, count + 1)) return true;
  return false;
}

HRESULT DatabaseMediaItem::SetKeyTagMode(bool on) {
  keyTagMode_ = on;
  return S_OK;
}

HRESULT DatabaseMediaItem::IsCached(TagId tag) {
  // Looks at the cache alone: no database read and no Check.
  int32_t index = -1;
  return cache_ && Succeeded(cache_->IndexOfTag(tag, &index)) ? S_OK : E_FAIL;
}

HRESULT DatabaseMediaItem::SetStringTag(TagId tag, const char16_t* text) {
  // This setter and the three after it fill the cache and leave the database alone, so the value
  // is lost with the next DropCache. Each accepts a single tag kind, numbered as in the table list
  // of ReadAllTags.
  if (TagKindExt(tag) != 1 || !cache_) return E_FAIL;
  if (keyTagMode_) lastKeyTag_ = tag;
  return cache_->SetString(tag, text);
}

HRESULT DatabaseMediaItem::SetIntTag(TagId tag, int32_t value) {
  return TagKindExt(tag) == 2 && cache_ ? cache_->SetInt(tag, value) : E_FAIL;
}

HRESULT DatabaseMediaItem::SetDateTag(TagId tag, const SystemTime* value) {
  return TagKindExt(tag) == 4 && cache_ ? cache_->SetSystemTime(tag, value) : E_FAIL;
}

HRESULT DatabaseMediaItem::SetGuidTag(TagId tag, const Guid* value) {
  return TagKindExt(tag) == 6 && cache_ ? cache_->SetGuid(tag, value) : E_FAIL;
}

// --- Whole-item and positional reads ---

MediaItem* DatabaseMediaItem::Clone() { return library_->CreateDatabaseItem(mid_.load(), source_, keyTagMode_); }

HRESULT DatabaseMediaItem::Equals(MediaItem* other, int32_t* out) {
  if (!cache_) return E_FAIL;
  // The comparison covers the whole item, so single cached values are not enough.
  LoadAll();
  return cache_->Equals(other, out);
}

HRESULT DatabaseMediaItem::GetSource(Bstr* out) { return cache_ ? cache_->GetSource(out) : E_FAIL; }

HRESULT DatabaseMediaItem::GetCount(int32_t* out) {
  if (!cache_) return E_FAIL;
  if (!out) return E_POINTER;
  Check();
  if (fullyLoaded_) return cache_->GetCount(out);
  // Counting in the database avoids loading a whole row just for its size.
  library_->EndBatchForMid(mid_.load());
  return library_->CountTagValues(mid_.load(), out);
}

HRESULT DatabaseMediaItem::GetTagName(TagId tag, Bstr* out) { return cache_ ? cache_->GetTagName(tag, out) : E_FAIL; }
HRESULT DatabaseMediaItem::GetTagIdByName(const char16_t* name, TagId* out) {
  return cache_ ? cache_->GetTagIdByName(name, out) : E_FAIL;
}
HRESULT DatabaseMediaItem::GetTagIdByNumber(uint32_t number, TagId* out) {
  return cache_ ? cache_->GetTagIdByNumber(number, out) : E_FAIL;
}

// The operations that need the whole row: load it once, then ask the cache.
#define ORV_LOADED(call)      \
  if (!cache_) return E_FAIL; \
  LoadAll();                  \
  return cache_->call

// Positions are those of the loaded cache. A write or an Invalidate between two calls makes the
// next one reload the row, after which the same index may mean another value.
HRESULT DatabaseMediaItem::GetTagAt(int32_t i, TagId* out) { ORV_LOADED(GetTagAt(i, out)); }
HRESULT DatabaseMediaItem::GetInstanceAt(int32_t i, int32_t* out) { ORV_LOADED(GetInstanceAt(i, out)); }
HRESULT DatabaseMediaItem::IndexOfTag(TagId tag, int32_t* out) { ORV_LOADED(IndexOfTag(tag, out)); }
HRESULT DatabaseMediaItem::FindTag(TagId tag, int32_t* out) { ORV_LOADED(FindTag(tag, out)); }
HRESULT DatabaseMediaItem::GetGuidAt(int32_t i, Guid* out) { ORV_LOADED(GetGuidAt(i, out)); }
HRESULT DatabaseMediaItem::GetBlobAt(int32_t i, void* buffer, uint32_t* size) {
  ORV_LOADED(GetBlobAt(i, buffer, size));
}
HRESULT DatabaseMediaItem::GetSystemTimeAt(int32_t i, SystemTime* out) { ORV_LOADED(GetSystemTimeAt(i, out)); }
HRESULT DatabaseMediaItem::GetFileTimeAt(int32_t i, FileTime* out) { ORV_LOADED(GetFileTimeAt(i, out)); }
HRESULT DatabaseMediaItem::GetRealAt(int32_t i, float* out) { ORV_LOADED(GetRealAt(i, out)); }
HRESULT DatabaseMediaItem::GetIntAt(int32_t i, int32_t* out) { ORV_LOADED(GetIntAt(i, out)); }
HRESULT DatabaseMediaItem::GetStringAt(int32_t i, Bstr* out) { ORV_LOADED(GetStringAt(i, out)); }
HRESULT DatabaseMediaItem::FindValue(TagId tag, int32_t instance, int32_t* out) {
  ORV_LOADED(FindValue(tag, instance, out));
}
HRESULT DatabaseMediaItem::GetKey(Bstr* out) { ORV_LOADED(GetKey(out)); }

#undef ORV_LOADED

HRESULT DatabaseMediaItem::IsFileTagAt(int32_t i, int32_t* out) {
  if (!cache_) return E_FAIL;
  LoadAll();
  // In key tag mode the answer is 1 whatever the index, even one past the end.
  if (!keyTagMode_) return cache_->IsFileTagAt(i, out);
  if (!out) return E_POINTER;
  *out = 1;
  return S_OK;
}

// --- Single values ---

template <class T>
HRESULT DatabaseMediaItem::GetVia(TagId tag, T* out, HRESULT (MemoryMediaItem::*cached)(TagId, T*),
                                  HRESULT (TagValue::*convert)(T*) const) {
  if (!cache_) return E_FAIL;
  Check();
  // The cache answers first. A miss is final when the whole row is loaded, since the database has
  // no more to give. Otherwise the value is read, converted and stored, so a second GetInt of the
  // same tag needs no query.
  const HRESULT fromCache = (cache_->*cached)(tag, out);
  if (Succeeded(fromCache) || fullyLoaded_ || !out) return fromCache;
  library_->EndBatchForMid(mid_.load());
  TagValue value;
  library_->ReadTagValue(&value, mid_.load(), tag, 0);
  // A value that was not found does not carry the wanted tag; the caller then gets the cache's own
  // error.
  if (value.tag != tag) return fromCache;
  const HRESULT converted = (value.*convert)(out);
  // Stored as read, not as converted, so another getter can later ask for it in a different type.
  if (Succeeded(converted)) cache_->PutValue(value);
  return converted;
}

HRESULT DatabaseMediaItem::GetGuid(TagId tag, Guid* out) {
  return GetVia<Guid>(tag, out, &MemoryMediaItem::GetGuid, &TagValue::ToGuid);
}
HRESULT DatabaseMediaItem::GetSystemTime(TagId tag, SystemTime* out) {
  return GetVia<SystemTime>(tag, out, &MemoryMediaItem::GetSystemTime, &TagValue::ToSystemTime);
}
HRESULT DatabaseMediaItem::GetFileTime(TagId tag, FileTime* out) {
  return GetVia<FileTime>(tag, out, &MemoryMediaItem::GetFileTime, &TagValue::ToFileTime);
}
HRESULT DatabaseMediaItem::GetReal(TagId tag, float* out) {
  return GetVia<float>(tag, out, &MemoryMediaItem::GetReal, &TagValue::ToReal);
}
HRESULT DatabaseMediaItem::GetInt(TagId tag, int32_t* out) {
  return GetVia<int32_t>(tag, out, &MemoryMediaItem::GetInt, &TagValue::ToInt);
}
HRESULT DatabaseMediaItem::GetString(TagId tag, Bstr* out) {
  return GetVia<Bstr>(tag, out, &MemoryMediaItem::GetString, &TagValue::ToText);
}

// Blob bytes are read from the database each time and never cached.
HRESULT DatabaseMediaItem::GetBytes(TagId tag, int32_t instance, void* buffer, uint32_t* size) {
  if (!cache_) return E_FAIL;
  Check();
  if (fullyLoaded_) return cache_->GetExtendedBlob(tag, instance, buffer, size);
  // `size` is required, whereas `buffer` may be null to ask for the size alone, as HasTag and
  // HasValue do.
  if (!size) return E_POINTER;
  library_->EndBatchForMid(mid_.load());
  TagValue value;
  library_->ReadTagValue(&value, mid_.load(), tag, instance);
  if (value.tag != tag) return E_FAIL;
  return value.ToBytes(buffer, size);
}

HRESULT DatabaseMediaItem::GetBlob(TagId tag, void* buffer, uint32_t* size) {
  // Extended tags skip this shortcut, as GetBytes has its own cache call for them. A plain tag of
  // a row not fully loaded is read there as instance 0.
  if (cache_ && !IsExtendedTag(tag)) {
    Check();
    if (fullyLoaded_) return cache_->GetBlob(tag, buffer, size);
  }
  return GetBytes(tag, 0, buffer, size);
}

HRESULT DatabaseMediaItem::GetExtendedBlob(TagId tag, int32_t instance, void* buffer, uint32_t* size) {
  return GetBytes(tag, instance, buffer, size);
}

HRESULT DatabaseMediaItem::HasTag(TagId tag, int32_t* out) {
  if (!cache_) return E_FAIL;
  if (!out) return E_POINTER;
  Check();
  if (fullyLoaded_) return cache_->HasTag(tag, out);
  // Asks for the size with no buffer. On this path a value that reports 0 bytes counts as absent.
  uint32_t size = 0;
  *out = Succeeded(GetBlob(tag, nullptr, &size)) && size != 0 ? 1 : 0;
  return S_OK;
}

HRESULT DatabaseMediaItem::HasValue(TagId tag, int32_t instance, int32_t* out) {
  if (!cache_) return E_FAIL;
  if (!out) return E_POINTER;
  Check();
  if (fullyLoaded_) return cache_->HasValue(tag, instance, out);
  uint32_t size = 0;
  *out = Succeeded(GetExtendedBlob(tag, instance, nullptr, &size)) && size != 0 ? 1 : 0;
  return S_OK;
}

HRESULT DatabaseMediaItem::GetBlobStream(TagId tag, int32_t instance, Stream** out) {
  if (!cache_) return E_FAIL;
  Check();
  if (fullyLoaded_) return cache_->GetBlobStream(tag, instance, out);
  library_->EndBatchForMid(mid_.load());
  return library_->OpenBlobReadStream(mid_.load(), tag, instance, out);
}

// --- Changes ---

template <class Build>
HRESULT DatabaseMediaItem::WriteBuilt(TagId tag, int32_t instance, Build build) {
  // Common path of the setters. `build` puts the value into a scratch item, so the memory item's
  // own conversion and checks apply, and the finished TagValue goes to the database. The cache is
  // dropped beforehand, whether or not the write succeeds.
  Check();
  DropCache();
  MemoryMediaItem* scratch = CreateMemoryMediaItem();
  if (!scratch) return E_FAIL;
  HRESULT result = S_OK;
  build(scratch);
  // When `build` stored nothing there is nothing to write, and the result is S_OK. `value` points
  // into the scratch item, which is therefore released after the write.
  if (const TagValue* value = scratch->Find(tag, instance)) {
    result = library_->WriteTagValue(mid_.load(), *value, true, this);
    formatStale_ = true;
  }
  scratch->Release();
  return Failed(result) ? result : S_OK;
}

// Generates the typed setters, each calling the memory item's method of the same name. They take
// plain tags with a nonzero number and write instance 0; extended tags go through SetValue.
#define ORV_SETTER(Name, Type)                                                   \
  HRESULT DatabaseMediaItem::Name(TagId tag, Type value) {                       \
    if (IsExtendedTag(tag) || TagNumber(tag) == 0 || Refused()) return E_FAIL;   \
    return WriteBuilt(tag, 0, [&](MemoryMediaItem* m) { m->Name(tag, value); }); \
  }
ORV_SETTER(SetGuid, const Guid*)
ORV_SETTER(SetSystemTime, const SystemTime*)
ORV_SETTER(SetFileTime, const FileTime*)
ORV_SETTER(SetReal, float)
ORV_SETTER(SetInt, int32_t)
ORV_SETTER(SetString, const char16_t*)
#undef ORV_SETTER

HRESULT DatabaseMediaItem::SetBlob(TagId tag, const void* data, uint32_t size) {
  if (IsExtendedTag(tag) || TagNumber(tag) == 0 || Refused()) return E_FAIL;
  return WriteBuilt(tag, 0, [&](MemoryMediaItem* m) { m->SetBlob(tag, data, size); });
}

HRESULT DatabaseMediaItem::SetValue(TagId tag, int32_t instance, const void* data, uint32_t size) {
  // The mirror of the plain setters: only extended tags, which can have several instances.
  if (!IsExtendedTag(tag) || TagNumber(tag) == 0 || Refused()) return E_FAIL;
  return WriteBuilt(tag, instance, [&](MemoryMediaItem* m) { m->SetValue(tag, instance, data, size); });
}

HRESULT DatabaseMediaItem::Removed(HRESULT result) {
  // Set after a failure as well, at the cost of formatting once more. The caller sees E_FAIL for
  // whatever error the library reported.
  formatStale_ = true;
  return Failed(result) ? E_FAIL : S_OK;
}

HRESULT DatabaseMediaItem::RemoveAll() {
  if (Refused()) return E_FAIL;
  Check();
  DropCache();
  return Removed(library_->DeleteAllTagValues(mid_.load(), this));
}

HRESULT DatabaseMediaItem::RemoveTag(TagId tag) {
  if (Refused()) return E_FAIL;
  Check();
  DropCache();
  // Deletes instance 0 only; the other instances of an extended tag need RemoveValue.
  return Removed(library_->DeleteTagValue(mid_.load(), tag, 0, this));
}

HRESULT DatabaseMediaItem::RemoveValue(TagId tag, int32_t instance) {
  if (Refused()) return E_FAIL;
  Check();
  DropCache();
  return Removed(library_->DeleteTagValue(mid_.load(), tag, instance, this));
}

HRESULT DatabaseMediaItem::RemoveAt(int32_t i) {
  if (Refused()) return E_FAIL;
  LoadAll();
  TagId tag = 0;
  int32_t instance = 0;
  // The position is turned into tag and instance before the cache is dropped, since afterwards it
  // would point at nothing. An index outside the item deletes nothing and still returns S_OK.
  const bool inside = Succeeded(cache_->GetTagAt(i, &tag)) && Succeeded(cache_->GetInstanceAt(i, &instance));
  DropCache();
  if (!inside) return S_OK;
  return Removed(library_->DeleteTagValue(mid_.load(), tag, instance, this));
}

HRESULT DatabaseMediaItem::OpenBlobWriteStream(TagId tag, int32_t instance, Stream** out, uint32_t size) {
  if (Refused()) return E_FAIL;
  Check();
  DropCache();
  const HRESULT result = library_->OpenBlobWriteStream(mid_.load(), tag, instance, out, size, this);
  if (Succeeded(result)) formatStale_ = true;
  return result;
}

// --- Formatting and order ---

HRESULT DatabaseMediaItem::Format(int32_t mode, uint32_t, const char16_t* format, Bstr* out, int32_t* flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (mode != 1) return E_FAIL;
  Check();
  // The flag is cleared before formatting, so a change that arrives during the work clears the
  // cached result again at the next call.
  if (formatStale_.exchange(false)) {
    formatCache_.format.clear();
    formatCache_.result.clear();
    formatCache_.missing = 0;
  }
  constexpr uint32_t kBuffer = 520;
  // The buffer starts as zeros and 519 of its 520 units are offered to FormatWithCache, so the
  // last one stays 0 and c_str() ends inside the buffer.
  std::u16string buffer(kBuffer, u'\0');
  int32_t missing = 0;
  if (Failed(FormatWithCache(formatCache_, format, buffer.data(), kBuffer - 1, &missing))) return E_FAIL;
  *out = tx::SysAllocString(buffer.c_str());
  if (!*out) return E_FAIL;
  if (flags) *flags = missing;
  return S_OK;
}

// The cache holds this item's value after the read; the other item answers through its own reads.
HRESULT DatabaseMediaItem::CompareTag(MediaItem* other, TagId tag, int32_t* order) {
  if (!order) return E_POINTER;
  *order = 0;
  if (!cache_) return E_FAIL;
  Bstr text = nullptr;
  GetString(tag, &text);
  tx::SysFreeString(text);
  return cache_->CompareTag(other, tag, order);
}

HRESULT DatabaseMediaItem::PrepareSortKeys(const TagId* tags, int32_t count) {
  if (!tags && count != 0) return E_POINTER;
  // Reads ahead only while lastKeyTag_ is 0x10000; otherwise it returns S_OK without a query.
  // SetStringTag changes that field in key tag mode.
  if (lastKeyTag_ != 0x10000) return S_OK;
  for (int32_t i = 0; i < count; ++i) {
    // Only text tags are fetched. The strings are freed at once, as the purpose is to leave the
    // values in the cache for CompareTag.
    if (TagKindOf(tags[i]) != 1) continue;
    Bstr text = nullptr;
    GetString(tags[i], &text);
    tx::SysFreeString(text);
  }
  return S_OK;
}

// --- The library's side ---

HRESULT LibraryDatabase::OpenDatabaseItem(const char16_t* source, MediaItem** out, bool keyTagMode) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!source || !*source) return E_POINTER;
  Lock();
  if (!Database()) {
    Unlock();
    return E_POINTER;
  }
  HRESULT result = E_FAIL;
  if (plat::text::CompareNoCase(source, kGroupIndexSource) == 0) {
    // Begun before the item exists and then owned by it through holdsTransaction_, until it closes
    // or the library takes the transaction away. When the item cannot be made, the commit below
    // keeps begin and commit paired.
    database_->BeginTransaction();
    *out = CreateDatabaseItem(0, source, true);
    if (*out)
      static_cast<DatabaseMediaItem*>(*out)->holdsTransaction_ = true;
    else
      database_->CommitTransaction();
  } else {
    SqliteStatement statement = database_->Prepare(u"select mid from media where source=?;");
    statement.BindText(1, source);
    SqliteRowReader row = statement.Step();
    const int32_t mid = row.AtEnd() ? 0 : row.GetInt(0, 0);
    row.Close();
    // Mid 0 means that no row has this source, which leaves E_FAIL. CreateDatabaseItem takes the
    // library lock again, so that lock has to allow nesting on one thread.
    if (mid) *out = CreateDatabaseItem(mid, source, keyTagMode);
  }
  if (*out) result = S_OK;
  Unlock();
  return result;
}

MediaItem* LibraryDatabase::CreateDatabaseItem(int32_t mid, std::u16string_view source, bool keyTagMode) {
  if (source.empty()) return nullptr;
  Lock();
  const bool open = Database() != nullptr;
  Unlock();
  if (!open) return nullptr;
  // Mid 0 is reserved for the group index source; for another source it would mean a row that does
  // not exist.
  if (mid == 0 && plat::text::CompareNoCase(std::u16string(source).c_str(), kGroupIndexSource) != 0) return nullptr;
  DatabaseMediaItem* item = DatabaseMediaItem::Create(this, mid, source, keyTagMode);
  if (!item) return nullptr;
  // Registered under its mid, from where InvalidateOtherItems and MoveOpenItem find it. The entry
  // is a bare pointer, and the item removes it when it closes.
  plat::sync::CriticalSectionLock guard(stateLock_);
  openItems_.emplace(mid, item);
  return item;
}

DatabaseMediaItem* LibraryDatabase::CreateResultItem(int32_t mid, std::u16string_view source, TagId tag,
                                                     const char16_t* text) {
  // Makes an item for a query result. It is not entered in openItems_, so InvalidateOtherItems
  // does not reach it and it keeps what it has cached.
  if (mid == 0 || source.empty()) return nullptr;
  Lock();
  const bool open = Database() != nullptr;
  Unlock();
  if (!open) return nullptr;
  DatabaseMediaItem* item = DatabaseMediaItem::Create(this, mid, source, true);
  // Puts the known text into the cache, so reading this tag needs no query. A null text is stored
  // as an empty string.
  if (item && tag) item->SetStringTag(tag, text ? text : u"");
  return item;
}

void LibraryDatabase::InvalidateOtherItems(int32_t mid, MediaItem* except) {
  // Invalidate only sets flags, so calling it under stateLock_ cannot lead back into the registry.
  // With a null `except`, the items open under this mid are all marked.
  plat::sync::CriticalSectionLock guard(stateLock_);
  auto range = openItems_.equal_range(mid);
  for (auto it = range.first; it != range.second; ++it)
    if (static_cast<MediaItem*>(it->second) != except) it->second->Invalidate();
}

// Registered items are found under their mid; the registry holds no reference.
void LibraryDatabase::MoveOpenItem(DatabaseMediaItem* item, int32_t from, int32_t to) {
  plat::sync::CriticalSectionLock guard(stateLock_);
  bool registered = false;
  auto range = openItems_.equal_range(from);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == item) {
      // The erase makes `it` invalid, so the loop must end here.
      openItems_.erase(it);
      registered = true;
      break;
    }
  }
  // Changed under the same lock as the registry, so an item's mid and its key do not drift apart
  // for others who hold stateLock_. Target 0 means closing: the entry goes and none is added. An
  // item that was not registered stays so.
  item->mid_.store(to);
  if (registered && to != 0) openItems_.emplace(to, item);
}

// The group index item gives its transaction back under the lock, so that a flush or the group worker
// on another thread never takes the same transaction as well.
void LibraryDatabase::ItemClosing(DatabaseMediaItem* item) {
  // Taken before MoveOpenItem sets the mid to 0, after which every item would look like the group
  // index. The library lock is taken first, then stateLock_ inside MoveOpenItem, the same order as
  // in FlushGroups; the opposite order could deadlock.
  const bool groupIndex = item->Mid() == 0;
  if (groupIndex) Lock();
  MoveOpenItem(item, item->Mid(), 0);
  if (groupIndex) {
    // The exchange makes sure that one side commits: after FlushGroups or LendGroupTransactions
    // has taken the transaction the flag is false, and nothing is committed here.
    if (std::exchange(item->holdsTransaction_, false) && Database()) database_->CommitTransaction();
    Unlock();
  }
}

// Detaches the open group index items and collects the transactions they hold. Two such items each
// began one, so `held` is 2 and two commits follow. With `commit` false the items lose their
// transactions, but none is committed here.
void LibraryDatabase::FlushGroups(bool commit) {
  Lock();
  int held = 0;
  {
    plat::sync::CriticalSectionLock guard(stateLock_);
    auto range = openItems_.equal_range(0);
    for (auto it = range.first; it != range.second; ++it) {
      DatabaseMediaItem* item = it->second;
      if (!item->IsGroupIndex()) continue;
      // The item itself lives on with its holder. Being detached, it no longer counts as the group
      // index, so ReturnGroupTransactions gives it nothing.
      item->detached_.store(true);
      if (std::exchange(item->holdsTransaction_, false)) ++held;
    }
  }
  if (commit && Database())
    for (; held > 0; --held) database_->CommitTransaction();
  Unlock();
}

// Commits the transactions of the open group index items for the time being and remembers the
// items in `held` for ReturnGroupTransactions. It does not take the library lock itself; the
// caller must hold it, because ItemClosing and FlushGroups change holdsTransaction_ under that
// lock.
void LibraryDatabase::LendGroupTransactions(std::vector<DatabaseMediaItem*>& held) {
  int taken = 0;
  {
    plat::sync::CriticalSectionLock guard(stateLock_);
    auto range = openItems_.equal_range(0);
    for (auto it = range.first; it != range.second; ++it) {
      DatabaseMediaItem* item = it->second;
      // TryAddRef comes last, so no reference is left on an item that is passed over. It refuses
      // an item whose count is already 0; that one gives its transaction back in ItemClosing.
      if (!item->IsGroupIndex() || !item->holdsTransaction_ || !item->TryAddRef()) continue;
      item->holdsTransaction_ = false;
      held.push_back(item);
      ++taken;
    }
  }
  if (Database())
    for (; taken > 0; --taken) database_->CommitTransaction();
}

// Under the library lock, which every flush takes first: an item detached meanwhile gets nothing back.
void LibraryDatabase::ReturnGroupTransactions(std::vector<DatabaseMediaItem*>& held) {
  for (DatabaseMediaItem* item : held) {
    if (!item->IsGroupIndex() || !Database()) continue;
    database_->BeginTransaction();
    item->holdsTransaction_ = true;
  }
  // The last reference may be this one: the item then commits what it was just given.
  for (DatabaseMediaItem* item : held) item->Release();
  held.clear();
}

HRESULT LibraryDatabase::LoadItem(const char16_t* source, MemoryMediaItem* item) {
  if (!source || !item) return E_FAIL;
  Lock();
  if (!Database()) {
    Unlock();
    return E_FAIL;
  }
  // Emptied before the lookup, so an unknown source leaves an empty item together with E_FAIL, not
  // the values of an earlier load.
  item->Clear();
  SqliteStatement statement = database_->Prepare(u"select mid from media where source=?;");
  statement.BindText(1, source);
  SqliteRowReader row = statement.Step();
  const int32_t mid = row.AtEnd() ? 0 : row.GetInt(0, 0);
  row.Close();
  const HRESULT result = mid ? ReadAllTags(mid, item) : E_FAIL;
  Unlock();
  return result;
}

HRESULT LibraryDatabase::ReadAllTags(int32_t mid, MemoryMediaItem* item) {
  if (!item) return E_FAIL;
  Lock();
  if (!Database()) {
    Unlock();
    return E_FAIL;
  }
  HRESULT result = E_FAIL;
  {
    SqliteStatement statement = database_->Prepare(u"select source, valid from media where mid=?;");
    statement.BindInt(1, mid);
    SqliteRowReader row = statement.Step();
    if (!row.AtEnd()) {
      // The item takes the source as the database spells it. Without a media row the item is left
      // untouched and the result stays E_FAIL.
      item->Reset(row.GetText(0, u""));
      result = S_OK;
    }
  }
  static constexpr struct {
    const char16_t* sql;
    uint32_t kind;
  } kTables[] = {
      {u"select tag, instance, value from int_tags where mid=?;", 2},
      {u"select tag, instance, value from real_tags where mid=?;", 3},
      {u"select tag, instance, value from guid_tags where mid=?;", 6},
      {u"select tag, instance, svalue from date_tags where mid=?;", 4},
      {u"select tag, instance, value from str_tags inner join str_data ON str_tags.strid=str_data.strid where mid=?;",
       1},
      {u"select tag, instance, blob_tags.blobid, bsize from blob_tags inner join blob_data ON "
       u"blob_tags.blobid=blob_data.blobid where mid=?;",
       5},
  };
  // When the media row is missing the span is empty, and no tag table is queried.
  for (const auto& table : result == S_OK ? std::span(kTables) : std::span(kTables).first(0)) {
    SqliteStatement statement = database_->Prepare(table.sql);
    statement.BindInt(1, mid);
    SqliteRowReader row = statement.Step();
    for (bool more = !row.AtEnd(); more; more = row.Next()) {
      const TagId tag = static_cast<TagId>(row.GetInt(0, 0));
      // A tag's kind must match the table it came from: a row of int_tags whose tag is not of kind
      // 2 is skipped. Rows that cannot be made into a value are passed over as well, without
      // failing the load.
      if (TagKindOf(tag) != table.kind) continue;
      TagValue value;
      if (!MakeStoredValue(row, tag, &value)) continue;
      if (value.tag != tag) continue;
      // Set from the row itself, so several instances of one tag stay apart in the item.
      value.instance = row.GetInt(1, 0);
      item->PutValue(value);
    }
  }
  Unlock();
  return result;
}

}  // namespace orv
