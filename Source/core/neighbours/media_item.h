#pragma once
// The media item as the core uses it: a set of typed values keyed by (tag, instance) plus a source.
// The library's items stand behind this through an adapter; references are shared pointers.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

class CoreMediaItem {
 public:
  virtual ~CoreMediaItem() = default;
  virtual std::u16string Source() const = 0;
  // Empties the item and sets its source.
  virtual bool Reset(std::u16string_view source) = 0;
  // Number of values of all tags.
  virtual int32_t Count() const = 0;
  // Values of one tag; -1 when absent.
  virtual int32_t InstanceCount(uint32_t tag) const = 0;
  virtual bool GetInt(uint32_t tag, uint32_t instance, int32_t* out) const = 0;
  virtual bool GetString(uint32_t tag, uint32_t instance, std::u16string* out) const = 0;
  // Writes fail (false) on a read-only item.
  virtual bool SetInt(uint32_t tag, uint32_t instance, int32_t value) = 0;
  virtual bool SetString(uint32_t tag, uint32_t instance, std::u16string_view value) = 0;
  virtual bool SetFileTime(uint32_t tag, uint64_t fileTime) = 0;
};

using MediaItemRef = std::shared_ptr<CoreMediaItem>;

// An empty in-memory item.
MediaItemRef MakeMemoryItemStandIn();
// A wrapper that forwards reads and refuses writes.
MediaItemRef MakeReadOnlyItemStandIn(MediaItemRef item);

}  // namespace orv
