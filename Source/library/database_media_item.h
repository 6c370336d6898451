#pragma once
// The media item whose values live in one row of the library database: reads fetch single values on
// demand and keep them in an in-memory cache, writes go to the tag tables at once. In key-tag mode
// (query results) every change is refused.
#include <atomic>
#include <cstdint>
#include <string>

#include "metadata/media_item.h"

namespace orv {

class LibraryDatabase;

class DatabaseMediaItem final : public DatabaseItemAccess {
 public:
  // With one reference; null without a library. The item holds a reference on the library.
  static DatabaseMediaItem* Create(LibraryDatabase* library, int32_t mid, std::u16string_view source, bool keyTagMode);

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() override;
  MediaItem* Clone() override;
  HRESULT Equals(MediaItem* other, int32_t* out) override;
  HRESULT GetSource(Bstr* out) override;
  HRESULT GetCount(int32_t* out) override;
  HRESULT GetTagName(TagId tag, Bstr* out) override;
  HRESULT GetTagIdByName(const char16_t* name, TagId* out) override;
  HRESULT GetTagAt(int32_t i, TagId* out) override;
  HRESULT GetInstanceAt(int32_t i, int32_t* out) override;
  HRESULT IndexOfTag(TagId tag, int32_t* out) override;
  HRESULT FindTag(TagId tag, int32_t* out) override;
  HRESULT GetGuid(TagId tag, Guid* out) override;
  HRESULT GetBlob(TagId tag, void* buffer, uint32_t* size) override;
  HRESULT GetSystemTime(TagId tag, SystemTime* out) override;
  HRESULT GetFileTime(TagId tag, FileTime* out) override;
  HRESULT GetReal(TagId tag, float* out) override;
  HRESULT GetInt(TagId tag, int32_t* out) override;
  HRESULT GetString(TagId tag, Bstr* out) override;
  HRESULT GetExtendedBlob(TagId tag, int32_t instance, void* buffer, uint32_t* size) override;
  HRESULT GetGuidAt(int32_t i, Guid* out) override;
  HRESULT GetBlobAt(int32_t i, void* buffer, uint32_t* size) override;
  HRESULT GetSystemTimeAt(int32_t i, SystemTime* out) override;
  HRESULT GetFileTimeAt(int32_t i, FileTime* out) override;
  HRESULT GetRealAt(int32_t i, float* out) override;
  HRESULT GetIntAt(int32_t i, int32_t* out) override;
  HRESULT GetStringAt(int32_t i, Bstr* out) override;
  HRESULT SetGuid(TagId tag, const Guid* value) override;
  HRESULT SetBlob(TagId tag, const void* data, uint32_t size) override;
  HRESULT SetSystemTime(TagId tag, const SystemTime* value) override;
  HRESULT SetFileTime(TagId tag, const FileTime* value) override;
  HRESULT SetReal(TagId tag, float value) override;
  HRESULT SetInt(TagId tag, int32_t value) override;
  HRESULT SetString(TagId tag, const char16_t* text) override;
  HRESULT SetValue(TagId tag, int32_t instance, const void* data, uint32_t size) override;
  HRESULT RemoveAll() override;
  HRESULT RemoveTag(TagId tag) override;
  HRESULT RemoveAt(int32_t i) override;
  HRESULT IsFileTagAt(int32_t i, int32_t* out) override;
  HRESULT GetBlobStream(TagId tag, int32_t instance, Stream** out) override;
  HRESULT OpenBlobWriteStream(TagId tag, int32_t instance, Stream** out, uint32_t size) override;
  HRESULT GetTagIdByNumber(uint32_t number, TagId* out) override;
  HRESULT Format(int32_t mode, uint32_t unused, const char16_t* format, Bstr* out, int32_t* flags) override;
  HRESULT RemoveValue(TagId tag, int32_t instance) override;
  HRESULT FindValue(TagId tag, int32_t instance, int32_t* out) override;
  HRESULT HasTag(TagId tag, int32_t* out) override;
  HRESULT HasValue(TagId tag, int32_t instance, int32_t* out) override;
  HRESULT GetKey(Bstr* out) override;
  HRESULT CompareTag(MediaItem* other, TagId tag, int32_t* order) override;
  HRESULT PrepareSortKeys(const TagId* tags, int32_t count) override;

  // For the library, the queries and the playlist loader.
  const char16_t* SourceText() const { return source_.c_str(); }
  const std::u16string& Source() const { return source_; }
  int32_t Mid() const { return mid_.load(); }
  void SetMid(int32_t mid);
  HRESULT SetKeyTagMode(bool on) override;
  // Values put into the cache only (seeding query results); the tag's kind must match.
  HRESULT SetStringTag(TagId tag, const char16_t* text) override;
  HRESULT SetIntTag(TagId tag, int32_t value) override;
  HRESULT SetDateTag(TagId tag, const SystemTime* value);
  HRESULT SetGuidTag(TagId tag, const Guid* value);
  HRESULT IsCached(TagId tag) override;
  // May come from any thread (a write through another item of the row): the cache is only marked
  // stale here and dropped by the item's own thread at its next operation.
  HRESULT Invalidate();
  void LoadAll();
  void DropCache();

 private:
  friend class LibraryDatabase;  // moves the mid together with the registry entry
  DatabaseMediaItem(LibraryDatabase* library, int32_t mid, std::u16string_view source, bool keyTagMode,
                    MemoryMediaItem* cache);
  ~DatabaseMediaItem();

  // The mid check of every value operation, and a pending invalidation taken up.
  void Check();
  bool Refused() const { return keyTagMode_ || !cache_ || detached_.load(); }
  // The group index item that still stands for the library's group index (not detached by a close).
  bool IsGroupIndex() const;
  // A reference, unless the item is already on its way out.
  bool TryAddRef();
  template <class T>
  HRESULT GetVia(TagId tag, T* out, HRESULT (MemoryMediaItem::*cached)(TagId, T*),
                 HRESULT (TagValue::*convert)(T*) const);
  HRESULT GetBytes(TagId tag, int32_t instance, void* buffer, uint32_t* size);
  // Writes the value a scratch in-memory item built with `build` (S_OK when it built none).
  template <class Build>
  HRESULT WriteBuilt(TagId tag, int32_t instance, Build build);
  HRESULT Removed(HRESULT result);

  LibraryDatabase* library_;
  MemoryMediaItem* cache_;
  std::u16string source_;
  FormatCache formatCache_;
  int32_t cachedMid_;
  std::atomic<int32_t> mid_;
  bool keyTagMode_;
  std::atomic<uint32_t> refs_{1};
  std::atomic<bool> formatStale_{true};
  std::atomic<bool> stale_{false};
  std::atomic<uint32_t> destroying_{0};
  // The group index item's share of the library's transaction; changed under the library lock.
  bool holdsTransaction_ = false;
  // Set when the connection closed under the group index item: it then writes nothing, commits nothing.
  std::atomic<bool> detached_{false};
  bool fullyLoaded_ = false;
  TagId lastKeyTag_ = 0x10000;
};

}  // namespace orv
