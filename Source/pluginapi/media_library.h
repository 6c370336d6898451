#pragma once
// The media library as plug-ins see it (HOSTMSG_GET_LIBRARY answers one reference that the caller
// releases): status, rows by source, service items, queries and event subscriptions. Events may arrive
// on any thread.
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace orv {

inline constexpr IID kIID_MediaLibrary = {0xf43dab0e, 0x20d4, 0x43e9, {0x80, 0x18, 0x44, 0x40, 0x4c, 0x92, 0xd7, 0x1e}};

// Library events (Subscribe / Unsubscribe).
inline constexpr std::int32_t EVT_LIBRARY_ITEM_ADDED = 0;  // detail: its ninth word is the item really added
inline constexpr std::int32_t EVT_LIBRARY_ITEM_CHANGED = 1;
inline constexpr std::int32_t EVT_LIBRARY_ITEM_REMOVED = 2;
inline constexpr std::int32_t EVT_LIBRARY_SOURCES_VALIDATED = 3;
inline constexpr std::int32_t EVT_LIBRARY_SOURCES_INVALIDATED = 4;
inline constexpr std::int32_t EVT_LIBRARY_ANALYZED = 5;
inline constexpr std::int32_t EVT_LIBRARY_RESERVED6 = 6;
inline constexpr std::int32_t EVT_LIBRARY_OPENED = 7;
inline constexpr std::int32_t EVT_LIBRARY_STATUS_CHANGED = 8;
inline constexpr std::int32_t EVT_LIBRARY_CLOSED = 9;
inline constexpr std::int32_t EVT_LIBRARY_ITEM_REPLACED = 10;
inline constexpr std::int32_t kLibraryEventCount = 11;

// GetStatus fills this record; its size word must be 16 on the way in.
struct LibraryStatus {
  std::uint32_t size = 16;
  std::uint32_t isOpen = 0;
  std::uint32_t hasFailed = 0;
  std::uint32_t flags = 0;  // 0x1: a long operation owns the library
};
static_assert(sizeof(LibraryStatus) == 16);

// The detail record of EVT_LIBRARY_ITEM_ADDED is 36 bytes; its last pointer-sized word holds the stored
// item (read-only, valid for the call), null when the event only names a source.
inline constexpr std::uint32_t kItemAddedDetailSize = 36;
inline constexpr std::uint32_t kItemAddedDetailItemOffset = kItemAddedDetailSize - sizeof(void*);

// Rows of the library's service items and the group index.
inline constexpr char16_t kServiceItemPrefix[] = u"ovlc.svc.";
inline constexpr char16_t kGroupIndexServiceName[] = u"ovlc.si://group";

using LibraryEventProc = void (*)(std::int32_t event, void* context, const char16_t* argument, const void* detail);

class MediaLibrary : public Unknown {
 public:
  virtual HRESULT GetStatus(LibraryStatus* status) = 0;
  virtual HRESULT HasSource(const char16_t* source) = 0;
  virtual HRESULT OpenItem(const char16_t* source, std::int32_t backing, std::int32_t disposition, MediaItem** out) = 0;
  virtual HRESULT CommitItem(MediaItem* item) = 0;
  virtual HRESULT DeleteSource(const char16_t* source) = 0;
  virtual HRESULT OpenServiceItem(const char16_t* name, MediaItem** out, std::int32_t* created) = 0;
  virtual HRESULT DeleteServiceItem(const char16_t* name) = 0;
  virtual HRESULT CreateItem(MediaItem** out) = 0;
  virtual HRESULT QueryValues(MediaItem* query, ValueList** out) = 0;
  virtual HRESULT QueryItems(MediaItem* query, MediaCollection** out) = 0;
  virtual HRESULT Subscribe(std::int32_t event, std::uint32_t key, LibraryEventProc callback, void* context) = 0;
  virtual HRESULT Unsubscribe(std::int32_t event, std::uint32_t key, LibraryEventProc callback, void* context) = 0;
  virtual HRESULT DeleteServicePrefix(const char16_t* prefix) = 0;

 protected:
  ~MediaLibrary() = default;
};

}  // namespace orv
