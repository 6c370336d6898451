#pragma once
// The core holds media items through the library's own interface, one reference per holder. The
// helpers below reach any instance of a tag: plain tags live at instance 0 only, extended tags at any.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/com.h"
#include "metadata/media_item.h"

namespace orv {

using MediaItemRef = ComPtr<MediaItem>;

// A new empty in-memory item; null when memory is short.
MediaItemRef CreateEmptyMediaItem();
// A read-only view of `item` (null for a null item).
MediaItemRef MakeReadOnlyItem(const MediaItemRef& item);
// The in-memory item behind `item`, when it is one (null otherwise); the reference is the caller's.
ComPtr<MemoryMediaItem> AsMemoryItem(MediaItem* item);

std::u16string ItemSource(MediaItem& item);
bool ItemGetInt(MediaItem& item, TagId tag, int32_t instance, int32_t* out);
bool ItemGetString(MediaItem& item, TagId tag, int32_t instance, std::u16string* out);
// False when the item refuses the value (a read-only item, a plain tag at an instance other than 0).
bool ItemSetInt(MediaItem& item, TagId tag, int32_t instance, int32_t value);
bool ItemSetString(MediaItem& item, TagId tag, int32_t instance, std::u16string_view value);
// Instances 0, 1, ... that hold a value, counted up to the first gap.
int32_t ItemInstanceCount(MediaItem& item, TagId tag);
// The int values of instances 0, 1, ... up to the first gap, read in one pass over the item.
std::vector<int32_t> ItemIntList(MediaItem& item, TagId tag);
// Appends `value` to the int list `tag` at the first free instance unless it is listed already.
void ItemListIntOnce(MediaItem& item, TagId tag, int32_t value);

}  // namespace orv
