#pragma once
// Tag values that plug-ins put on the playing item through host messages: one tag set from a caller's
// buffer, the list of tags plug-ins changed, and copies of values from another item.
#include <cstdint>

#include "metadata/media_item.h"

namespace orv {

// Stores the value in `value` (as HOSTMSG_SET_ITEM_TAG lays it out for the tag's kind) on `item`, then
// adds the tag to the item's list of changed tags. False, with nothing stored, for an extended tag, a
// kind outside 1-6 or a size that does not fit the kind.
bool SetTagFromBuffer(MediaItem& item, TagId tag, const void* value, std::uint32_t size);
// For every tag in `target`'s list of changed tags, `source`'s value replaces target's.
void CopyChangedTags(MediaItem& target, MediaItem& source);
// Every entry of `source` onto `target` (kinds outside 1-6 are skipped).
void CopyAllTags(MediaItem& target, MediaItem& source);

}  // namespace orv
