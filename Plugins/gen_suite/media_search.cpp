/*
 * Runs a keyword search over the media library and hands back one sorted collection.
 * MediaSearchRun reads the text and tag choice from the settings, then runs either one query for
 * the chosen tag or one for each common tag, reusing a single query object and merging the
 * results. While a query runs, the library calls SearchCancelCallback on its own thread; it shares
 * the window and the cancelled flag with the search through atomics. The remaining functions serve
 * the settings dialog and its labels.
 */
#include "gen_suite/media_search.h"

#include <atomic>

#include "gen_suite/browser_cache.h"
#include "gen_suite/host.h"
#include "gen_suite/player_link.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/tag_choice.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"

namespace gen_suite {

namespace ui = plat::ui;

namespace {

constexpr char16_t kMatchValue[] = u"smatch";
constexpr char16_t kTagValue[] = u"stagType";
// The order matters: the first tag's collection receives the matches of the later ones, and a key
// that is already waiting can prevent only the later queries from starting.
constexpr orv::TagId kCommonTags[] = {orv::TAG_ARTIST, orv::TAG_ALBUM, orv::TAG_TITLE, orv::TAG_ALBUM_ARTIST};
constexpr std::int32_t kKeywordPhrase = 9;

std::u16string g_searchText;

const TagDialog kSearchDialog{.templateId = 103,
                              .commonEntry = true,
                              .alwaysMenuBar = true,
                              .tagValue = kTagValue,
                              .textValue = kMatchValue};

bool KeyWaiting(ui::HWND window) { return window && ui::IsKeyMessageWaiting(window); }

// The window whose keystrokes stop the running search, and whether one did.
std::atomic<ui::HWND> g_cancelWindow{nullptr};
// Cleared at the start of each run and left standing afterwards, so MediaSearchCancelled can be
// asked once the search has returned.
std::atomic<bool> g_cancelled{false};
std::atomic<std::int32_t> g_cancelHandle{0};

// The library asks it (kind 1, out size 4) while a query runs, from its own thread.
std::int32_t SearchCancelCallback(std::int32_t kind, std::int32_t context, void*, std::uint32_t, std::uint32_t* out,
                                  std::uint32_t* outSize) {
  if (kind != 1 || !out || !outSize || *outSize != 4) return orv::E_FAIL;
  const ui::HWND window = g_cancelWindow.load();
  // The context must be the one belonging to the current window, so a call made for some other
  // query is refused.
  if (!window || QueryContextOf(window) != context || !KeyWaiting(window)) return orv::E_FAIL;
  // Remembers the key for the loop over the common tags, which must stop even if the key message
  // is no longer waiting by then.
  g_cancelled.store(true);
  *out = 1;
  return 0;
}

void AttachSearchCancel(orv::MediaItem* query, ui::HWND window) {
  // Stored before the callback is attached, since the library may call from its own thread as soon
  // as it is. A null window is stored too, and then no callback is attached.
  g_cancelWindow.store(window);
  if (window) AttachCancelCallback(query, window, &SearchCancelCallback, g_cancelHandle);
}

// Returns null when the host gives no collection; otherwise the caller holds a reference to
// release.
orv::MediaCollection* RunQuery(orv::MediaItem* query) {
  orv::MediaCollection* found = nullptr;
  HostCall(orv::HOSTMSG_LIBRARY_RUN_QUERY, query, orv::kHostMsgPointerSize, &found, orv::kHostMsgPointerSize);
  return found;
}

// A condition has two parts: the text stored under the tag, and the operator stored under
// TAG_QUERY_OPERATOR with the tag's id as its index.
void SetCondition(orv::MediaItem* query, orv::TagId tag, const std::u16string& text) {
  query->SetString(tag, text.c_str());
  const std::int32_t op = kKeywordPhrase;
  query->SetValue(orv::TAG_QUERY_OPERATOR, static_cast<std::int32_t>(tag), &op, sizeof op);
}

// Takes back both parts of SetCondition. The query object is reused, so without this the next
// query would still carry the previous tag's condition.
void RemoveCondition(orv::MediaItem* query, orv::TagId tag) {
  query->RemoveTag(tag);
  orv::MediaItemEx* ex = nullptr;
  if (orv::Succeeded(query->QueryInterface(orv::kIID_MediaItemEx, reinterpret_cast<void**>(&ex))) && ex) {
    ex->RemoveValue(orv::TAG_QUERY_OPERATOR, static_cast<std::int32_t>(tag));
    ex->Release();
  }
}

}  // namespace

std::int32_t MediaSearchInit() {
  EnsurePluginString(kMatchValue, LoadText(126));
  std::u16string text;
  GetPluginString(kMatchValue, &text, kPluginShortStringChars);
  g_searchText = plat::text::ToLower(text);
  return 0;
}

std::u16string MediaSearchText() { return g_searchText; }

bool MediaSearchCancelled() { return g_cancelled.load(); }

std::intptr_t RunMediaSearchDialog(ui::HWND owner, orv::MediaItem* names) {
  return RunTagDialog(owner, kSearchDialog, names);
}

void MediaSearchConfig(ui::HWND parent) {
  orv::MediaItem* names = FirstPlaylistItem();
  if (!names) return;
  RunMediaSearchDialog(parent, names);
  names->Release();
}

void MediaSearchAbout(ui::HWND parent) {
  SuiteMessageBox(parent, 125);
}

std::u16string SearchTagLabel(std::uint32_t stagType, orv::MediaItem* names) {
  const orv::TagId tag = SearchChoiceTag(stagType);
  return tag ? TagDisplayName(names, tag) : LoadText(124);
}

std::int32_t MediaSearchRun(orv::MediaCollection** out, ui::HWND cancelWindow) {
  if (!out) return 0;
  *out = nullptr;
  std::u16string text;
  GetPluginString(kMatchValue, &text, kPluginShortStringChars);
  g_searchText = text;
  orv::MediaItem* query = nullptr;
  HostCall(orv::HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0, &query, orv::kHostMsgPointerSize);
  if (!query) return 0;
  ui::SetWaitCursor(true);
  // Reset before the callback is attached; the other way round, a key reported early could be
  // wiped out, and without the reset an old key would end this search after its first query.
  g_cancelled.store(false);
  AttachSearchCancel(query, cancelWindow);

  PrepareBrowseQuery(query);
  // The media type and its not-equal operator form one condition that keeps nested items out. It
  // stays on the query through all the tag queries, as RemoveCondition touches only the tag it is
  // given.
  query->SetGuid(orv::TAG_MEDIATYPE, &orv::kMediaTypeNestedGuid);
  const std::int32_t notNested = orv::kQueryOperatorGuidNotEqual;
  query->SetValue(orv::TAG_QUERY_OPERATOR, static_cast<std::int32_t>(orv::TAG_MEDIATYPE), &notNested, sizeof notNested);

  orv::MediaCollection* result = nullptr;
  // A choice that maps to tag 0 means the common tags, which takes the other branch.
  if (const orv::TagId tag = SearchChoiceTag(GetPluginDword(kTagValue, 0))) {
    SetCondition(query, tag, text);
    result = RunQuery(query);
  } else {
    bool first = true;
    orv::TagId previous = 0;
    for (orv::TagId tag : kCommonTags) {
      if (!first && (g_cancelled.load() || KeyWaiting(cancelWindow))) break;  // searched again after the key
      if (previous) RemoveCondition(query, previous);
      SetCondition(query, tag, text);
      previous = tag;
      orv::MediaCollection* found = RunQuery(query);
      if (first) {
        result = found;
        first = false;
      } else if (found) {
        if (result) result->AppendCollection(found, 0);  // items already found are not added again
        found->Release();
      }
    }
  }

  // Cleared before the query is released, so a late call of the callback finds no window and
  // refuses.
  g_cancelWindow.store(nullptr);
  ui::SetWaitCursor(false);
  if (result) {
    // Sorting waits until all results are merged, because appended matches would otherwise stand
    // behind the first tag's. Album artist, album and track number keep each album together in
    // track order.
    constexpr orv::TagId kKeys[] = {orv::TAG_DERIVED_ALBUM_ARTIST, orv::TAG_ALBUM, orv::TAG_TRACK_NUMBER};
    constexpr std::int32_t kAscending[] = {1, 1, 1};
    result->Sort(kKeys, kAscending, 3);
    *out = result;
  }
  query->Release();
  return 0;
}

}  // namespace gen_suite
