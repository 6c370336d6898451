/*
 * Implements an in-memory, reference-counted list of media items and a sorted list of distinct
 * text values. The collection owns one reference for each slot in items_: adding takes it,
 * removing gives it back, and reordering only moves pointers. Merging is built on Append and
 * RemoveAt, and compares items by their source text without regard to case. Shuffles in the whole
 * process share one locked random engine, and saving goes through a writer function that must be
 * registered first. The value list is walked with position handles that it owns and that serve for
 * one step each.
 */
#include "metadata/media_collection.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>

#include "platform/text/utf.h"

namespace orv {

namespace tx = plat::text;

namespace {

template <class T>
int Three(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The lock is needed because each draw changes the engine's state, and collections on different
// threads draw from the same one.
struct Shuffler {
  std::mutex mutex;
  std::mt19937 engine{std::random_device{}()};
};

Shuffler& TheShuffler() {
  static Shuffler shuffler;
  return shuffler;
}

// 0..bound inclusive, without the bias of a plain modulo.
std::uint32_t Draw(std::mt19937& engine, std::uint32_t bound) {
  // Computed in 64 bits because a bound of 0xFFFFFFFF gives a range of 2^32, which would wrap to 0
  // in 32 bits.
  const std::uint64_t range = static_cast<std::uint64_t>(bound) + 1;
  // The largest multiple of range within 2^32; draws at or above it are repeated. For bound 2 the
  // range is 3 and limit is 4294967295, so just one raw value is rejected and 0, 1 and 2 are
  // equally likely.
  const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % range);
  std::uint64_t r;
  do {
    r = engine();
  } while (r >= limit);
  return static_cast<std::uint32_t>(r % range);
}

// Copies the source text and frees the string it came in. On failure *out keeps what it held,
// which for a fresh string is empty.
bool ReadSource(MediaItem* item, std::u16string* out) {
  Bstr s = nullptr;
  if (Failed(item->GetSource(&s))) return false;
  out->assign(tx::BstrView(s));
  tx::SysFreeString(s);
  return true;
}

// Order of two items by one key; absent values first.
int CompareByKey(MediaItemEx* a, MediaItemEx* b, TagId key) {
  auto presence = [](bool hasA, bool hasB) { return hasA == hasB ? 0 : (hasA ? 1 : -1); };
  switch (TagKindExt(key)) {
    case kKindString: {
      // Stays 0, which means equal, if CompareTag writes nothing.
      std::int32_t order = 0;
      a->CompareTag(b, key, &order);
      return Three(order, 0);
    }
    case kKindInt: {
      std::int32_t x = 0, y = 0;
      const bool hasA = Succeeded(a->GetInt(key, &x)), hasB = Succeeded(b->GetInt(key, &y));
      return hasA && hasB ? Three(x, y) : presence(hasA, hasB);
    }
    case kKindReal: {
      float x = 0, y = 0;
      const bool hasA = Succeeded(a->GetReal(key, &x)), hasB = Succeeded(b->GetReal(key, &y));
      if (!hasA || !hasB) return presence(hasA, hasB);
      // A NaN sorts before every number, so the order stays a strict weak one.
      const bool nanA = x != x, nanB = y != y;
      if (nanA || nanB) return presence(!nanA, !nanB);
      return Three(x, y);
    }
    case kKindDate: {
      SystemTime x{}, y{};
      const bool hasA = Succeeded(a->GetSystemTime(key, &x)), hasB = Succeeded(b->GetSystemTime(key, &y));
      if (!hasA || !hasB) return presence(hasA, hasB);
      // Fields are compared from the most significant down, so 2020-04-30 comes before 2020-05-01
      // at the month. Dates that agree down to the second count as equal.
      const std::uint16_t fx[] = {x.year, x.month, x.day, x.hour, x.minute, x.second};
      const std::uint16_t fy[] = {y.year, y.month, y.day, y.hour, y.minute, y.second};
      for (int i = 0; i < 6; ++i) {
        if (fx[i] != fy[i]) return Three(fx[i], fy[i]);
      }
      return 0;
    }
    case kKindGuid: {
      Guid x{}, y{};
      const bool hasA = Succeeded(a->GetGuid(key, &x)), hasB = Succeeded(b->GetGuid(key, &y));
      if (!hasA || !hasB) return presence(hasA, hasB);
      // Byte order is enough here: it is consistent and puts equal values side by side.
      return Three(std::memcmp(&x, &y, sizeof x), 0);
    }
    // The extended form of an integer key, read as a 4-byte blob at instance 0.
    case 0x8000 | kKindInt: {
      std::int32_t x = 0, y = 0;
      std::uint32_t sx = 4, sy = 4;
      const bool hasA = Succeeded(a->GetExtendedBlob(key, 0, &x, &sx)),
                 hasB = Succeeded(b->GetExtendedBlob(key, 0, &y, &sy));
      return hasA && hasB ? Three(x, y) : presence(hasA, hasB);
    }
    default: return 0;
  }
}

// Accepts plain keys of any kind but blob, and extended keys of integer kind only. Sort tests all
// its keys with this before it moves anything, so a bad key leaves the list as it was.
bool ValidSortKey(TagId key) {
  if (IsExtendedTag(key)) return TagKindExt(key) == (0x8000 | kKindInt);
  return TagKindOf(key) != kKindBlob;
}

}  // namespace

// After the same seed, lists of the same length are permuted in the same way, since both the
// engine's sequence and the reduction in Draw are fixed.
void SeedShuffle(std::uint32_t seed) {
  Shuffler& s = TheShuffler();
  std::lock_guard lock(s.mutex);
  s.engine.seed(seed);
}

// ---- Collection ------------------------------------------------------------------------------------

MemoryMediaCollection* MemoryMediaCollection::Create() { return new (std::nothrow) MemoryMediaCollection(); }
// Returns null when memory runs out, as Create allocates with nothrow new.
MemoryMediaCollection* CreateMediaCollection() { return MemoryMediaCollection::Create(); }

MemoryMediaCollection::~MemoryMediaCollection() {
  for (MediaItemEx* item : items_) item->Release();
}

// The accepted ids all yield the same pointer, so callers can compare identities. The caller owns
// the reference added here.
HRESULT MemoryMediaCollection::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == kIID_IUnknown || iid == kIID_MediaCollection || iid == kIID_MediaCollectionEx) {
    AddRef();
    *out = static_cast<MediaCollection*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t MemoryMediaCollection::AddRef() { return refs_.Add(); }

std::uint32_t MemoryMediaCollection::Release() {
  // Kept in a local because refs_ is gone once the object has deleted itself.
  const std::uint32_t left = refs_.Drop();
  if (left == 0) delete this;
  return left;
}

HRESULT MemoryMediaCollection::GetCount(std::int32_t* out) {
  if (!out) return E_FAIL;
  *out = static_cast<std::int32_t>(items_.size());
  return S_OK;
}

// The caller receives its own reference and must release it. A bad index gives E_FAIL and a null
// *out.
HRESULT MemoryMediaCollection::GetItem(std::int32_t index, MediaItem** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return E_FAIL;
  MediaItemEx* item = items_[static_cast<std::size_t>(index)];
  item->AddRef();
  *out = item;
  return S_OK;
}

// With n above 0 the items are ordered by the given keys; otherwise by source text. In the second
// case ascending may be null, but if it is not, its first element is read even though n is 0, and
// a 0 there reverses the order.
HRESULT MemoryMediaCollection::Sort(const TagId* keys, const std::int32_t* ascending, std::int32_t n) {
  if (n > 0 && (!keys || !ascending)) return E_POINTER;
  for (std::int32_t k = 0; k < n; ++k) {
    if (!ValidSortKey(keys[k])) return E_FAIL;
  }
  if (n > 0) {
    for (MediaItemEx* item : items_) item->PrepareSortKeys(keys, n);
    // Stable, so that items equal on every key keep their order.
    std::stable_sort(items_.begin(), items_.end(), [&](MediaItemEx* a, MediaItemEx* b) {
      // The first key on which the items differ decides, and later keys only break ties. A full
      // tie must return false, since the sort requires a strict order.
      for (std::int32_t k = 0; k < n; ++k) {
        const int c = CompareByKey(a, b, keys[k]);
        if (c != 0) return ascending[k] ? c < 0 : c > 0;
      }
      return false;
    });
  } else {
    const bool up = !(ascending && ascending[0] == 0);
    // Holds each source next to its item, so it is read once per item and not at each comparison.
    struct Keyed {
      MediaItemEx* item;
      bool has;
      std::u16string source;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items_.size());
    for (MediaItemEx* item : items_) {
      Keyed k{item, false, {}};
      k.has = ReadSource(item, &k.source);
      keyed.push_back(std::move(k));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [up](const Keyed& a, const Keyed& b) {
      // An unreadable source sorts as the smallest.
      const int c = a.has && b.has ? tx::CompareNoCase(a.source, b.source) : Three(a.has, b.has);
      return up ? c < 0 : c > 0;
    });
    // The same pointers return in a new order, so no reference count changes.
    for (std::size_t i = 0; i < keyed.size(); ++i) items_[i] = keyed[i].item;
  }
  ForgetPath();
  return S_OK;
}

HRESULT MemoryMediaCollection::InsertAt(std::int32_t index, MediaItem* item) {
  if (!item) return E_POINTER;
  // The end position is valid too: with 3 items, index 3 appends and index 4 fails.
  if (index == static_cast<std::int32_t>(items_.size())) return Append(item);
  if (index < 0 || static_cast<std::size_t>(index) > items_.size()) return E_FAIL;
  MediaItemEx* ex = nullptr;
  // This both checks that the item has the extended interface and takes the reference the list
  // will own, so a failed insertion has to release it.
  if (Failed(item->QueryInterface(kIID_MediaItemEx, reinterpret_cast<void**>(&ex))) || !ex) return E_FAIL;
  try {
    items_.insert(items_.begin() + index, ex);
  } catch (const std::bad_alloc&) {
    ex->Release();
    return E_OUTOFMEMORY;
  }
  ForgetPath();
  return S_OK;
}

HRESULT MemoryMediaCollection::Append(MediaItem* item) {
  if (!item) return E_POINTER;
  MediaItemEx* ex = nullptr;
  if (Failed(item->QueryInterface(kIID_MediaItemEx, reinterpret_cast<void**>(&ex))) || !ex) return E_FAIL;
  try {
    items_.push_back(ex);
  } catch (const std::bad_alloc&) {
    ex->Release();
    return E_OUTOFMEMORY;
  }
  ForgetPath();
  return S_OK;
}

HRESULT MemoryMediaCollection::AppendItem(MediaItemEx* item) {
  if (!item) return E_POINTER;
  // The extended interface is already at hand, so a plain AddRef supplies the list's reference.
  item->AddRef();
  try {
    items_.push_back(item);
  } catch (const std::bad_alloc&) {
    item->Release();
    return E_OUTOFMEMORY;
  }
  ForgetPath();
  return S_OK;
}

HRESULT MemoryMediaCollection::RemoveAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return E_FAIL;
  MediaItemEx* item = items_[static_cast<std::size_t>(index)];
  // The slot goes before the reference does, because Release may destroy the item and the list
  // must not still point to it.
  items_.erase(items_.begin() + index);
  item->Release();
  ForgetPath();
  return S_OK;
}

HRESULT MemoryMediaCollection::Clear() {
  std::vector<MediaItemEx*> old;
  // The list is already empty while the items are released, so nothing reached from Release can
  // find a dying item in it.
  old.swap(items_);
  for (MediaItemEx* item : old) item->Release();
  ForgetPath();
  return S_OK;
}

// Exchanges two items and shifts none of the others: Move(0, 2) on A, B, C, D gives C, B, A, D.
HRESULT MemoryMediaCollection::Move(std::int32_t a, std::int32_t b) {
  const auto count = static_cast<std::int32_t>(items_.size());
  if (a < 0 || a >= count || b < 0 || b >= count) return E_FAIL;
  std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
  ForgetPath();
  return S_OK;
}

HRESULT MemoryMediaCollection::AppendCollection(MediaCollection* other, std::int32_t flag) {
  if (!other) return E_POINTER;
  ComPtr<MediaCollectionEx> ex;
  if (Failed(other->QueryInterface(kIID_MediaCollectionEx, reinterpret_cast<void**>(ex.put())))) return E_FAIL;
  // A nonzero flag appends everything; 0 skips items whose source is already in the list.
  return MergeFrom(ex.get(), flag ? 1 : 0);
}

// Positions may come in any order, but the kept items stay in list order, and a repeated position
// repeats its item: {2, 0, 2} on A, B, C, D leaves A, C, C. An n of 0 or less empties the list.
// Positions are checked before anything changes.
HRESULT MemoryMediaCollection::KeepOnly(const std::int32_t* positions, std::int32_t n) {
  std::vector<MediaItemEx*> kept;
  if (n > 0) {
    if (!positions) return E_POINTER;
    const auto count = static_cast<std::int32_t>(items_.size());
    std::vector<std::int32_t> sorted(positions, positions + n);
    for (std::int32_t p : sorted) {
      if (p < 0 || p >= count) return E_FAIL;
    }
    std::sort(sorted.begin(), sorted.end());
    kept.reserve(sorted.size());
    for (std::int32_t p : sorted) {
      MediaItemEx* item = items_[static_cast<std::size_t>(p)];
      // The new references are taken before the old ones are dropped, so an item that stays cannot
      // reach zero in between.
      item->AddRef();
      kept.push_back(item);
    }
  }
  kept.swap(items_);
  for (MediaItemEx* item : kept) item->Release();  // the old references
  ForgetPath();
  return S_OK;
}

HRESULT MemoryMediaCollection::GetName(Bstr* out) {
  if (!out) return E_POINTER;
  *out = tx::SysAllocString(name_);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT MemoryMediaCollection::SetName(const char16_t* name) {
  if (!name) return E_POINTER;
  name_ = name;
  return S_OK;
}

HRESULT MemoryMediaCollection::GetPath(Bstr* out) {
  if (!out) return E_POINTER;
  *out = tx::SysAllocString(path_);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Mode 0 appends items whose source is not yet in the list and mode 1 appends them all. For each
// item of the other collection in turn, mode 2 removes entries whose source differs from it and
// mode 3 those whose source matches. A failure in the second loop returns E_FAIL but keeps the
// changes made so far.
HRESULT MemoryMediaCollection::MergeFrom(MediaCollection* other, std::int32_t mode) {
  if (!other) return E_POINTER;
  if (mode < 0 || mode > 3) return E_FAIL;
  std::int32_t count = 0;
  if (Failed(other->GetCount(&count))) return E_FAIL;
  // Taken first, so that merging a collection into itself sees a fixed list.
  std::vector<ComPtr<MediaItem>> theirs;
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<MediaItem> x;
    if (Failed(other->GetItem(i, x.put())) || !x) return E_FAIL;
    theirs.push_back(std::move(x));
  }
  HRESULT result = S_OK;
  for (const ComPtr<MediaItem>& x : theirs) {
    std::u16string source;
    if (!ReadSource(x.get(), &source)) {
      result = E_FAIL;
      break;
    }
    auto same = [&](MediaItemEx* mine) {
      std::u16string s;
      // The result is ignored, so an entry whose source cannot be read is compared as if it were
      // empty.
      ReadSource(mine, &s);
      return tx::EqualsNoCase(s, source);
    };
    // In mode 0 the search covers items appended by this same call, so two incoming items with one
    // source add a single entry.
    if (mode == 1 || (mode == 0 && std::none_of(items_.begin(), items_.end(), same))) {
      if (Failed(Append(x.get()))) {
        result = E_FAIL;
        break;
      }
    } else if (mode == 2 || mode == 3) {
      // Runs from the end because RemoveAt shifts later items down; the indexes still to be
      // visited stay correct.
      for (auto i = static_cast<std::int32_t>(items_.size()) - 1; i >= 0; --i) {
        if (same(items_[static_cast<std::size_t>(i)]) == (mode == 3)) RemoveAt(i);
      }
    }
  }
  ForgetPath();
  return result;
}

HRESULT MemoryMediaCollection::IsNestedAt(std::int32_t index, std::int32_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return E_FAIL;
  Guid g{}, playlist{};
  MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypePlaylist, &playlist);
  // An item without a media type is not an error: the answer is 0 with S_OK.
  if (Succeeded(items_[static_cast<std::size_t>(index)]->GetGuid(TAG_MEDIATYPE, &g)) && g == playlist) *out = 1;
  return S_OK;
}

namespace {
std::atomic<CollectionWriter> g_collectionWriter{nullptr};
}  // namespace

void SetCollectionWriter(CollectionWriter write) { g_collectionWriter.store(write); }

HRESULT MemoryMediaCollection::SaveToFile(const char16_t* path) {
  if (!path) return E_POINTER;
  std::error_code ec;
  const std::filesystem::path target(tx::PathToNative(path));
  // Never overwrites anything.
  if (std::filesystem::exists(target, ec) || ec) return E_FAIL;
  // Loaded once, so the pointer tested is the pointer called even if SetCollectionWriter runs
  // meanwhile. It is null until a writer is set, and saving then fails.
  const CollectionWriter write = g_collectionWriter.load();
  if (!write || !write(this, path)) return E_FAIL;
  // The writer's word is not enough; the file must exist afterwards.
  return std::filesystem::exists(target, ec) && !ec ? S_OK : E_FAIL;
}

HRESULT MemoryMediaCollection::Shuffle() {
  Shuffler& s = TheShuffler();
  std::lock_guard lock(s.mutex);
  // Item i is swapped with one drawn from 0 to i, itself included, which makes all orders equally
  // likely: three items give 2 * 3 = 6 outcomes for 6 orders. The lock guards the engine, not
  // items_.
  for (std::size_t i = 1; i < items_.size(); ++i) {
    const std::size_t j = Draw(s.engine, static_cast<std::uint32_t>(i));
    std::swap(items_[i], items_[j]);
  }
  return S_OK;
}

// Returns the first match in list order, with a reference for the caller. Items whose source
// cannot be read are passed over.
HRESULT MemoryMediaCollection::FindBySource(const char16_t* source, MediaItem** out) {
  if (!source || !out) return E_POINTER;
  *out = nullptr;
  for (MediaItemEx* item : items_) {
    std::u16string s;
    if (!ReadSource(item, &s) || !tx::EqualsNoCase(s, source)) continue;
    item->AddRef();
    *out = item;
    return S_OK;
  }
  return E_FAIL;
}

// ---- Value list ------------------------------------------------------------------------------------

class ValuePosition {
 public:
  explicit ValuePosition(std::set<std::u16string, tx::LessNoCase>::const_iterator at) : at_(at) {}
  // The value the next call to GetNext will return, or the end. Adding values does not invalidate
  // it, as std::set keeps its iterators valid on insertion.
  std::set<std::u16string, tx::LessNoCase>::const_iterator at_;
};

MemoryValueList* MemoryValueList::Create() { return new (std::nothrow) MemoryValueList(); }
MemoryValueList* CreateValueList() { return MemoryValueList::Create(); }
// Also frees positions handed out but never used up, since positions_ owns them.
MemoryValueList::~MemoryValueList() = default;

HRESULT MemoryValueList::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == kIID_IUnknown || iid == kIID_ValueList) {
    AddRef();
    *out = static_cast<ValueList*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t MemoryValueList::AddRef() { return refs_.Add(); }

std::uint32_t MemoryValueList::Release() {
  const std::uint32_t left = refs_.Drop();
  if (left == 0) delete this;
  return left;
}

HRESULT MemoryValueList::GetCount(std::int32_t* out) {
  if (!out) return E_FAIL;
  *out = static_cast<std::int32_t>(values_.size());
  return S_OK;
}

// The caller gets a bare pointer that it must not delete; it is good until GetNext consumes it or
// the list is destroyed.
ValuePosition* MemoryValueList::NewPosition(Values::const_iterator at) {
  auto position = std::make_unique<ValuePosition>(at);
  ValuePosition* raw = position.get();
  positions_.emplace(raw, std::move(position));
  return raw;
}

// Gives the first value and a position for the second. With values a and b, GetFirst gives a,
// GetNext gives b, and one more GetNext fails and leaves the position null. Even a single value
// yields a position, already at the end.
HRESULT MemoryValueList::GetFirst(ValuePosition** position, Bstr* out) {
  if (!position || !out) return E_FAIL;
  *position = nullptr;
  *out = nullptr;
  if (values_.empty()) return E_FAIL;
  *out = tx::SysAllocString(*values_.begin());
  if (!*out) return E_OUTOFMEMORY;
  *position = NewPosition(std::next(values_.begin()));
  return S_OK;
}

HRESULT MemoryValueList::GetNext(ValuePosition** position, Bstr* out) {
  if (!position || !out || !*position) return E_FAIL;
  ValuePosition* old = *position;
  *position = nullptr;
  *out = nullptr;
  // The pointer is looked up before it is dereferenced, so one that was already used or belongs to
  // another list is normally refused unread.
  auto owned = positions_.find(old);
  if (owned == positions_.end()) return E_FAIL;  // not one of this list's positions
  // Copied out first, because the erase deletes the object that old points to. The position is
  // spent even if the call then fails.
  const auto at = old->at_;
  positions_.erase(owned);
  if (at == values_.end()) return E_FAIL;
  *out = tx::SysAllocString(*at);
  if (!*out) return E_OUTOFMEMORY;
  *position = NewPosition(std::next(at));
  return S_OK;
}

HRESULT MemoryValueList::Contains(const char16_t* text, std::int32_t ordered, std::int32_t* out) {
  if (!text || !out) return E_POINTER;
  *out = 0;
  const std::u16string_view wanted(text);
  // A nonzero ordered searches by the set's own ordering, in logarithmic time; 0 tests the values
  // one by one with EqualsNoCase.
  if (ordered) {
    *out = values_.find(wanted) != values_.end() ? 1 : 0;
  } else {
    *out = std::any_of(values_.begin(), values_.end(),
                       [&](const std::u16string& v) { return tx::EqualsNoCase(v, wanted); })
               ? 1
               : 0;
  }
  return S_OK;
}

void MemoryValueList::Add(std::u16string_view text) {
  // The first spelling added is kept, and a later one that the set's ordering treats as equal is
  // dropped without a string being built.
  if (values_.find(text) == values_.end()) values_.emplace(text);
}

}  // namespace orv
