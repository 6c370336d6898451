/*
 * Wraps a media item so that it can be read but not changed. The wrapper takes a reference on the
 * inner item when it is built and gives it back when its own count reaches zero. Plain reads go
 * straight through and return whatever the inner item returns. Many of the extended calls first
 * ask the inner item for its extended interface, because the wrapper holds just the basic one.
 * Setters and removers fail without calling the inner item, while a change made to that item
 * elsewhere still shows through here.
 */
#include <new>

#include "metadata/media_item.h"

namespace orv {

namespace {

// Reads go to the inner item; every change is refused, and every entry reports itself as not editable.
class ReadOnlyMediaItem final : public MediaItemEx {
 public:
  // inner must not be null, since it is used at once; the factory checks this, and Clone passes a
  // pointer that is already held.
  explicit ReadOnlyMediaItem(MediaItem* inner) : inner_(inner) { inner_->AddRef(); }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    // The query is answered by the wrapper and not passed on: forwarding it would hand out the
    // inner item, which may accept changes.
    if (iid == kIID_IUnknown || iid == kIID_MediaItem || iid == kIID_MediaItemEx) {
      AddRef();
      *out = static_cast<MediaItemEx*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return refs_.Add(); }
  std::uint32_t Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const std::uint32_t left = refs_.Drop();
    if (left == 0) delete this;
    return left;
  }
  // Another view of the same item, not a copy.
  MediaItem* Clone() override { return new (std::nothrow) ReadOnlyMediaItem(inner_); }

  HRESULT Equals(MediaItem* o, std::int32_t* out) override { return inner_->Equals(o, out); }
  HRESULT GetSource(Bstr* out) override { return inner_->GetSource(out); }
  HRESULT GetCount(std::int32_t* out) override { return inner_->GetCount(out); }
  HRESULT GetTagName(TagId t, Bstr* out) override { return inner_->GetTagName(t, out); }
  HRESULT GetTagIdByName(const char16_t* n, TagId* out) override { return inner_->GetTagIdByName(n, out); }
  HRESULT GetTagAt(std::int32_t i, TagId* out) override { return inner_->GetTagAt(i, out); }
  HRESULT GetInstanceAt(std::int32_t i, std::int32_t* out) override { return inner_->GetInstanceAt(i, out); }
  HRESULT IndexOfTag(TagId t, std::int32_t* out) override { return inner_->IndexOfTag(t, out); }
  HRESULT FindTag(TagId t, std::int32_t* out) override { return inner_->FindTag(t, out); }
  HRESULT GetGuid(TagId t, Guid* out) override { return inner_->GetGuid(t, out); }
  // Buffer and size pass through unchanged, so a call with a null buffer means here what it means
  // to the inner item.
  HRESULT GetBlob(TagId t, void* b, std::uint32_t* s) override { return inner_->GetBlob(t, b, s); }
  HRESULT GetSystemTime(TagId t, SystemTime* out) override { return inner_->GetSystemTime(t, out); }
  HRESULT GetFileTime(TagId t, FileTime* out) override { return inner_->GetFileTime(t, out); }
  HRESULT GetReal(TagId t, float* out) override { return inner_->GetReal(t, out); }
  HRESULT GetInt(TagId t, std::int32_t* out) override { return inner_->GetInt(t, out); }
  HRESULT GetString(TagId t, Bstr* out) override { return inner_->GetString(t, out); }
  HRESULT GetExtendedBlob(TagId t, std::int32_t n, void* b, std::uint32_t* s) override {
    return inner_->GetExtendedBlob(t, n, b, s);
  }
  HRESULT GetGuidAt(std::int32_t i, Guid* out) override { return inner_->GetGuidAt(i, out); }
  HRESULT GetBlobAt(std::int32_t i, void* b, std::uint32_t* s) override { return inner_->GetBlobAt(i, b, s); }
  HRESULT GetSystemTimeAt(std::int32_t i, SystemTime* out) override { return inner_->GetSystemTimeAt(i, out); }
  HRESULT GetFileTimeAt(std::int32_t i, FileTime* out) override { return inner_->GetFileTimeAt(i, out); }
  HRESULT GetRealAt(std::int32_t i, float* out) override { return inner_->GetRealAt(i, out); }
  HRESULT GetIntAt(std::int32_t i, std::int32_t* out) override { return inner_->GetIntAt(i, out); }
  HRESULT GetStringAt(std::int32_t i, Bstr* out) override { return inner_->GetStringAt(i, out); }

  // The refusals ignore their arguments, so even a null value pointer gets E_FAIL and not
  // E_POINTER.
  HRESULT SetGuid(TagId, const Guid*) override { return E_FAIL; }
  HRESULT SetBlob(TagId, const void*, std::uint32_t) override { return E_FAIL; }
  HRESULT SetSystemTime(TagId, const SystemTime*) override { return E_FAIL; }
  HRESULT SetFileTime(TagId, const FileTime*) override { return E_FAIL; }
  HRESULT SetReal(TagId, float) override { return E_FAIL; }
  HRESULT SetInt(TagId, std::int32_t) override { return E_FAIL; }
  HRESULT SetString(TagId, const char16_t*) override { return E_FAIL; }
  HRESULT SetValue(TagId, std::int32_t, const void*, std::uint32_t) override { return E_FAIL; }
  HRESULT RemoveAll() override { return E_FAIL; }
  HRESULT RemoveTag(TagId) override { return E_FAIL; }
  HRESULT RemoveAt(std::int32_t) override { return E_FAIL; }
  HRESULT OpenBlobWriteStream(TagId, std::int32_t, Stream** out, std::uint32_t) override {
    // Clears the caller's pointer, so that code which releases the stream without looking at the
    // result does not use a stale value.
    if (out) *out = nullptr;
    return E_FAIL;
  }
  HRESULT RemoveValue(TagId, std::int32_t) override { return E_FAIL; }

  HRESULT IsFileTagAt(std::int32_t i, std::int32_t* out) override {
    if (!out) return E_POINTER;
    std::int32_t count = 0;
    // With a count of 3, indexes 0 to 2 are accepted, while -1 and 3 fail and leave *out
    // unwritten.
    if (Failed(inner_->GetCount(&count)) || i < 0 || i >= count) return E_FAIL;
    *out = 1;
    return S_OK;
  }
  HRESULT GetTagIdByNumber(std::uint32_t number, TagId* out) override { return FindTagIdByNumber(number, out); }

  HRESULT GetBlobStream(TagId t, std::int32_t n, Stream** out) override {
    ComPtr<MediaItemEx> ex;
    // Does not go through WithEx, which would return the query's own code and leave out untouched;
    // here the code is E_FAIL and out is cleared.
    if (Failed(inner_->QueryInterface(kIID_MediaItemEx, reinterpret_cast<void**>(ex.put())))) {
      if (out) *out = nullptr;
      return E_FAIL;
    }
    return ex->GetBlobStream(t, n, out);
  }
  HRESULT Format(std::int32_t mode, std::uint32_t u, const char16_t* f, Bstr* out, std::int32_t* flags) override {
    return WithEx([&](MediaItemEx* ex) { return ex->Format(mode, u, f, out, flags); });
  }
  HRESULT FindValue(TagId t, std::int32_t n, std::int32_t* out) override {
    return WithEx([&](MediaItemEx* ex) { return ex->FindValue(t, n, out); });
  }
  HRESULT HasTag(TagId t, std::int32_t* out) override {
    return WithEx([&](MediaItemEx* ex) { return ex->HasTag(t, out); });
  }
  HRESULT HasValue(TagId t, std::int32_t n, std::int32_t* out) override {
    return WithEx([&](MediaItemEx* ex) { return ex->HasValue(t, n, out); });
  }
  HRESULT GetKey(Bstr* out) override {
    return WithEx([&](MediaItemEx* ex) { return ex->GetKey(out); });
  }
  HRESULT CompareTag(MediaItem* o, TagId t, std::int32_t* order) override {
    return WithEx([&](MediaItemEx* ex) { return ex->CompareTag(o, t, order); });
  }
  HRESULT PrepareSortKeys(const TagId* tags, std::int32_t count) override {
    return WithEx([&](MediaItemEx* ex) { return ex->PrepareSortKeys(tags, count); });
  }

 private:
  // Private, so outside code must end the object through Release; this gives back the reference
  // taken in the constructor.
  ~ReadOnlyMediaItem() { inner_->Release(); }

  template <class F>
  HRESULT WithEx(F&& call) {
    // ex holds the extended interface while the call runs.
    ComPtr<MediaItemEx> ex;
    const HRESULT hr = inner_->QueryInterface(kIID_MediaItemEx, reinterpret_cast<void**>(ex.put()));
    // The query's failure code goes back to the caller and the call is not made, so its output
    // arguments stay unwritten.
    if (Failed(hr)) return hr;
    return call(ex.get());
  }

  RefCount refs_;
  MediaItem* inner_;
};

}  // namespace

// Returns null both for a null item and when memory runs out. The caller keeps its own reference
// on item, as the wrapper adds another, and ends the wrapper with Release.
MediaItemEx* CreateReadOnlyMediaItem(MediaItem* item) {
  if (!item) return nullptr;
  return new (std::nothrow) ReadOnlyMediaItem(item);
}

}  // namespace orv
