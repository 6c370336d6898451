/*
 * Reads and writes tag values of a media item by tag and instance, on top of an interface that
 * addresses entries by position. Instance 0 is read directly by tag; for other instances of an
 * extended tag the entries are searched for the matching pair. List reads map the instances to
 * entry positions in one pass and stop at the first gap. Failures come back as false, an empty
 * string or a shorter list.
 */
#include "core/media_item_ref.h"

#include <algorithm>

#include "platform/text/bstr.h"

namespace orv {

namespace tx = plat::text;

namespace {

// Index of the (tag, instance) entry, -1 when absent; works on any item, not only the extended form.
int32_t IndexOfValue(MediaItem& item, TagId tag, int32_t instance) {
  // Positions are found afresh for each call and not kept, since a write to the item may move its
  // entries.
  int32_t count = 0;
  if (Failed(item.GetCount(&count))) return -1;
  for (int32_t i = 0; i < count; ++i) {
    TagId t = 0;
    int32_t n = 0;
    if (Succeeded(item.GetTagAt(i, &t)) && t == tag && Succeeded(item.GetInstanceAt(i, &n)) && n == instance) return i;
  }
  return -1;
}

}  // namespace

MediaItemRef CreateEmptyMediaItem() { return MediaItemRef(CreateMemoryMediaItem()); }

MediaItemRef MakeReadOnlyItem(const MediaItemRef& item) {
  return MediaItemRef(item ? CreateReadOnlyMediaItem(item.get()) : nullptr);
}

ComPtr<MemoryMediaItem> AsMemoryItem(MediaItem* item) {
  void* out = nullptr;
  if (!item || Failed(item->QueryInterface(kIID_MemoryMediaItem, &out))) return ComPtr<MemoryMediaItem>();
  return ComPtr<MemoryMediaItem>(static_cast<MemoryMediaItem*>(out));
}

std::u16string ItemSource(MediaItem& item) {
  tx::Bstr s = nullptr;
  if (Failed(item.GetSource(&s))) return {};
  // Takes ownership so that the string is freed after its characters are copied into the result.
  tx::BstrPtr owned(s);
  return std::u16string(tx::BstrView(s));
}

bool ItemGetInt(MediaItem& item, TagId tag, int32_t instance, int32_t* out) {
  if (instance == 0) return Succeeded(item.GetInt(tag, out));
  // A plain tag at an instance other than 0 gets -1 and so reads as absent.
  const int32_t index = IsExtendedTag(tag) ? IndexOfValue(item, tag, instance) : -1;
  return index >= 0 && Succeeded(item.GetIntAt(index, out));
}

bool ItemGetString(MediaItem& item, TagId tag, int32_t instance, std::u16string* out) {
  tx::Bstr s = nullptr;
  HRESULT hr;
  if (instance == 0) {
    hr = item.GetString(tag, &s);
  } else {
    const int32_t index = IsExtendedTag(tag) ? IndexOfValue(item, tag, instance) : -1;
    if (index < 0) return false;
    hr = item.GetStringAt(index, &s);
  }
  // Owned before the result is checked, so a string is freed on the failure path too.
  tx::BstrPtr owned(s);
  if (Failed(hr)) return false;
  out->assign(tx::BstrView(s));
  return true;
}

bool ItemSetInt(MediaItem& item, TagId tag, int32_t instance, int32_t value) {
  if (!IsExtendedTag(tag)) return instance == 0 && Succeeded(item.SetInt(tag, value));
  return Succeeded(item.SetValue(tag, instance, &value, sizeof value));
}

bool ItemSetString(MediaItem& item, TagId tag, int32_t instance, std::u16string_view value) {
  std::u16string text(value);
  if (!IsExtendedTag(tag)) return instance == 0 && Succeeded(item.SetString(tag, text.c_str()));
  // The size is in bytes and includes the terminating null: "abc" gives (3 + 1) * 2 = 8.
  return Succeeded(item.SetValue(tag, instance, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2)));
}

namespace {

// Entry index of each instance 0 .. count-1 of `tag` (-1 where absent), in one pass: a list read instance by
// instance would walk the item once per instance.
std::vector<int32_t> InstanceIndexes(MediaItem& item, TagId tag) {
  // With 5 entries of which the tag holds instances 0, 1 and 3, slots 2 and 4 stay -1 and the list
  // is cut to 2. An instance numbered count or higher can be ignored: count entries cannot fill 0
  // to count without a gap.
  int32_t count = 0;
  if (Failed(item.GetCount(&count)) || count <= 0) return {};
  std::vector<int32_t> indexes(static_cast<size_t>(count), -1);
  for (int32_t i = 0; i < count; ++i) {
    TagId t = 0;
    int32_t n = 0;
    if (Succeeded(item.GetTagAt(i, &t)) && t == tag && Succeeded(item.GetInstanceAt(i, &n)) && n >= 0 && n < count)
      indexes[static_cast<size_t>(n)] = i;
  }
  const auto gap = std::find(indexes.begin(), indexes.end(), -1);
  indexes.erase(gap, indexes.end());
  return indexes;
}

}  // namespace

int32_t ItemInstanceCount(MediaItem& item, TagId tag) {
  return static_cast<int32_t>(InstanceIndexes(item, tag).size());
}

std::vector<int32_t> ItemIntList(MediaItem& item, TagId tag) {
  std::vector<int32_t> values;
  for (int32_t index : InstanceIndexes(item, tag)) {
    int32_t value = 0;
    // An entry that does not read as an int ends the list, which can then be shorter than
    // ItemInstanceCount.
    if (Failed(item.GetIntAt(index, &value))) break;
    values.push_back(value);
  }
  return values;
}

void ItemListIntOnce(MediaItem& item, TagId tag, int32_t value) {
  const std::vector<int32_t> listed = ItemIntList(item, tag);
  if (std::find(listed.begin(), listed.end(), value) != listed.end()) return;
  // The list's length is the first free instance: with 5 and 7 listed, 9 goes to instance 2.
  ItemSetInt(item, tag, static_cast<int32_t>(listed.size()), value);
}

}  // namespace orv
