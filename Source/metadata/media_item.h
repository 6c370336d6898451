#pragma once
// Media items: a source (path or URL) and typed values keyed by (tag, instance), seen by all code and
// every plug-in through one interface. MemoryMediaItem keeps the values in memory; ReadOnlyMediaItem
// forwards reads to another item and refuses every change.
#include <cstdint>
#include <string>
#include <vector>

#include "metadata/com.h"
#include "metadata/stream.h"
#include "metadata/tag_value.h"

namespace orv {

// Private: answered only by the in-memory item, to reach another one's entries directly.
inline constexpr IID kIID_MemoryMediaItem = {
    0xedec3462, 0xb008, 0x482f, {0xa9, 0x26, 0x5d, 0xd3, 0xd3, 0x2a, 0x29, 0xf8}};
// Private: answered only by the database-backed item.
inline constexpr IID kIID_DatabaseMediaItem = {
    0x3ec0a62b, 0x1b96, 0x4ec8, {0xa9, 0x13, 0x44, 0xf4, 0x4e, 0xe8, 0x99, 0x22}};

// What the playlist loader uses of a library row's item, reached through kIID_DatabaseMediaItem:
// values put into the item's cache only (never written to the row) and the key-tag mode that makes
// the item refuse every change.
class DatabaseItemAccess : public MediaItemEx {
 public:
  virtual HRESULT SetKeyTagMode(bool on) = 0;
  virtual HRESULT SetStringTag(TagId tag, const char16_t* text) = 0;
  virtual HRESULT SetIntTag(TagId tag, std::int32_t value) = 0;
  // S_OK when the cache holds the tag's value; nothing is read.
  virtual HRESULT IsCached(TagId tag) = 0;

 protected:
  ~DatabaseItemAccess() = default;
};

// The last title formatting done for an item.
struct FormatCache {
  MediaItem* owner = nullptr;
  std::u16string format;
  std::u16string result;
  std::int32_t missing = 0;  // -1 after a failed formatting
};

// Title formatting through the cache (the title formatter provides it): the result goes into `buffer`
// of `capacity` characters, the count of missing fields into *missing.
HRESULT FormatWithCache(FormatCache& cache, const char16_t* format, char16_t* buffer, std::uint32_t capacity,
                        std::int32_t* missing);

class MemoryMediaItem final : public MediaItemEx {
 public:
  // A new empty item with one reference; null when memory is short.
  static MemoryMediaItem* Create();

  HRESULT QueryInterface(const IID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  MediaItem* Clone() override;
  HRESULT Equals(MediaItem* other, std::int32_t* out) override;
  HRESULT GetSource(Bstr* out) override;
  HRESULT GetCount(std::int32_t* out) override;
  HRESULT GetTagName(TagId tag, Bstr* out) override;
  HRESULT GetTagIdByName(const char16_t* name, TagId* out) override;
  HRESULT GetTagAt(std::int32_t i, TagId* out) override;
  HRESULT GetInstanceAt(std::int32_t i, std::int32_t* out) override;
  HRESULT IndexOfTag(TagId tag, std::int32_t* out) override;
  HRESULT FindTag(TagId tag, std::int32_t* out) override;
  HRESULT GetGuid(TagId tag, Guid* out) override;
  HRESULT GetBlob(TagId tag, void* buffer, std::uint32_t* size) override;
  HRESULT GetSystemTime(TagId tag, SystemTime* out) override;
  HRESULT GetFileTime(TagId tag, FileTime* out) override;
  HRESULT GetReal(TagId tag, float* out) override;
  HRESULT GetInt(TagId tag, std::int32_t* out) override;
  HRESULT GetString(TagId tag, Bstr* out) override;
  HRESULT GetExtendedBlob(TagId tag, std::int32_t instance, void* buffer, std::uint32_t* size) override;
  HRESULT GetGuidAt(std::int32_t i, Guid* out) override;
  HRESULT GetBlobAt(std::int32_t i, void* buffer, std::uint32_t* size) override;
  HRESULT GetSystemTimeAt(std::int32_t i, SystemTime* out) override;
  HRESULT GetFileTimeAt(std::int32_t i, FileTime* out) override;
  HRESULT GetRealAt(std::int32_t i, float* out) override;
  HRESULT GetIntAt(std::int32_t i, std::int32_t* out) override;
  HRESULT GetStringAt(std::int32_t i, Bstr* out) override;
  HRESULT SetGuid(TagId tag, const Guid* value) override;
  HRESULT SetBlob(TagId tag, const void* data, std::uint32_t size) override;
  HRESULT SetSystemTime(TagId tag, const SystemTime* value) override;
  HRESULT SetFileTime(TagId tag, const FileTime* value) override;
  HRESULT SetReal(TagId tag, float value) override;
  HRESULT SetInt(TagId tag, std::int32_t value) override;
  HRESULT SetString(TagId tag, const char16_t* text) override;
  HRESULT SetValue(TagId tag, std::int32_t instance, const void* data, std::uint32_t size) override;
  HRESULT RemoveAll() override;
  HRESULT RemoveTag(TagId tag) override;
  HRESULT RemoveAt(std::int32_t i) override;
  HRESULT IsFileTagAt(std::int32_t i, std::int32_t* out) override;
  HRESULT GetBlobStream(TagId tag, std::int32_t instance, Stream** out) override;
  HRESULT OpenBlobWriteStream(TagId tag, std::int32_t instance, Stream** out, std::uint32_t reserved) override;
  HRESULT GetTagIdByNumber(std::uint32_t number, TagId* out) override;
  HRESULT Format(std::int32_t mode, std::uint32_t unused, const char16_t* format, Bstr* out,
                 std::int32_t* flags) override;
  HRESULT RemoveValue(TagId tag, std::int32_t instance) override;
  HRESULT FindValue(TagId tag, std::int32_t instance, std::int32_t* out) override;
  HRESULT HasTag(TagId tag, std::int32_t* out) override;
  HRESULT HasValue(TagId tag, std::int32_t instance, std::int32_t* out) override;
  HRESULT GetKey(Bstr* out) override;
  HRESULT CompareTag(MediaItem* other, TagId tag, std::int32_t* order) override;
  HRESULT PrepareSortKeys(const TagId* tags, std::int32_t count) override;

  // Used by the library, queries and playlists.
  void Clear();
  void Reset(const char16_t* source);
  HRESULT ResetFromItem(MediaItem* other);
  void PutValue(const TagValue& value);  // stored under (value.tag, value.instance) unchecked
  void Assign(const MemoryMediaItem& other);
  HRESULT AssignFrom(const MemoryMediaItem* other);
  HRESULT CopySource(const MemoryMediaItem* other);
  // Copies entries [first, end) of any item (end -1: to its end); `reset` takes its source first.
  HRESULT CopyEntries(MediaItem* other, std::int32_t first, std::int32_t end, bool reset);
  HRESULT CopyFrom(MediaItem* other);
  HRESULT CopyEntryAt(MediaItem* other, std::int32_t position);

  // Direct reads for code inside the library.
  const std::u16string& Source() const { return source_; }
  const TagValue* Find(TagId tag, std::int32_t instance) const;
  const std::vector<TagValue>& Entries() const { return entries_; }
  bool Modified() const { return modified_; }

 private:
  MemoryMediaItem();
  ~MemoryMediaItem() = default;

  std::vector<TagValue>::iterator Lower(TagId tag, std::int32_t instance);
  TagValue* At(std::int32_t i);
  void Store(TagValue&& value);
  HRESULT SetPlain(TagId tag, TagValue& built, HRESULT hr);
  HRESULT RemoveEntry(TagId tag, std::int32_t instance);

  RefCount refs_;
  std::vector<TagValue> entries_;  // ordered by instance (signed), then tag (unsigned)
  std::u16string source_;
  FormatCache formatCache_;
  bool modified_ = true;
};

// A new empty in-memory item with one reference.
MemoryMediaItem* CreateMemoryMediaItem();
// A read-only wrapper holding a new reference on `item` (null for a null item).
MediaItemEx* CreateReadOnlyMediaItem(MediaItem* item);

}  // namespace orv
