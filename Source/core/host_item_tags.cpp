/*
 * Puts tag values on a media item, either from a caller's raw buffer or from another item.
 * SetTagFromBuffer also records the tag it stored in a list on the item itself, and
 * CopyChangedTags later walks that list to fetch the same tags from a source item. CopyAllTags
 * walks the source's entries by position instead. Both copies share the helpers that move one
 * plain value or one instance of an extended tag.
 */
#include "core/host_item_tags.h"

#include <cstring>
#include <vector>

#include "core/media_item_ref.h"
#include "metadata/tag_value.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

constexpr std::uint32_t kGuidSize = sizeof(Guid);

void NoteChangedTag(MediaItem& item, TagId tag) { ItemListIntOnce(item, kChangedTagsTag, static_cast<int32_t>(tag)); }

// One plain tag's value from source onto target, by its kind; nothing when source has none.
void CopyPlainTag(MediaItem& target, MediaItem& source, TagId tag) {
  switch (TagKindOf(tag)) {
    case kKindString: {
      std::u16string text;
      if (ItemGetString(source, tag, 0, &text)) target.SetString(tag, text.c_str());
      break;
    }
    case kKindInt: {
      int32_t value = 0;
      if (Succeeded(source.GetInt(tag, &value))) target.SetInt(tag, value);
      break;
    }
    case kKindReal: {
      float value = 0;
      if (Succeeded(source.GetReal(tag, &value))) target.SetReal(tag, value);
      break;
    }
    case kKindDate: {
      SystemTime value{};
      if (Succeeded(source.GetSystemTime(tag, &value))) target.SetSystemTime(tag, &value);
      break;
    }
    case kKindGuid: {
      Guid value{};
      if (Succeeded(source.GetGuid(tag, &value))) target.SetGuid(tag, &value);
      break;
    }
    case kKindBlob: {
      std::uint32_t size = 0;
      // A null buffer asks for the length only; the second call fills data, and the size it leaves
      // is what gets stored.
      if (Failed(source.GetBlob(tag, nullptr, &size))) break;
      std::vector<std::uint8_t> data(size);
      if (Succeeded(source.GetBlob(tag, data.data(), &size))) target.SetBlob(tag, data.data(), size);
      break;
    }
    default: break;
  }
}

// One instance of an extended tag, as raw bytes (length query first).
bool CopyExtendedInstance(MediaItem& target, MediaItem& source, TagId tag, int32_t instance) {
  std::uint32_t size = 0;
  // A failure here is also how CopyChangedTags learns that there is no further instance.
  if (Failed(source.GetExtendedBlob(tag, instance, nullptr, &size))) return false;
  std::vector<std::uint8_t> data(size);
  if (Failed(source.GetExtendedBlob(tag, instance, data.data(), &size))) return false;
  target.SetValue(tag, instance, data.data(), size);
  return true;
}

}  // namespace

bool SetTagFromBuffer(MediaItem& item, TagId tag, const void* value, std::uint32_t size) {
  if (IsExtendedTag(tag) || !value) return false;
  HRESULT result = E_FAIL;
  switch (TagKindOf(tag)) {
    case kKindString:
      // The buffer is the string pointer itself.
      if (size != kHostMsgPointerSize) return false;
      // size measures the pointer, not the text, so no length reaches SetString and the text must
      // end in a null character.
      result = item.SetString(tag, static_cast<const char16_t*>(value));
      break;
    case kKindInt: {
      if (size != 4) return false;
      int32_t number = 0;
      // Copied bytewise because the caller's buffer need not be aligned for an int32_t.
      std::memcpy(&number, value, 4);
      result = item.SetInt(tag, number);
      break;
    }
    case kKindReal: {
      if (size != 4) return false;
      float number = 0;
      std::memcpy(&number, value, 4);
      result = item.SetReal(tag, number);
      break;
    }
    case kKindDate:
      // The two date layouts are told apart by size alone.
      if (size == sizeof(SystemTime)) {
        SystemTime time{};
        std::memcpy(&time, value, sizeof time);
        result = item.SetSystemTime(tag, &time);
      } else if (size == sizeof(FileTime)) {
        FileTime time = 0;
        std::memcpy(&time, value, sizeof time);
        result = item.SetFileTime(tag, &time);
      } else {
        return false;
      }
      break;
    // A blob has no fixed length, so any size is passed on.
    case kKindBlob: result = item.SetBlob(tag, value, size); break;
    case kKindGuid: {
      if (size != kGuidSize) return false;
      Guid guid{};
      std::memcpy(&guid, value, sizeof guid);
      result = item.SetGuid(tag, &guid);
      break;
    }
    default: return false;
  }
  // Returns before the tag is noted, so a failed store adds nothing to the list.
  if (Failed(result)) return false;
  NoteChangedTag(item, tag);
  return true;
}

void CopyChangedTags(MediaItem& target, MediaItem& source) {
  for (int32_t listed : ItemIntList(target, kChangedTagsTag)) {
    const TagId tag = static_cast<TagId>(listed);
    if (!IsExtendedTag(tag)) {
      // A tag that source lacks keeps the value target already has.
      CopyPlainTag(target, source, tag);
      continue;
    }
    // Copies from instance 0 up to the first that cannot be read: with 0 and 1 present, the try at
    // 2 ends the loop. Higher instances already on target are left alone.
    for (int32_t instance = 0; CopyExtendedInstance(target, source, tag, instance); ++instance) {
    }
  }
}

void CopyAllTags(MediaItem& target, MediaItem& source) {
  // No count is asked for; the first position that GetTagAt refuses ends the walk.
  for (int32_t position = 0;; ++position) {
    TagId tag = 0;
    if (Failed(source.GetTagAt(position, &tag))) break;
    if (IsExtendedTag(tag)) {
      int32_t instance = 0;
      // A position names a single instance, so just that one is copied; the tag's other instances
      // come up at their own positions.
      if (Succeeded(source.GetInstanceAt(position, &instance))) CopyExtendedInstance(target, source, tag, instance);
      continue;
    }
    const std::uint32_t kind = TagKindOf(tag);
    if (kind >= kKindString && kind <= kKindGuid) CopyPlainTag(target, source, tag);
  }
}

}  // namespace orv
