#pragma once
// The reference-counted objects that cross the plug-in boundary: the base every interface starts with,
// byte streams, media items (a source and typed values keyed by tag and instance), ordered collections of
// items and sorted lists of distinct texts. The player's classes implement these; plug-ins call them.
// Slots are in declaration order; strings come out newly allocated (freed with SysFreeString) and go in
// as terminated text that is read, not kept.
#include <cstdint>

#include "pluginapi/guid.h"
#include "pluginapi/results.h"
#include "pluginapi/system_string.h"
#include "pluginapi/tag_ids.h"

namespace plat::time {
struct SystemTime;
using FileTime = std::uint64_t;
}  // namespace plat::time

namespace orv {

using Guid = plat::text::Guid;
using IID = plat::text::Guid;
using plat::text::Bstr;

inline constexpr IID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Slots 0-2 of every interface here.
class Unknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~Unknown() = default;  // objects go away through Release only
};

using SystemTime = plat::time::SystemTime;
using FileTime = plat::time::FileTime;

// ---- Streams --------------------------------------------------------------------------------------------

inline constexpr IID kIID_Stream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID kIID_SequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

enum StreamSeek : std::uint32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

struct StreamStat {
  std::uint64_t size = 0;
};

class Stream : public Unknown {
 public:
  virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
  virtual HRESULT Write(const void* data, std::uint32_t count, std::uint32_t* written) = 0;
  virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT CopyTo(Stream* target, std::uint64_t count, std::uint64_t* read, std::uint64_t* written) = 0;
  virtual HRESULT Commit(std::uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) = 0;
  virtual HRESULT Stat(StreamStat* out, std::uint32_t flags) = 0;
  virtual HRESULT Clone(Stream** out) = 0;

 protected:
  ~Stream() = default;
};

// ---- Media items ----------------------------------------------------------------------------------------

inline constexpr IID kIID_MediaItem = {0x41e0f3c8, 0xa5cf, 0x4822, {0xab, 0x7d, 0x9a, 0xe1, 0x00, 0xfb, 0x5f, 0xf2}};
inline constexpr IID kIID_MediaItemEx = {0xf3553a47, 0x30f7, 0x4947, {0x9d, 0xc1, 0xea, 0x1d, 0xf1, 0x08, 0x1f, 0x4f}};

// Slots 0-39. Booleans come out as 0 or 1 in an int32; strings come out newly allocated (the caller
// frees them with SysFreeString) and go in as terminated text that is read, not kept.
class MediaItem : public Unknown {
 public:
  virtual MediaItem* Clone() = 0;
  virtual HRESULT Equals(MediaItem* other, std::int32_t* out) = 0;
  virtual HRESULT GetSource(Bstr* out) = 0;
  virtual HRESULT GetCount(std::int32_t* out) = 0;
  virtual HRESULT GetTagName(TagId tag, Bstr* out) = 0;
  virtual HRESULT GetTagIdByName(const char16_t* name, TagId* out) = 0;
  virtual HRESULT GetTagAt(std::int32_t i, TagId* out) = 0;
  virtual HRESULT GetInstanceAt(std::int32_t i, std::int32_t* out) = 0;
  virtual HRESULT IndexOfTag(TagId tag, std::int32_t* out) = 0;
  virtual HRESULT FindTag(TagId tag, std::int32_t* out) = 0;
  virtual HRESULT GetGuid(TagId tag, Guid* out) = 0;
  virtual HRESULT GetBlob(TagId tag, void* buffer, std::uint32_t* size) = 0;
  virtual HRESULT GetSystemTime(TagId tag, SystemTime* out) = 0;
  virtual HRESULT GetFileTime(TagId tag, FileTime* out) = 0;
  virtual HRESULT GetReal(TagId tag, float* out) = 0;
  virtual HRESULT GetInt(TagId tag, std::int32_t* out) = 0;
  virtual HRESULT GetString(TagId tag, Bstr* out) = 0;
  virtual HRESULT GetExtendedBlob(TagId tag, std::int32_t instance, void* buffer, std::uint32_t* size) = 0;
  virtual HRESULT GetGuidAt(std::int32_t i, Guid* out) = 0;
  virtual HRESULT GetBlobAt(std::int32_t i, void* buffer, std::uint32_t* size) = 0;
  virtual HRESULT GetSystemTimeAt(std::int32_t i, SystemTime* out) = 0;
  virtual HRESULT GetFileTimeAt(std::int32_t i, FileTime* out) = 0;
  virtual HRESULT GetRealAt(std::int32_t i, float* out) = 0;
  virtual HRESULT GetIntAt(std::int32_t i, std::int32_t* out) = 0;
  virtual HRESULT GetStringAt(std::int32_t i, Bstr* out) = 0;
  virtual HRESULT SetGuid(TagId tag, const Guid* value) = 0;
  virtual HRESULT SetBlob(TagId tag, const void* data, std::uint32_t size) = 0;
  virtual HRESULT SetSystemTime(TagId tag, const SystemTime* value) = 0;
  virtual HRESULT SetFileTime(TagId tag, const FileTime* value) = 0;
  virtual HRESULT SetReal(TagId tag, float value) = 0;
  virtual HRESULT SetInt(TagId tag, std::int32_t value) = 0;
  virtual HRESULT SetString(TagId tag, const char16_t* text) = 0;
  virtual HRESULT SetValue(TagId tag, std::int32_t instance, const void* data, std::uint32_t size) = 0;
  virtual HRESULT RemoveAll() = 0;
  virtual HRESULT RemoveTag(TagId tag) = 0;
  virtual HRESULT RemoveAt(std::int32_t i) = 0;
  virtual HRESULT IsFileTagAt(std::int32_t i, std::int32_t* out) = 0;

 protected:
  ~MediaItem() = default;
};

// Slots 40-50.
class MediaItemEx : public MediaItem {
 public:
  virtual HRESULT GetBlobStream(TagId tag, std::int32_t instance, Stream** out) = 0;
  virtual HRESULT OpenBlobWriteStream(TagId tag, std::int32_t instance, Stream** out, std::uint32_t reserved) = 0;
  virtual HRESULT GetTagIdByNumber(std::uint32_t number, TagId* out) = 0;
  // mode 1 only; `flags` receives the formatter's count of missing fields.
  virtual HRESULT Format(std::int32_t mode, std::uint32_t unused, const char16_t* format, Bstr* out,
                         std::int32_t* flags) = 0;
  virtual HRESULT RemoveValue(TagId tag, std::int32_t instance) = 0;
  virtual HRESULT FindValue(TagId tag, std::int32_t instance, std::int32_t* out) = 0;
  virtual HRESULT HasTag(TagId tag, std::int32_t* out) = 0;
  virtual HRESULT HasValue(TagId tag, std::int32_t instance, std::int32_t* out) = 0;
  virtual HRESULT GetKey(Bstr* out) = 0;
  virtual HRESULT CompareTag(MediaItem* other, TagId tag, std::int32_t* order) = 0;
  virtual HRESULT PrepareSortKeys(const TagId* tags, std::int32_t count) = 0;

 protected:
  ~MediaItemEx() = default;
};

// ---- Collections and value lists ------------------------------------------------------------------------

inline constexpr IID kIID_MediaCollection = {
    0x46d49ccf, 0x1c31, 0x4442, {0xa5, 0x1a, 0x28, 0x34, 0x3d, 0x2d, 0xbe, 0x9d}};
inline constexpr IID kIID_MediaCollectionEx = {
    0x46d49ccf, 0x1c33, 0x4442, {0xa5, 0x1a, 0x28, 0x34, 0x3d, 0x2d, 0xbe, 0x9d}};
inline constexpr IID kIID_ValueList = {0x4868a9f8, 0x8c94, 0x4a22, {0x87, 0x4e, 0x22, 0x81, 0xf3, 0x23, 0x3f, 0x51}};

// Slots 3-20; MediaCollectionEx is the same object and table.
class MediaCollection : public Unknown {
 public:
  virtual HRESULT GetCount(std::int32_t* out) = 0;
  virtual HRESULT GetItem(std::int32_t index, MediaItem** out) = 0;
  // keys[k] with ascending[k] nonzero for ascending; n 0 sorts by source (descending when ascending is
  // given and ascending[0] is 0).
  virtual HRESULT Sort(const TagId* keys, const std::int32_t* ascending, std::int32_t n) = 0;
  virtual HRESULT InsertAt(std::int32_t index, MediaItem* item) = 0;
  virtual HRESULT Append(MediaItem* item) = 0;
  virtual HRESULT RemoveAt(std::int32_t index) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT Move(std::int32_t a, std::int32_t b) = 0;  // exchanges the two
  virtual HRESULT AppendCollection(MediaCollection* other, std::int32_t flag) = 0;
  virtual HRESULT KeepOnly(const std::int32_t* positions, std::int32_t n) = 0;
  virtual HRESULT GetName(Bstr* out) = 0;
  virtual HRESULT SetName(const char16_t* name) = 0;
  // 0 append unless the source is present, 1 append, 2 keep only that source, 3 remove that source.
  virtual HRESULT MergeFrom(MediaCollection* other, std::int32_t mode) = 0;
  virtual HRESULT IsNestedAt(std::int32_t index, std::int32_t* out) = 0;
  virtual HRESULT SaveToFile(const char16_t* path) = 0;
  virtual HRESULT Shuffle() = 0;
  virtual HRESULT GetPath(Bstr* out) = 0;
  virtual HRESULT FindBySource(const char16_t* source, MediaItem** out) = 0;

 protected:
  ~MediaCollection() = default;
};
using MediaCollectionEx = MediaCollection;

class ValuePosition;

// Slots 3-6.
class ValueList : public Unknown {
 public:
  virtual HRESULT GetCount(std::int32_t* out) = 0;
  // The first value and a new position at the second.
  virtual HRESULT GetFirst(ValuePosition** position, Bstr* out) = 0;
  // The value at the position and a new position after it (the old one is freed); at the end the
  // position is freed and E_FAIL returned.
  virtual HRESULT GetNext(ValuePosition** position, Bstr* out) = 0;
  virtual HRESULT Contains(const char16_t* text, std::int32_t ordered, std::int32_t* out) = 0;

 protected:
  ~ValueList() = default;
};

}  // namespace orv
