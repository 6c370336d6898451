/*
 * Tests playlist entries against one tag and a stored text so the player can pass over them, and
 * offers a menu command that opens the settings of that test. Requests from the host arrive in
 * MediaFilterOnRequest: a skip request ends in MediaFilterSkips, while the menu requests build on
 * one another through g_menuActive and g_menuContext, so the menu query has to come before
 * context, insert and command. Init caches the filter text and adds the handler; quit removes it.
 */
#include "gen_suite/media_filter.h"

#include <cstring>
#include <string>

#include "gen_suite/host.h"
#include "gen_suite/player_link.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/tag_choice.h"
#include "platform/controls/menus.h"
#include "platform/text/case.h"
#include "pluginapi/host_requests.h"

namespace gen_suite {

namespace ui = plat::ui;

namespace {

constexpr std::uint32_t kRecord = 2;
constexpr char16_t kEnableValue[] = u"fenable";
constexpr char16_t kExcludeValue[] = u"fexclude";
constexpr char16_t kTagValue[] = u"ftagType";
constexpr char16_t kMatchValue[] = u"fmatch";
constexpr std::uint32_t kFilterCommand = 2301;
// The skin's play menu and the playlist's entry menu.
constexpr std::uint32_t kPlayMenu = 1;

const TagDialog kFilterDialog{.templateId = 102,
                              .tagValue = kTagValue,
                              .textValue = kMatchValue,
                              .enableValue = kEnableValue,
                              .excludeValue = kExcludeValue};

// Only the text is cached. The enable flag, the exclude flag and the tag are read from the
// settings at each use, so a changed text takes effect only after LoadFilterText.
std::u16string g_filterText;  // lower-cased
bool g_handlerAdded = false;
// The menu being built and the playlist index it was built for.
bool g_menuActive = false;
std::int32_t g_menuContext = 0;

void LoadFilterText() {
  std::u16string text;
  GetPluginString(kMatchValue, &text, kPluginShortStringChars);
  g_filterText = plat::text::ToLower(text);
}

// Here `out` brings the chosen command in; nothing is written back. The answer is E_FAIL on every
// path, also after the dialog ran.
std::int32_t OnMenuCommand(void* out, std::uint32_t* outSize) {
  std::int32_t chosen = 0;
  if (!out || !outSize || *outSize != sizeof chosen || !g_menuActive) return orv::E_FAIL;
  std::memcpy(&chosen, out, sizeof chosen);
  if (chosen != static_cast<std::int32_t>(kFilterCommand)) return orv::E_FAIL;
  orv::MediaItem* item = nullptr;
  char16_t path[260] = {};
  std::int32_t index = g_menuContext;
  // The entry the menu was built for is looked up by its path; if that gives no item, the playing
  // entry (-1) stands in.
  if (HostCall(orv::HOSTMSG_GET_PLAYLIST_FILE, &index, sizeof index, path, sizeof path) >= 0 && path[0])
    HostCall(orv::HOSTMSG_GET_ITEM_FOR_PATH, path, sizeof path, &item, orv::kHostMsgPointerSize);
  if (!item) item = PlaylistItem(-1);
  if (!item) return orv::E_FAIL;
  RunMediaFilterDialog(Record(kRecord).hwndParent, item);
  item->Release();
  return orv::E_FAIL;
}

}  // namespace

// The text is reloaded whatever the dialog answered, so the next skip request compares with the
// stored value.
std::intptr_t RunMediaFilterDialog(ui::HWND owner, orv::MediaItem* names) {
  const std::intptr_t result = RunTagDialog(owner, kFilterDialog, names);
  LoadFilterText();
  return result;
}

// Both sides are lower-cased: with the text "live", the title "Live at Home" contains it, so it is
// kept normally and skipped when exclude is set. A missing tag counts as not containing the text.
// An empty text counts as contained in every entry, so nothing is skipped without exclude and
// everything is with it.
bool MediaFilterSkips(orv::MediaItem* item) {
  bool contains = true;
  if (!g_filterText.empty()) {
    const std::optional<std::u16string> value = ItemString(item, FilterChoiceTag(GetPluginDword(kTagValue, 0)));
    contains = value && plat::text::ToLower(*value).find(g_filterText) != std::u16string::npos;
  }
  return GetPluginDword(kExcludeValue, 0) ? contains : !contains;
}

std::int32_t MediaFilterOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize) {
  // A probe only asks whether a code is handled, so it is answered before any setting or playlist
  // is touched. A code added below needs its case here too.
  if (code & orv::HOSTREQ_PROBE) {
    switch (code & ~orv::HOSTREQ_PROBE) {
      case 0:
      case orv::HOSTREQ_SKIP_ENTRY:
      case orv::HOSTREQ_MENU_CONTEXT:
      case orv::HOSTREQ_MENU_QUERY:
      case orv::HOSTREQ_MENU_INSERT:
      case orv::HOSTREQ_MENU_COMMAND: return 0;
      default: return orv::E_FAIL;
    }
  }
  // An answer of 0 means skip the entry; E_FAIL leaves it alone, which is also the result when the
  // filter is off, Local Content is not playing or the entry has no item.
  if (code == orv::HOSTREQ_SKIP_ENTRY) {
    if (!GetPluginDword(kEnableValue, 0)) return orv::E_FAIL;
    const std::int32_t index = CurrentPlaylistIndex(kRecord);
    if (!PlayingLocalContent()) return orv::E_FAIL;
    orv::MediaItem* item = PlaylistItem(index);
    if (!item) return orv::E_FAIL;
    const bool skip = MediaFilterSkips(item);
    item->Release();
    return skip ? 0 : orv::E_FAIL;
  }
  if (!PlayingLocalContent()) return orv::E_FAIL;
  switch (code) {
    case orv::HOSTREQ_MENU_QUERY: {
      std::uint32_t kind = 0;
      if (in && inSize == sizeof kind) std::memcpy(&kind, in, sizeof kind);
      // Set anew by every query, so a query for another kind of menu also switches off the
      // context, insert and command requests that follow it.
      g_menuActive = in && inSize == sizeof kind && kind == kPlayMenu;
      return g_menuActive ? 0 : orv::E_FAIL;
    }
    case orv::HOSTREQ_MENU_CONTEXT:
      if (g_menuActive && in && inSize == sizeof g_menuContext) std::memcpy(&g_menuContext, in, sizeof g_menuContext);
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_INSERT:
      if (g_menuActive && in) {
        const std::u16string text = LoadText(119);
        plat::controls::AppendMenu(static_cast<plat::controls::HMENU>(in), plat::controls::MF_STRING, kFilterCommand,
                                   text.c_str());
      }
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_COMMAND: return OnMenuCommand(out, outSize);
    default: return orv::E_FAIL;
  }
}

std::int32_t MediaFilterInit() {
  // The default has to be ensured before the text is loaded, or the first run would cache the text
  // without it.
  EnsurePluginString(kMatchValue, LoadText(120));
  LoadFilterText();
  if (Record(kRecord).hostCall && !g_handlerAdded) {
    // Stays false when adding fails, so a later init may try again and quit has nothing to remove.
    g_handlerAdded = AddRequestHandler(Record(kRecord).hostCall, MediaFilterOnRequest) >= 0;
  }
  return 0;
}

void MediaFilterQuit() {
  if (!g_handlerAdded) return;
  RemoveRequestHandler(HostCall, MediaFilterOnRequest);
  g_handlerAdded = false;
}

void MediaFilterConfig(ui::HWND parent) {
  // The first entry's item supplies the tag names for the dialog; with an empty playlist no dialog
  // opens.
  orv::MediaItem* names = FirstPlaylistItem();
  if (!names) return;
  RunMediaFilterDialog(parent, names);
  names->Release();
}

void MediaFilterAbout(ui::HWND parent) {
  SuiteMessageBox(parent, 118);
}

}  // namespace gen_suite
