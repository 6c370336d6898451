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
