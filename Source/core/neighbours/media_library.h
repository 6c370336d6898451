#pragma once
// The media library as the core drives it: start-up configuration, open and shut down, the rows of
// sources, status, flags and event subscriptions. Events may arrive on any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/media_item_ref.h"

namespace orv {

// Library events the core follows.
inline constexpr int32_t EVT_LIBRARY_ITEM_CHANGED = 1;
inline constexpr int32_t EVT_LIBRARY_OPENED = 7;
inline constexpr int32_t EVT_LIBRARY_STATUS_CHANGED = 8;
inline constexpr int32_t EVT_LIBRARY_CLOSED = 9;
inline constexpr int32_t EVT_LIBRARY_ITEM_REPLACED = 10;

// Bits of the library's state word (CoreLibrary::SetFlags) that the core switches.
inline constexpr uint32_t LIBSTATE_PLAYING = 0x1;       // audio plays unpaused (suspendLibraryWhilePlaying)
inline constexpr uint32_t LIBSTATE_BUSY = 0x8;          // around track changes and the end of stream
inline constexpr uint32_t LIBSTATE_ITEM_UPDATE = 0x80;  // around play-statistics updates

struct LibraryStatus {
  uint32_t size = 16;
  uint32_t isOpen = 0;
  uint32_t hasFailed = 0;
  uint32_t flags = 0;  // 0x1: a long operation owns the library
};

using LibraryEventCallback = std::function<void(int32_t event, std::u16string_view source)>;

class CoreLibrary {
 public:
  virtual ~CoreLibrary() = default;
  virtual void SetMemoryLimits(uint32_t minimum, uint32_t maximum, uint32_t headroom) = 0;
  virtual void OpenLogFile(std::u16string_view path) = 0;
  virtual void SetBehaviorFlags(uint32_t flags) = 0;
  virtual void AddUserTag(uint32_t tag) = 0;
  virtual void AddKeptTag(uint32_t tag) = 0;
  virtual void Subscribe(int32_t event, LibraryEventCallback callback) = 0;
  virtual void Unsubscribe(int32_t event) = 0;
  virtual void Start(std::u16string_view databasePath) = 0;
  virtual void Reopen() = 0;
  virtual void Shutdown(bool compact) = 0;
  virtual void SetFlags(uint32_t bits, uint32_t mask) = 0;
  virtual int32_t GetStatus(LibraryStatus* status) = 0;
  virtual void ReserveSpace() = 0;
  virtual void TuneCacheSize() = 0;
  // >= 0 when it could decide; *stale then says whether the row must be read again.
  virtual int32_t IsSourceStale(std::u16string_view source, bool* stale) = 0;
  virtual void MarkSourcePresent(std::u16string_view source, bool prefix) = 0;
  // The row of the source as an item, null when there is none.
  virtual MediaItemRef OpenDatabaseItem(std::u16string_view source) = 0;
  // Writes the item as the row of its source; negative on failure.
  virtual int32_t StoreItem(const MediaItemRef& item) = 0;
};

class CoreJobScheduler;
// A library that stores nothing and is never open.
std::unique_ptr<CoreLibrary> MakeLibraryStandIn(void* instance, CoreJobScheduler* owner);

}  // namespace orv
