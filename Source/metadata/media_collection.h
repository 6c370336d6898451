#pragma once
// Ordered lists of media items (query results, loaded playlists, what plug-ins build) and sorted sets
// of distinct texts (value queries). Both are reference counted and cross the plug-in boundary.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "metadata/media_item.h"
#include "platform/text/case.h"

namespace orv {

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

// Writes a collection as a playlist file in the format its path names; true when the file was written.
// The playlist library sits above this one and installs it.
using CollectionWriter = bool (*)(MediaCollection* items, std::u16string_view path);
void SetCollectionWriter(CollectionWriter write);

class MemoryMediaCollection final : public MediaCollection {
 public:
  static MemoryMediaCollection* Create();

  HRESULT QueryInterface(const IID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  HRESULT GetCount(std::int32_t* out) override;
  HRESULT GetItem(std::int32_t index, MediaItem** out) override;
  HRESULT Sort(const TagId* keys, const std::int32_t* ascending, std::int32_t n) override;
  HRESULT InsertAt(std::int32_t index, MediaItem* item) override;
  HRESULT Append(MediaItem* item) override;
  HRESULT RemoveAt(std::int32_t index) override;
  HRESULT Clear() override;
  HRESULT Move(std::int32_t a, std::int32_t b) override;
  HRESULT AppendCollection(MediaCollection* other, std::int32_t flag) override;
  HRESULT KeepOnly(const std::int32_t* positions, std::int32_t n) override;
  HRESULT GetName(Bstr* out) override;
  HRESULT SetName(const char16_t* name) override;
  HRESULT MergeFrom(MediaCollection* other, std::int32_t mode) override;
  HRESULT IsNestedAt(std::int32_t index, std::int32_t* out) override;
  HRESULT SaveToFile(const char16_t* path) override;
  HRESULT Shuffle() override;
  HRESULT GetPath(Bstr* out) override;
  HRESULT FindBySource(const char16_t* source, MediaItem** out) override;

  // For items the caller made itself: takes a reference without asking for MediaItemEx.
  HRESULT AppendItem(MediaItemEx* item);
  void AssignName(std::u16string name) { name_ = std::move(name); }
  void AssignPath(std::u16string path) { path_ = std::move(path); }
  void ForgetPath() { path_.clear(); }

 private:
  MemoryMediaCollection() = default;
  ~MemoryMediaCollection();

  RefCount refs_;
  std::vector<MediaItemEx*> items_;  // one reference held on each
  std::u16string name_;
  std::u16string path_;
};

MemoryMediaCollection* CreateMediaCollection();

// Shuffles draw from one generator for the process; seeding it makes them repeatable.
void SeedShuffle(std::uint32_t seed);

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

class MemoryValueList final : public ValueList {
 public:
  static MemoryValueList* Create();

  HRESULT QueryInterface(const IID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  HRESULT GetCount(std::int32_t* out) override;
  HRESULT GetFirst(ValuePosition** position, Bstr* out) override;
  HRESULT GetNext(ValuePosition** position, Bstr* out) override;
  HRESULT Contains(const char16_t* text, std::int32_t ordered, std::int32_t* out) override;

  // Inserts unless a value equal ignoring case is present.
  void Add(std::u16string_view text);

 private:
  using Values = std::set<std::u16string, plat::text::LessNoCase>;

  MemoryValueList() = default;
  ~MemoryValueList();
  ValuePosition* NewPosition(Values::const_iterator at);

  RefCount refs_;
  Values values_;
  // Positions belong to the list, so that one a caller abandons is freed with the list.
  std::map<ValuePosition*, std::unique_ptr<ValuePosition>> positions_;
};

MemoryValueList* CreateValueList();

}  // namespace orv
