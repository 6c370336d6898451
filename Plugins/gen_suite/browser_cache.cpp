/*
 * Keeps the results of recent browse queries in two small maps and decides when to discard them.
 * MakeQueryKey reduces a query to a sorted key; lookups and stores build it first, then take the
 * shared URL lock and run DropIfStale, so a change noted by BrowserLibraryEventCallback empties
 * both maps at the next use. Collections are cloned on the way in and out, while value lists are
 * shared by reference count. The remaining functions ready a query before it runs, with sort tags
 * and a cancel callback that peeks at waiting keys.
 */
#include "gen_suite/browser_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

#include "foundation/base/crc32.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/compilation_detect.h"
#include "gen_suite/host.h"
#include "platform/controls/menu_bar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace gen_suite {

using orv::E_FAIL;
using orv::HRESULT;
using orv::S_OK;

namespace {

// Does no locking of its own: callers hold State().urlLock. Store takes over one reference from
// the caller, and Clear or a later Store releases it.
template <class T>
struct Cache {
  std::map<QueryKey, T*> entries;  // one reference held on each

  void Clear() {
    for (auto& [key, object] : entries) {
      if (object) object->Release();
    }
    entries.clear();
  }

  // Replaces the key's object; keeps at most kQueryCacheEntries, dropping the smallest keys first.
  void Store(QueryKey key, T* object) {
    auto same = entries.find(key);
    if (same != entries.end() && same->second) {
      same->second->Release();
      same->second = nullptr;
    }
    // Stops at nine entries, so the insert below makes ten at most. The entry just emptied above
    // can itself be the smallest, which is why null is checked here.
    while (entries.size() > kQueryCacheEntries - 1) {
      auto smallest = entries.begin();
      if (smallest->second) smallest->second->Release();
      entries.erase(smallest);
    }
    entries[std::move(key)] = object;
  }
};

Cache<orv::MediaCollection> g_items;
Cache<orv::ValueList> g_values;
std::atomic<std::uint32_t> g_stale{0};
// Items added since compilation detection was last woken.
std::atomic<std::uint32_t> g_addedItems{0};
std::atomic<std::int32_t> g_cancelHandle{0};
std::atomic<bool> g_queryStopped{false};

// Under the URL lock: empties both caches when a library change came in since the last use.
void DropIfStale() {
  // Reading and clearing in one step means that a mark set while the maps are being emptied
  // survives for the next use.
  if (g_stale.exchange(0) != 0) {
    g_items.Clear();
    g_values.Clear();
  }
}

}  // namespace

QueryKey MakeQueryKey(orv::MediaItem* query) {
  QueryKey key;
  std::int32_t count = 0;
  // A null or unreadable query gives an empty key.
  if (!query || orv::Failed(query->GetCount(&count))) return key;
  for (std::int32_t i = 0; i < count; ++i) {
    orv::TagId tag = 0;
    std::int32_t instance = 0;
    query->GetTagAt(i, &tag);
    query->GetInstanceAt(i, &instance);
    QueryRecord record;
    record.words[0] = tag;
    // The instance of an ordinary tag is dropped, so it cannot make two otherwise equal queries
    // differ.
    record.words[1] = orv::IsExtendedTag(tag) ? static_cast<std::uint32_t>(instance) : 0;
    orv::Bstr text = nullptr;
    if (orv::Succeeded(query->GetStringAt(i, &text)) && text) {
      const std::uint32_t units = plat::text::SysStringLen(text);
      std::uint32_t hash = 0;
      // For "ab" the hash goes 0x61, rotated to 0x610, then 0x672, rotated to 0x6720; the byte
      // length is 4.
      for (std::uint32_t u = 0; u < units; ++u) hash = std::rotl(hash ^ text[u], 4);
      std::uint32_t crc = 0;
      orv::Crc32Update(crc, text, units * 2);
      record.words[2] = units * 2;
      record.words[3] = hash;
      record.words[4] = crc;
    }
    plat::text::SysFreeString(text);
    key.push_back(record);
  }
  // Sorting makes the key independent of the order in which the query lists its tags.
  std::sort(key.begin(), key.end());
  return key;
}

// A hit hands out a fresh clone that the caller must release, so changing it does not touch the
// cached collection.
HRESULT LookupItemsCache(orv::MediaItem* query, orv::MediaCollection** out) {
  if (!query || !out) return E_FAIL;
  QueryKey key = MakeQueryKey(query);
  std::lock_guard lock(State().urlLock);
  DropIfStale();
  auto it = g_items.entries.find(key);
  if (it == g_items.entries.end() || !it->second) return E_FAIL;
  *out = CloneCollection(it->second);
  return *out ? S_OK : E_FAIL;
}

HRESULT StoreItemsCache(orv::MediaItem* query, orv::MediaCollection* items) {
  if (!query || !items) return E_FAIL;
  QueryKey key = MakeQueryKey(query);
  // Cloned before the lock is taken, so the host call and the merge do not run under it. The cache
  // then owns this copy.
  orv::MediaCollection* copy = CloneCollection(items);
  if (!copy) return E_FAIL;
  std::lock_guard lock(State().urlLock);
  DropIfStale();
  g_items.Store(std::move(key), copy);
  return S_OK;
}

HRESULT LookupValuesCache(orv::MediaItem* query, orv::ValueList** out) {
  if (!query || !out) return E_FAIL;
  QueryKey key = MakeQueryKey(query);
  std::lock_guard lock(State().urlLock);
  DropIfStale();
  auto it = g_values.entries.find(key);
  if (it == g_values.entries.end() || !it->second) return E_FAIL;
  // The caller's own reference, taken under the lock so that another thread cannot evict and free
  // the list first.
  it->second->AddRef();
  *out = it->second;
  return S_OK;
}

HRESULT StoreValuesCache(orv::MediaItem* query, orv::ValueList* values) {
  if (!query || !values) return E_FAIL;
  QueryKey key = MakeQueryKey(query);
  std::lock_guard lock(State().urlLock);
  DropIfStale();
  // Must come before Store: if the same list is already cached under this key, Store releases the
  // old reference first, and this one keeps the object alive.
  values->AddRef();
  g_values.Store(std::move(key), values);
  return S_OK;
}

void ClearBrowserCaches() {
  std::lock_guard lock(State().urlLock);
  g_stale = 0;
  g_items.Clear();
  g_values.Clear();
}

// Takes no lock, so the event callback can mark a change without waiting for a lookup; the
// clearing happens later in DropIfStale.
void MarkBrowserCachesStale() { g_stale.fetch_add(1); }

std::size_t CachedValueLists() {
  std::lock_guard lock(State().urlLock);
  return g_values.entries.size();
}

orv::MediaCollection* CloneCollection(orv::MediaCollection* items) {
  if (!items) return nullptr;
  orv::MediaCollection* source = nullptr;
  if (orv::Failed(items->QueryInterface(orv::kIID_MediaCollectionEx, reinterpret_cast<void**>(&source))) || !source)
    return nullptr;
  orv::MediaCollection* copy = nullptr;
  HostCall(orv::HOSTMSG_EXPAND_ITEM, nullptr, 0, &copy, orv::kHostMsgPointerSize);
  // If the merge fails, the new collection is released, so a partly filled copy is not returned.
  if (copy && orv::Failed(copy->MergeFrom(source, 1))) {
    copy->Release();
    copy = nullptr;
  }
  source->Release();
  return copy;
}

void PrepareBrowseQuery(orv::MediaItem* query) {
  if (!query) return;
  std::uint32_t options = 0, size = sizeof options;
  // A failed read counts as no options set; otherwise the bits already there are kept.
  if (orv::Failed(query->GetExtendedBlob(orv::TAG_QUERY_PARAMS, orv::kQueryParamFlags, &options, &size))) options = 0;
  options |= orv::kQueryLoadKeyTag;
  query->SetValue(orv::TAG_QUERY_PARAMS, orv::kQueryParamFlags, &options, sizeof options);
  constexpr orv::TagId kSortTags[] = {orv::TAG_TITLE,        orv::TAG_DISPLAY_TITLE,
                                      orv::TAG_FILE_NAME,    orv::TAG_MEDIATYPE,
                                      orv::TAG_DERIVED_ALBUM_ARTIST, orv::TAG_ALBUM,
                                      orv::TAG_DISC_NUMBER,  orv::TAG_TRACK_NUMBER,
                                      orv::TAG_RELEASE_DATE};
  std::int32_t next = 0;
  for (orv::TagId tag : kSortTags) {
    std::int32_t at = -1;
    // Only added tags use up a number: if the query already has TAG_TITLE, the display title gets
    // index 0. The array's order is thus the sort order.
    if (orv::Succeeded(query->FindTag(tag, &at)) && at >= 0) continue;
    query->SetValue(orv::TAG_QUERY_KEY_TAG, next++, &tag, sizeof tag);
  }
}

void BrowserLibraryEventCallback(std::int32_t event, void*, const char16_t* text, const void* detail) {
  if (event == orv::EVT_LIBRARY_ITEM_ADDED) {
    void* item = nullptr;
    if (detail) std::memcpy(&item, static_cast<const std::uint8_t*>(detail) + orv::kItemAddedDetailItemOffset, sizeof item);
    // An addition counts only with both a text and an item; any other such event leaves the caches
    // alone.
    if (text && item) {
      g_addedItems.fetch_add(1);
      MarkBrowserCachesStale();
    }
    return;
  }
  MarkBrowserCachesStale();
  // Replaced items empty the caches at once rather than at the next lookup.
  if (event == orv::EVT_LIBRARY_ITEM_REPLACED) {
    std::lock_guard lock(State().urlLock);
    g_items.Clear();
    g_values.Clear();
  }
  // The exchange stands last on purpose: the counter is reset only when the event carries neither
  // detail nor text.
  if (event == orv::EVT_LIBRARY_ANALYZED && !detail && (!text || !*text) && g_addedItems.exchange(0) != 0)
    WakeCompilationDetection();
}

// Keeps the low 32 bits: handle 0x100020034 becomes 0x00020034. Attaching and checking must both
// go through here to match.
std::int32_t QueryContextOf(plat::ui::HWND dialog) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(dialog)));
}

void AttachCancelCallback(orv::MediaItem* query, plat::ui::HWND window, QueryCancelCallback callback,
                          std::atomic<std::int32_t>& handle) {
  std::int32_t registered = handle.load();
  // Zero means not registered, so after a failure the next attach tries again.
  if (!registered) {
    if (HostCall(orv::HOSTMSG_REGISTER_QUERY_CANCEL, reinterpret_cast<void*>(callback), orv::kHostMsgPointerSize,
                 &registered, sizeof registered) < 0)
      registered = 0;
    handle.store(registered);
  }
  if (!query || !registered) return;
  const std::int32_t context = QueryContextOf(window);
  query->SetValue(orv::TAG_QUERY_CANCEL, 1, &registered, sizeof registered);
  query->SetValue(orv::TAG_QUERY_CANCEL_CONTEXT, 1, &context, sizeof context);
}

void AttachQueryInterrupt(orv::MediaItem* query, plat::ui::HWND dialog) {
  // Cleared before the query runs, or QueryInterrupted would report a stop from an earlier one.
  g_queryStopped.store(false);
  AttachCancelCallback(query, dialog, &QueryInterruptCallback, g_cancelHandle);
}

bool QueryInterrupted() { return g_queryStopped.load(); }

std::int32_t QueryInterruptCallback(std::int32_t kind, std::int32_t context, void*, std::uint32_t, std::uint32_t* out,
                                    std::uint32_t* outSize) {
  namespace ui = plat::ui;
  // E_FAIL means "carry on" throughout this callback; only stop() returns 0.
  if (kind != 1 || !out || !outSize || *outSize != 4) return orv::E_FAIL;
  ui::HWND dialog = State().dialog;
  if (!dialog || QueryContextOf(dialog) != context || !ui::IsWindow(dialog)) return orv::E_FAIL;
  const auto stop = [&] {
    g_queryStopped.store(true);
    *out = 1;
    return 0;
  };
  // A key-down waiting for the list decides alone: Left stops the query, and with any other key
  // the menu bar is not looked at.
  ui::MSG waiting;
  if (ui::HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
      list && ui::PeekWaitingKey(list, ui::WM_KEYDOWN, ui::WM_KEYDOWN, &waiting))
    return waiting.wParam == ui::VK_LEFT ? stop() : orv::E_FAIL;
  ui::HWND bar = plat::controls::SHFindMenuBar(dialog);
  if (!bar) return orv::E_FAIL;
  // The bar that took the Back key over reads it as a key and hands it on as WM_HOTKEY.
  if (ui::PeekWaitingKey(bar, ui::WM_HOTKEY, ui::WM_HOTKEY, &waiting)) {
    // WM_HOTKEY carries the key in the high word: 0x001B0000 is Escape and stops the query, while
    // 0x001B1000 does not because bit 0x1000 is set.
    const auto word = static_cast<std::uintptr_t>(waiting.lParam);
    if (((word >> 16) & 0xFFFF) == ui::VK_ESCAPE && !(word & 0x1000)) return stop();
  }
  if (ui::PeekWaitingKey(bar, ui::WM_KEYDOWN, ui::WM_KEYDOWN, &waiting) && waiting.wParam == ui::VK_ESCAPE)
    return stop();
  return orv::E_FAIL;
}

}  // namespace gen_suite
