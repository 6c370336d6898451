#pragma once
// The media browser's query caches (ten item collections and ten value lists, keyed by a fingerprint of
// the query item, emptied when the library reports a change) and the library event callback that marks
// them stale.
#include <array>
#include <atomic>
#include <compare>
#include <cstdint>
#include <vector>

#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

// One record per value entry of a query item: tag, instance (extended tags only), byte length, hash and
// CRC-32 of its text.
struct QueryRecord {
  std::array<std::uint32_t, 5> words{};
  // Word by word as unsigned numbers: a strict order, so the map stays sound for any key.
  friend auto operator<=>(const QueryRecord&, const QueryRecord&) = default;
};
using QueryKey = std::vector<QueryRecord>;

QueryKey MakeQueryKey(orv::MediaItem* query);

inline constexpr std::size_t kQueryCacheEntries = 10;

orv::HRESULT LookupItemsCache(orv::MediaItem* query, orv::MediaCollection** out);
orv::HRESULT StoreItemsCache(orv::MediaItem* query, orv::MediaCollection* items);
orv::HRESULT LookupValuesCache(orv::MediaItem* query, orv::ValueList** out);
orv::HRESULT StoreValuesCache(orv::MediaItem* query, orv::ValueList* values);
void ClearBrowserCaches();
void MarkBrowserCachesStale();
std::size_t CachedValueLists();

// A copy of a collection in a new one the host makes; null when it cannot.
orv::MediaCollection* CloneCollection(orv::MediaCollection* items);

// An items query sorted by its key tags: the option word gains "sort by key", and the browser's sort tags
// the query does not already name follow as key tags, in order.
void PrepareBrowseQuery(orv::MediaItem* query);

// The library asks it (kind 1, out size 4) while a long query runs, on its own watchdog thread; it stops
// the query (out flag 1, result 0) when the user has already asked to leave: Left waiting for the
// dialog's list, or Back pressed on its menu bar. It only looks at what waits, never takes it. The
// context word names the dialog by its handle's low word (QueryContextOf), and only the open dialog counts.
std::int32_t QueryInterruptCallback(std::int32_t kind, std::int32_t context, void* in, std::uint32_t inSize,
                                    std::uint32_t* out, std::uint32_t* outSize);
std::int32_t QueryContextOf(plat::ui::HWND dialog);
// Names a cancel callback in the query with the window as its context, registering it with the host the
// first time (its handle kept in `handle`); nothing when the host hands out no handle.
using QueryCancelCallback = std::int32_t (*)(std::int32_t kind, std::int32_t context, void* in, std::uint32_t inSize,
                                             std::uint32_t* out, std::uint32_t* outSize);
void AttachCancelCallback(orv::MediaItem* query, plat::ui::HWND window, QueryCancelCallback callback,
                          std::atomic<std::int32_t>& handle);
// Names QueryInterruptCallback in the query, with the dialog as its context (nothing when the host hands
// out no handle), and forgets an earlier stop.
void AttachQueryInterrupt(orv::MediaItem* query, plat::ui::HWND dialog);
// Whether the callback stopped a query since the last attach: its answer is partial and not kept.
bool QueryInterrupted();

// Subscribed to the library's events 0, 2, 4, 5, 7 and 10.
void BrowserLibraryEventCallback(std::int32_t event, void* context, const char16_t* text, const void* detail);
inline constexpr std::int32_t kBrowserLibraryEvents[] = {0, 2, 4, 5, 7, 10};

}  // namespace gen_suite
