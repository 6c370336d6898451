/*
 * Keeps a media item in memory as a source text and a vector of tagged values, sorted so that a
 * binary search finds an entry by tag and instance. Setters convert their input to a TagValue and
 * hand it to Store; getters look the value up and convert it back. Changes to an existing item set
 * modified_, and Format uses that mark to drop its cached result, so new code that alters source_
 * or entries_ must set it too. Copying takes the vector directly when the other item is of this
 * type, and otherwise goes value by value through the interface.
 */
#include "metadata/media_item.h"
#include "metadata/value_match.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "metadata/md5.h"
#include "platform/text/case.h"
#include "platform/text/format.h"

namespace orv {

namespace tx = plat::text;

namespace {

// The order entries_ must keep: instance first, then tag. Tag 9 at instance 0 therefore comes
// before tag 5 at instance 1, and the plain tags, stored at instance 0, sit together. Lower and
// Find both search by it, so changing it in one place only would make lookups miss.
bool KeyLess(const TagValue& v, TagId tag, std::int32_t instance) {
  if (v.instance != instance) return v.instance < instance;
  return v.tag < tag;
}

// Gate for the typed setters: extended tags have to go through SetValue, which takes an instance,
// and a tag whose number is 0 is refused by both routes.
bool IsPlainSettable(TagId tag) { return !IsExtendedTag(tag) && TagNumber(tag) != 0; }

HRESULT CopyOut(const std::u16string& s, Bstr* out) {
  *out = tx::SysAllocString(s);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// What OpenBlobWriteStream hands out: a memory stream whose whole content becomes the value of
// (tag, instance) when the last reference goes.
class BlobWriteStream final : public Stream {
 public:
  // Takes over the caller's reference on inner but adds its own on the item, so the item outlives
  // the caller's interest in it until Finish has stored the value.
  BlobWriteStream(MediaItem* item, MemoryStream* inner, TagId tag, std::int32_t instance, std::uint32_t reserved)
      : item_(item),
        inner_(inner),
        tag_(tag),
        instance_(instance),
        reserved_(reserved) {
    item_->AddRef();
  }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == kIID_IUnknown || iid == kIID_Stream || iid == kIID_SequentialStream) {
      AddRef();
      *out = static_cast<Stream*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return refs_.Add(); }
  std::uint32_t Release() override {
    // The count is kept in a local because the object is gone by the time it is returned. Finish
    // runs before the delete since it still needs the members.
    const std::uint32_t left = refs_.Drop();
    if (left == 0) {
      Finish();
      delete this;
    }
    return left;
  }
  HRESULT Read(void* b, std::uint32_t n, std::uint32_t* r) override { return inner_->Read(b, n, r); }
  HRESULT Write(const void* d, std::uint32_t n, std::uint32_t* w) override { return inner_->Write(d, n, w); }
  HRESULT Seek(std::int64_t m, std::uint32_t o, std::uint64_t* p) override { return inner_->Seek(m, o, p); }
  HRESULT SetSize(std::uint64_t s) override { return inner_->SetSize(s); }
  HRESULT CopyTo(Stream* t, std::uint64_t n, std::uint64_t* r, std::uint64_t* w) override {
    return inner_->CopyTo(t, n, r, w);
  }
  // Commit reaches only the memory stream; the item does not change until Finish.
  HRESULT Commit(std::uint32_t f) override { return inner_->Commit(f); }
  HRESULT Revert() override { return inner_->Revert(); }
  HRESULT LockRegion(std::uint64_t o, std::uint64_t n, std::uint32_t t) override { return inner_->LockRegion(o, n, t); }
  HRESULT UnlockRegion(std::uint64_t o, std::uint64_t n, std::uint32_t t) override {
    return inner_->UnlockRegion(o, n, t);
  }
  HRESULT Stat(StreamStat* s, std::uint32_t f) override { return inner_->Stat(s, f); }
  // The clone comes from the inner stream and is not wrapped, so releasing it does not run Finish.
  HRESULT Clone(Stream** out) override { return inner_->Clone(out); }

 private:
  ~BlobWriteStream() = default;

  void Finish() {
    // A reference into inner_, not a copy, so inner_ may be released only after the item has taken
    // the bytes.
    const auto& bytes = inner_->Bytes();
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // An extended tag goes through SetValue, which reads the bytes by the tag's kind and refuses
    // an empty blob, leaving an earlier value in place. A plain tag is stored with SetBlob at
    // instance 0, whatever instance_ holds. Release has no way to report a failure, so the result
    // is dropped.
    if (IsExtendedTag(tag_)) {
      item_->SetValue(tag_, instance_, bytes.data(), size);
    } else {
      item_->SetBlob(tag_, bytes.data(), size);
    }
    inner_->Release();
    item_->Release();
  }

  RefCount refs_;
  MediaItem* item_;
  MemoryStream* inner_;
  TagId tag_;
  std::int32_t instance_;
  std::uint32_t reserved_;
};

}  // namespace

// ---- Creation and identity -------------------------------------------------------------------------

MemoryMediaItem::MemoryMediaItem() { formatCache_.owner = this; }

// Returns null when memory runs out instead of throwing. The caller ends its use with Release, as
// Clone does when a copy fails.
MemoryMediaItem* MemoryMediaItem::Create() { return new (std::nothrow) MemoryMediaItem(); }
MemoryMediaItem* CreateMemoryMediaItem() { return MemoryMediaItem::Create(); }

HRESULT MemoryMediaItem::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == kIID_IUnknown || iid == kIID_MediaItem || iid == kIID_MediaItemEx || iid == kIID_MemoryMediaItem) {
    AddRef();
    // One object and one slot table for every interface it answers.
    *out = iid == kIID_MemoryMediaItem ? static_cast<void*>(this) : static_cast<void*>(static_cast<MediaItemEx*>(this));
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t MemoryMediaItem::AddRef() { return refs_.Add(); }

std::uint32_t MemoryMediaItem::Release() {
  const std::uint32_t left = refs_.Drop();
  if (left == 0) delete this;
  return left;
}

MediaItem* MemoryMediaItem::Clone() {
  MemoryMediaItem* copy = Create();
  if (!copy) return nullptr;
  // Copying the vector or the text can throw; the half-filled copy is released and the caller gets
  // null, so no exception leaves through the interface.
  try {
    copy->entries_ = entries_;
    copy->source_ = source_;
  } catch (const std::bad_alloc&) {
    copy->Release();
    return nullptr;
  }
  return copy;
}

HRESULT MemoryMediaItem::Equals(MediaItem* other, std::int32_t* out) { return MatchItemEntries(*this, other, out); }

HRESULT MemoryMediaItem::GetSource(Bstr* out) {
  if (!out) return E_POINTER;
  return CopyOut(source_, out);
}

HRESULT MemoryMediaItem::GetCount(std::int32_t* out) {
  if (!out) return E_POINTER;
  *out = static_cast<std::int32_t>(entries_.size());
  return S_OK;
}

HRESULT MemoryMediaItem::GetTagName(TagId tag, Bstr* out) { return orv::GetTagName(tag, out); }
HRESULT MemoryMediaItem::GetTagIdByName(const char16_t* name, TagId* out) { return FindTagIdByName(name, out); }
HRESULT MemoryMediaItem::GetTagIdByNumber(std::uint32_t number, TagId* out) { return FindTagIdByNumber(number, out); }

// ---- Entries ---------------------------------------------------------------------------------------

std::vector<TagValue>::iterator MemoryMediaItem::Lower(TagId tag, std::int32_t instance) {
  // Finds the first entry not less than (tag, instance), which is also the place to insert a new
  // one. The 0 is a dummy that lower_bound requires; the real key is captured by the lambda.
  return std::lower_bound(entries_.begin(), entries_.end(), 0,
                          [&](const TagValue& v, int) { return KeyLess(v, tag, instance); });
}

const TagValue* MemoryMediaItem::Find(TagId tag, std::int32_t instance) const {
  // Lower bound gives only the nearest entry, so both parts of the key are checked before it
  // counts as found. The pointer goes into entries_ and is stale once an entry is inserted or
  // removed.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), 0,
                             [&](const TagValue& v, int) { return KeyLess(v, tag, instance); });
  return it != entries_.end() && it->tag == tag && it->instance == instance ? &*it : nullptr;
}

TagValue* MemoryMediaItem::At(std::int32_t i) {
  // Turns a position into an entry, or null when it is negative or past the end; the
  // position-based getters rely on this for their range check.
  return i >= 0 && static_cast<std::size_t>(i) < entries_.size() ? &entries_[static_cast<std::size_t>(i)] : nullptr;
}

// The way single values enter entries_. An entry with the same tag and instance is replaced, any
// other is inserted at its sorted place, so a pair occurs once and the order holds. Positions of
// later entries shift by one on an insert.
void MemoryMediaItem::Store(TagValue&& value) {
  auto it = Lower(value.tag, value.instance);
  if (it != entries_.end() && it->tag == value.tag && it->instance == value.instance) {
    *it = std::move(value);
  } else {
    entries_.insert(it, std::move(value));
  }
  modified_ = true;
}

void MemoryMediaItem::PutValue(const TagValue& value) { Store(TagValue(value)); }

HRESULT MemoryMediaItem::GetTagAt(std::int32_t i, TagId* out) {
  if (!out) return E_POINTER;
  const TagValue* v = At(i);
  if (!v) return E_INVALIDARG;
  *out = v->tag;
  return S_OK;
}

HRESULT MemoryMediaItem::GetInstanceAt(std::int32_t i, std::int32_t* out) {
  if (!out) return E_POINTER;
  const TagValue* v = At(i);
  if (!v) return E_INVALIDARG;
  // Plain tags have no instance to report, so they fail here although At found them; CopyEntries
  // asks only for extended tags.
  if (!IsExtendedTag(v->tag)) return E_FAIL;
  *out = v->instance;
  return S_OK;
}

HRESULT MemoryMediaItem::FindValue(TagId tag, std::int32_t instance, std::int32_t* out) {
  if (!out) return E_POINTER;
  *out = -1;
  const TagValue* v = Find(tag, instance);
  if (!v) return E_FAIL;
  *out = static_cast<std::int32_t>(v - entries_.data());
  return S_OK;
}

HRESULT MemoryMediaItem::IndexOfTag(TagId tag, std::int32_t* out) { return FindValue(tag, 0, out); }

HRESULT MemoryMediaItem::FindTag(TagId tag, std::int32_t* out) {
  if (!out) return E_POINTER;
  *out = -1;
  // Matches on the tag number alone, so an entry whose id differs elsewhere still counts. That is
  // not the sort key, hence the linear scan; the first hit is the one with the lowest instance.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (TagNumber(entries_[i].tag) == TagNumber(tag)) {
      *out = static_cast<std::int32_t>(i);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT MemoryMediaItem::HasTag(TagId tag, std::int32_t* out) { return HasValue(tag, 0, out); }

HRESULT MemoryMediaItem::HasValue(TagId tag, std::int32_t instance, std::int32_t* out) {
  if (!out) return E_POINTER;
  *out = Find(tag, instance) ? 1 : 0;
  return S_OK;
}

// ---- Typed getters ---------------------------------------------------------------------------------

HRESULT MemoryMediaItem::GetGuid(TagId tag, Guid* out) {
  if (!out) return E_POINTER;
  // The getters that take only a tag look at instance 0. A missing value gives E_INVALIDARG,
  // unlike the E_FAIL of FindValue.
  const TagValue* v = Find(tag, 0);
  return v ? v->ToGuid(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetBlob(TagId tag, void* buffer, std::uint32_t* size) {
  if (!size) return E_POINTER;
  // CopyEntries calls this twice, first with a null buffer to learn the size and then with a
  // buffer of that size.
  const TagValue* v = Find(tag, 0);
  return v ? v->ToBytes(buffer, size) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetSystemTime(TagId tag, SystemTime* out) {
  if (!out) return E_POINTER;
  const TagValue* v = Find(tag, 0);
  return v ? v->ToSystemTime(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetFileTime(TagId tag, FileTime* out) {
  if (!out) return E_POINTER;
  const TagValue* v = Find(tag, 0);
  return v ? v->ToFileTime(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetReal(TagId tag, float* out) {
  if (!out) return E_POINTER;
  const TagValue* v = Find(tag, 0);
  return v ? v->ToReal(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetInt(TagId tag, std::int32_t* out) {
  if (!out) return E_POINTER;
  const TagValue* v = Find(tag, 0);
  return v ? v->ToInt(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetString(TagId tag, Bstr* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const TagValue* v = Find(tag, 0);
  return v ? v->ToText(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetExtendedBlob(TagId tag, std::int32_t instance, void* buffer, std::uint32_t* size) {
  if (!size) return E_POINTER;
  if (!IsExtendedTag(tag)) return E_INVALIDARG;
  const TagValue* v = Find(tag, instance);
  return v ? v->ToBytes(buffer, size) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetGuidAt(std::int32_t i, Guid* out) {
  if (!out) return E_POINTER;
  const TagValue* v = At(i);
  return v ? v->ToGuid(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetBlobAt(std::int32_t i, void* buffer, std::uint32_t* size) {
  if (!size) return E_POINTER;
  const TagValue* v = At(i);
  return v ? v->ToBytes(buffer, size) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetSystemTimeAt(std::int32_t i, SystemTime* out) {
  if (!out) return E_POINTER;
  const TagValue* v = At(i);
  return v ? v->ToSystemTime(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetFileTimeAt(std::int32_t i, FileTime* out) {
  if (!out) return E_POINTER;
  const TagValue* v = At(i);
  return v ? v->ToFileTime(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetRealAt(std::int32_t i, float* out) {
  if (!out) return E_POINTER;
  const TagValue* v = At(i);
  return v ? v->ToReal(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetIntAt(std::int32_t i, std::int32_t* out) {
  if (!out) return E_POINTER;
  const TagValue* v = At(i);
  return v ? v->ToInt(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::GetStringAt(std::int32_t i, Bstr* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const TagValue* v = At(i);
  return v ? v->ToText(out) : E_INVALIDARG;
}

// ---- Setters ---------------------------------------------------------------------------------------

HRESULT MemoryMediaItem::SetPlain(TagId tag, TagValue& built, HRESULT hr) {
  // Shared end of the typed setters. A conversion may fail or leave a different tag in the value;
  // either way nothing is stored and the old entry stays.
  if (Failed(hr) || built.tag != tag) return E_FAIL;
  built.instance = 0;
  Store(std::move(built));
  return S_OK;
}

HRESULT MemoryMediaItem::SetGuid(TagId tag, const Guid* value) {
  if (!IsPlainSettable(tag)) return E_FAIL;
  TagValue v;
  const HRESULT hr = v.FromGuid(value, tag);
  return SetPlain(tag, v, hr);
}

HRESULT MemoryMediaItem::SetBlob(TagId tag, const void* data, std::uint32_t size) {
  if (!IsPlainSettable(tag)) return E_FAIL;
  TagValue v;
  const HRESULT hr = v.FromBytes(data, size, tag);
  return SetPlain(tag, v, hr);
}

HRESULT MemoryMediaItem::SetSystemTime(TagId tag, const SystemTime* value) {
  if (!IsPlainSettable(tag)) return E_FAIL;
  TagValue v;
  const HRESULT hr = v.FromSystemTime(value, tag);
  return SetPlain(tag, v, hr);
}

HRESULT MemoryMediaItem::SetFileTime(TagId tag, const FileTime* value) {
  if (!IsPlainSettable(tag)) return E_FAIL;
  TagValue v;
  const HRESULT hr = v.FromFileTime(value, tag);
  return SetPlain(tag, v, hr);
}

HRESULT MemoryMediaItem::SetReal(TagId tag, float value) {
  if (!IsPlainSettable(tag)) return E_FAIL;
  TagValue v;
  const HRESULT hr = v.FromReal(value, tag);
  return SetPlain(tag, v, hr);
}

HRESULT MemoryMediaItem::SetInt(TagId tag, std::int32_t value) {
  if (!IsPlainSettable(tag)) return E_FAIL;
  TagValue v;
  const HRESULT hr = v.FromInt(value, tag);
  return SetPlain(tag, v, hr);
}

HRESULT MemoryMediaItem::SetString(TagId tag, const char16_t* text) {
  if (!IsPlainSettable(tag)) return E_FAIL;
  TagValue v;
  const HRESULT hr = v.FromText(text, tag);
  return SetPlain(tag, v, hr);
}

HRESULT MemoryMediaItem::SetValue(TagId tag, std::int32_t instance, const void* data, std::uint32_t size) {
  // Sets an extended tag from raw bytes. The tag's kind decides how they are read and which sizes
  // are accepted, and entries_ is touched only after the conversion has succeeded.
  if (!IsExtendedTag(tag) || TagNumber(tag) == 0) return E_FAIL;
  if (!data) return E_INVALIDARG;
  TagValue v;
  HRESULT hr;
  switch (TagKindOf(tag)) {
    case kKindString: {
      // At least one whole unit is needed. A text of just the terminator is accepted and yields an
      // empty string.
      if (size < 2) return E_INVALIDARG;
      // Up to the terminator, never past the bytes given.
      const auto* units = static_cast<const char16_t*>(data);
      std::size_t n = 0;
      std::u16string text;
      // Whole units only: 7 bytes give at most 3 units and the odd byte is ignored. Each unit is
      // copied with memcpy because the caller's buffer need not be aligned for char16_t.
      for (; n < size / 2; ++n) {
        char16_t c;
        std::memcpy(&c, units + n, 2);
        if (c == 0) break;
        text.push_back(c);
      }
      hr = v.FromText(text, tag);
      break;
    }
    case kKindInt: {
      if (size != 4) return E_INVALIDARG;
      std::int32_t i;
      std::memcpy(&i, data, 4);
      hr = v.FromInt(i, tag);
      break;
    }
    case kKindReal: {
      float f;
      // Four bytes are a float and eight a double, which is narrowed to float and may lose
      // precision.
      if (size == 4) {
        std::memcpy(&f, data, 4);
      } else if (size == 8) {
        double d;
        std::memcpy(&d, data, 8);
        f = static_cast<float>(d);
      } else {
        return E_INVALIDARG;
      }
      hr = v.FromReal(f, tag);
      break;
    }
    case kKindDate: {
      // The size tells the two date forms apart: 8 bytes are a FileTime, 16 a SystemTime.
      if (size == 8) {
        FileTime ft;
        std::memcpy(&ft, data, 8);
        hr = v.FromFileTime(&ft, tag);
      } else if (size == 16) {
        SystemTime st;
        std::memcpy(&st, data, 16);
        hr = v.FromSystemTime(&st, tag);
      } else {
        return E_INVALIDARG;
      }
      break;
    }
    case kKindBlob:
      if (size == 0) return E_INVALIDARG;
      hr = v.FromBytes(data, size, tag);
      break;
    case kKindGuid: {
      if (size != 16) return E_INVALIDARG;
      Guid g;
      std::memcpy(&g, data, 16);
      hr = v.FromGuid(&g, tag);
      break;
    }
    default: return E_FAIL;
  }
  if (v.tag == 0) return E_INVALIDARG;  // the representation itself was refused
  // Checked after the tag 0 case, so a refused representation gives E_INVALIDARG and other
  // conversion failures give E_FAIL.
  if (Failed(hr) || v.tag != tag) return E_FAIL;
  v.instance = instance;
  Store(std::move(v));
  return S_OK;
}

// ---- Removal ---------------------------------------------------------------------------------------

HRESULT MemoryMediaItem::IsFileTagAt(std::int32_t i, std::int32_t* out) {
  if (!out) return E_POINTER;
  const TagValue* v = At(i);
  if (!v) return E_FAIL;
  *out = IsFileDerivedTag(v->tag) ? 1 : 0;
  return S_OK;
}

HRESULT MemoryMediaItem::RemoveAt(std::int32_t i) {
  std::int32_t fileTag = 0;
  // IsFileTagAt fails for a position out of range, so this one test both keeps file-derived
  // entries and guarantees that the erase below gets a valid position.
  if (Failed(IsFileTagAt(i, &fileTag)) || fileTag) return E_FAIL;
  modified_ = true;
  entries_.erase(entries_.begin() + i);
  return S_OK;
}

HRESULT MemoryMediaItem::RemoveAll() {
  // Runs from the end so that an erase shifts only entries already visited. File-derived entries
  // are refused by RemoveAt and stay: of three entries with the middle one file-derived, positions
  // 2 and 0 go and one entry is left. Clear is the call that drops them all.
  for (auto i = static_cast<std::int32_t>(entries_.size()) - 1; i >= 0; --i) RemoveAt(i);
  modified_ = true;
  return S_OK;
}

HRESULT MemoryMediaItem::RemoveEntry(TagId tag, std::int32_t instance) {
  auto it = Lower(tag, instance);
  if (it == entries_.end() || it->tag != tag || it->instance != instance) return E_FAIL;
  modified_ = true;
  if (IsFileDerivedTag(tag)) return E_FAIL;
  entries_.erase(it);
  return S_OK;
}

HRESULT MemoryMediaItem::RemoveTag(TagId tag) { return RemoveEntry(tag, 0); }
HRESULT MemoryMediaItem::RemoveValue(TagId tag, std::int32_t instance) { return RemoveEntry(tag, instance); }

// ---- Streams ---------------------------------------------------------------------------------------

HRESULT MemoryMediaItem::GetBlobStream(TagId tag, std::int32_t instance, Stream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (TagKindExt(tag) != kKindBlob) return E_INVALIDARG;
  const TagValue* v = Find(tag, instance);
  return v ? v->ToStream(out) : E_INVALIDARG;
}

HRESULT MemoryMediaItem::OpenBlobWriteStream(TagId tag, std::int32_t instance, Stream** out, std::uint32_t reserved) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Nothing is checked against the tag here and the item is unchanged for now; the value is set
  // when the returned stream loses its last reference.
  MemoryStream* inner = MemoryStream::Create();
  if (!inner) return E_FAIL;
  auto* stream = new (std::nothrow) BlobWriteStream(this, inner, tag, instance, reserved);
  if (!stream) {
    // The wrapper was not built, so nobody has taken over the inner stream and it must be released
    // here.
    inner->Release();
    return E_FAIL;
  }
  *out = stream;
  return S_OK;
}

// ---- Formatting, keys, order -----------------------------------------------------------------------

HRESULT MemoryMediaItem::Format(std::int32_t mode, std::uint32_t, const char16_t* format, Bstr* out,
                                std::int32_t* flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (mode != 1) return E_FAIL;
  // The cached result was made from older values, so it is dropped before formatting. Clearing
  // modified_ lets later calls use the cache until the next change.
  if (modified_) {
    formatCache_.format.clear();
    formatCache_.result.clear();
    formatCache_.missing = 0;
    modified_ = false;
  }
  constexpr std::uint32_t kBuffer = 520;
  std::u16string buffer(kBuffer, u'\0');
  std::int32_t missing = 0;
  // The size passed is 519 of the 520 zeroed units, which keeps the last one as a terminator for
  // the c_str() read below.
  if (Failed(FormatWithCache(formatCache_, format, buffer.data(), kBuffer - 1, &missing))) return E_FAIL;
  *out = tx::SysAllocString(buffer.c_str());
  if (!*out) return E_FAIL;
  // flags is optional and is written only on success.
  if (flags) *flags = missing;
  return S_OK;
}

HRESULT MemoryMediaItem::GetKey(Bstr* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Builds a text from the source, the entry count and each entry, then hashes it. An item with
  // source "a" and no entries gives ":1:a::0::"; a first entry with tag 42 at instance 0 adds
  // ":0(0000002A)0 " and its text. Because entries_ is sorted, the order in which values were set
  // does not affect the key. Changing any part of this layout changes the keys.
  std::u16string key = u":1:" + source_ + tx::Format(u"::%d", static_cast<int>(entries_.size()));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const TagValue& v = entries_[i];
    key += tx::Format(u":%d(%08X)%d ", static_cast<int>(i), v.tag, v.instance);
    std::u16string text;
    // A value with no text form still adds its position, tag and instance to the key.
    if (Succeeded(v.ToText(&text))) key += text;
  }
  key += u"::";
  std::vector<std::uint8_t> bytes;
  bytes.reserve(key.size() * 2);
  for (char16_t c : key) {
    // Low byte first, spelled out so that the hash does not depend on the machine's byte order:
    // 0x0041 gives 41 00.
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  const auto digest = Md5(bytes.data(), bytes.size());
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  // The result is "H" and two hex digits for each of the 16 digest bytes, 33 characters in all.
  std::u16string result(u"H");
  for (std::uint8_t b : digest) {
    result.push_back(kHex[b >> 4]);
    result.push_back(kHex[b & 0xF]);
  }
  *out = tx::SysAllocString(result);
  return *out ? S_OK : E_FAIL;
}

HRESULT MemoryMediaItem::CompareTag(MediaItem* other, TagId tag, std::int32_t* order) {
  if (!order) return E_POINTER;
  *order = 0;
  if (!other) return E_POINTER;
  bool otherHas = false;
  std::u16string otherText;
  MemoryMediaItem* direct = nullptr;
  // Asking for the concrete type lets the other item's entry be read without a Bstr. The query
  // adds a reference, released once the text has been copied, since v points into that item.
  if (Succeeded(other->QueryInterface(kIID_MemoryMediaItem, reinterpret_cast<void**>(&direct))) && direct) {
    if (const TagValue* v = direct->Find(tag, 0)) {
      otherHas = true;
      v->ToText(&otherText);
    }
    direct->Release();
  } else {
    Bstr s = nullptr;
    if (Succeeded(other->GetString(tag, &s))) {
      otherHas = true;
      otherText.assign(tx::BstrView(s));
    }
    tx::SysFreeString(s);
  }
  const TagValue* mine = Find(tag, 0);
  // An item without the tag sorts before one that has it, and two without it are equal. Only
  // instance 0 is looked at on either side.
  if (!mine) {
    *order = otherHas ? -1 : 0;
    return S_OK;
  }
  if (!otherHas) {
    *order = 1;
    return S_OK;
  }
  std::u16string myText;
  mine->ToText(&myText);
  // Values of every kind are compared as text, ignoring case, and the result is reduced to -1, 0
  // or 1.
  const int c = tx::CompareNoCase(myText, otherText);
  *order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return S_OK;
}

// Nothing needs preparing, because CompareTag reads the values from entries_ on each call.
HRESULT MemoryMediaItem::PrepareSortKeys(const TagId*, std::int32_t) { return S_OK; }

// ---- Non-virtual operations ------------------------------------------------------------------------

void MemoryMediaItem::Clear() {
  // Drops the source and every entry, file-derived ones included, unlike RemoveAll.
  source_.clear();
  entries_.clear();
  modified_ = true;
}

void MemoryMediaItem::Reset(const char16_t* source) {
  // Clear comes first, so source must not point into this item's own source_; it would be emptied
  // before being copied. Null leaves the source empty.
  Clear();
  if (source) source_ = source;
}

HRESULT MemoryMediaItem::ResetFromItem(MediaItem* other) {
  if (!other) return E_FAIL;
  Bstr s = nullptr;
  if (Failed(other->GetSource(&s))) return E_FAIL;
  // The source is copied and its Bstr freed before this item is reset, and a failed GetSource
  // leaves the item as it was.
  const std::u16string source(tx::BstrView(s));
  tx::SysFreeString(s);
  Reset(source.c_str());
  return S_OK;
}

void MemoryMediaItem::Assign(const MemoryMediaItem& other) {
  if (&other == this) return;
  entries_ = other.entries_;
  source_ = other.source_;
  modified_ = true;
}

HRESULT MemoryMediaItem::AssignFrom(const MemoryMediaItem* other) {
  if (!other) return E_FAIL;
  Assign(*other);
  return S_OK;
}

HRESULT MemoryMediaItem::CopySource(const MemoryMediaItem* other) {
  if (!other) return E_FAIL;
  // Only the source is taken over; the entries here stay.
  source_ = other->source_;
  modified_ = true;
  return S_OK;
}

HRESULT MemoryMediaItem::CopyEntries(MediaItem* other, std::int32_t first, std::int32_t end, bool reset) {
  if (!other) return E_FAIL;
  // With reset this item is emptied first, so other must then be a different item or there would
  // be nothing left to copy. Without it the copied values merge into the present entries and
  // replace those with the same tag and instance.
  if (reset && Failed(ResetFromItem(other))) return E_FAIL;
  modified_ = true;
  std::int32_t count = 0;
  if (Failed(other->GetCount(&count))) return E_FAIL;
  // An end of -1 means up to the last entry, and the range is clamped: with 5 entries, first -2
  // and end 9 become 0 and 5. An empty range succeeds without copying.
  if (end == -1 || end > count) end = count;
  if (first < 0) first = 0;
  for (std::int32_t p = first; p < end; ++p) {
    TagId tag = 0;
    // A failure here stops the copy, and entries stored so far remain.
    if (Failed(other->GetTagAt(p, &tag)) || tag == 0) return E_FAIL;
    const std::uint32_t kind = TagKindOf(tag);
    TagValue v;
    HRESULT hr = E_FAIL;
    std::int32_t instance = 0;
    // Plain values travel through the typed getter for their kind, which finds them by tag at
    // instance 0. Extended ones have no such getter and travel as bytes.
    if (!IsExtendedTag(tag)) {
      switch (kind) {
        case kKindString: {
          Bstr s = nullptr;
          if (Succeeded(other->GetString(tag, &s))) hr = v.FromText(tx::BstrView(s), tag);
          tx::SysFreeString(s);
          break;
        }
        case kKindInt: {
          std::int32_t i;
          if (Succeeded(other->GetInt(tag, &i))) hr = v.FromInt(i, tag);
          break;
        }
        case kKindReal: {
          float f;
          if (Succeeded(other->GetReal(tag, &f))) hr = v.FromReal(f, tag);
          break;
        }
        case kKindDate: {
          SystemTime st;
          if (Succeeded(other->GetSystemTime(tag, &st))) hr = v.FromSystemTime(&st, tag);
          break;
        }
        case kKindBlob: {
          std::uint32_t size = 0;
          // The first call asks for the size and the second fetches the bytes. An empty blob
          // leaves hr failed and is skipped.
          if (Succeeded(other->GetBlob(tag, nullptr, &size)) && size > 0) {
            std::vector<std::uint8_t> bytes;
            try {
              bytes.resize(size);
            } catch (const std::bad_alloc&) {
              return E_FAIL;
            }
            if (Succeeded(other->GetBlob(tag, bytes.data(), &size))) hr = v.FromBytes(bytes.data(), size, tag);
          }
          break;
        }
        case kKindGuid: {
          Guid g;
          if (Succeeded(other->GetGuid(tag, &g))) hr = v.FromGuid(&g, tag);
          break;
        }
        default: break;
      }
    } else {
      if (Failed(other->GetInstanceAt(p, &instance))) return E_FAIL;
      std::uint32_t size = 0;
      std::vector<std::uint8_t> bytes;
      // Fixed-size kinds start with the sizes SetValue accepts: 4 for int and real, 16 for a
      // SystemTime or Guid. Strings and blobs are asked for their length, and 0 means the value is
      // skipped.
      switch (kind) {
        case kKindInt:
        case kKindReal: size = 4; break;
        case kKindDate:
        case kKindGuid: size = 16; break;
        case kKindString:
        case kKindBlob:
          if (Failed(other->GetExtendedBlob(tag, instance, nullptr, &size))) size = 0;
          break;
        default: break;
      }
      if (size > 0) {
        try {
          bytes.resize(size);
        } catch (const std::bad_alloc&) {
          return E_FAIL;
        }
        // size is passed by address, and SetValue below gets it as it stands after this read.
        if (Succeeded(other->GetExtendedBlob(tag, instance, bytes.data(), &size))) {
          ComPtr<MemoryMediaItem> scratch(Create());
          // SetValue's reading of each kind's bytes, through a scratch item so this one changes only
          // when the value converts.
          if (scratch && Succeeded(scratch->SetValue(tag, instance, bytes.data(), size))) {
            if (const TagValue* made = scratch->Find(tag, instance)) {
              v = *made;
              hr = S_OK;
            }
          }
        }
      }
    }
    if (Failed(hr) || v.tag != tag) continue;  // unreadable values are skipped
    v.instance = instance;
    Store(std::move(v));
  }
  return S_OK;
}

HRESULT MemoryMediaItem::CopyFrom(MediaItem* other) {
  if (!other) return E_FAIL;
  MemoryMediaItem* direct = nullptr;
  // An item of this type is copied whole, entries and source, with no conversion. Any other goes
  // through CopyEntries, which may skip values it cannot read.
  if (Succeeded(other->QueryInterface(kIID_MemoryMediaItem, reinterpret_cast<void**>(&direct))) && direct) {
    Assign(*direct);
    direct->Release();
    return S_OK;
  }
  return CopyEntries(other, 0, -1, true);
}

HRESULT MemoryMediaItem::CopyEntryAt(MediaItem* other, std::int32_t position) {
  // Position 3 becomes the range from 3 up to 4, and the rest of this item is kept. S_OK does not
  // prove that a value was copied: a position at or past the count gives an empty range, and an
  // unreadable value is skipped.
  return CopyEntries(other, position, position + 1, false);
}

// ---- Text to a tag ---------------------------------------------------------------------------------

void SetTagFromText(MediaItem* item, TagId tag, std::int32_t instance, const char16_t* text) {
  if (!item) return;
  TagValue v;
  // Converts the text first and then passes the value on in a byte form that SetValue accepts for
  // the kind. Failures are silent and leave the item alone. MemoryMediaItem's SetValue takes
  // extended tags only, so a plain tag has no effect there.
  if (Failed(v.FromText(text, tag)) || v.tag != tag) return;
  switch (TagKindOf(tag)) {
    case kKindString:
      // The size is in bytes and counts the terminator: "abc" is passed as 8.
      item->SetValue(tag, instance, v.text.c_str(), static_cast<std::uint32_t>((v.text.size() + 1) * 2));
      break;
    case kKindInt: {
      std::int32_t i;
      if (Succeeded(v.ToInt(&i))) item->SetValue(tag, instance, &i, 4);
      break;
    }
    case kKindReal: {
      float f;
      if (Succeeded(v.ToReal(&f))) item->SetValue(tag, instance, &f, 4);
      break;
    }
    case kKindDate: {
      SystemTime st;
      // Sent as the 16-byte SystemTime, the size by which SetValue tells it from a FileTime.
      if (Succeeded(v.ToSystemTime(&st))) item->SetValue(tag, instance, &st, 16);
      break;
    }
    case kKindBlob: {
      // The text's own bytes with the terminator.
      item->SetValue(tag, instance, v.text.c_str(), static_cast<std::uint32_t>((v.text.size() + 1) * 2));
      break;
    }
    case kKindGuid: {
      Guid g;
      if (Succeeded(v.ToGuid(&g))) item->SetValue(tag, instance, &g, 16);
      break;
    }
    default: break;
  }
}

}  // namespace orv
