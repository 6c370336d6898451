/*
 * Turns one navigation step into a refilled list, a playlist addition or playback.
 * WebGuideNavigate takes an address from the view, the navigation stack or the selected row's
 * second column; BuildLevel passes it through ExpandGuideUrl, records it and fills the list, while
 * PlayWebEntry expands the shown level's address again to play or enqueue one entry. View, depth
 * and stacks live in the shared Nav() and State(): a build reads the depth as the level to build
 * and leaves it one higher. An Expansion's collection carries a reference that its receiver must
 * release.
 */
#include "gen_suite/web_guide.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/browser_view_ops.h"
#include "gen_suite/host.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/search_box.h"
#include "controls/list/uber_list.h"
#include "platform/controls/message_box.h"
#include "platform/ipc/named_event.h"
#include "platform/sync/waitable.h"
#include "platform/text/format.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"

namespace gen_suite {

namespace lv = plat::controls;
namespace ui = plat::ui;

namespace {

constexpr std::uint32_t kRemoteGetVersion = 100;
constexpr int kGuideImage = 6;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

void Release(orv::MediaCollection*& items) {
  if (items) items->Release();
  items = nullptr;
}

}  // namespace

// The first non-empty variable settles the answer: if its language is not in the table, later
// variables are not consulted and the result is 0x409. "de_DE.UTF-8" matches "de" and gives 0x400
// | 0x07 = 0x407.
std::uint32_t UserLocaleId() {
  struct Language {
    const char* code;
    std::uint32_t primary;
  };
  static constexpr Language kLanguages[] = {
      {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B},
      {"fr", 0x0C}, {"hu", 0x0E}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14},
      {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"sv", 0x1D}, {"tr", 0x1F}, {"zh", 0x04}};
  constexpr std::uint32_t kDefaultSublanguage = 1 << 10;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    const std::string_view locale(value);
    for (const Language& language : kLanguages) {
      const std::string_view code(language.code);
      // The code must be the whole language part, so the next character has to be a separator or
      // the end. "fil_PH" starts with "fi" but goes on with "l", and is not taken for Finnish.
      if (locale.starts_with(code) && (locale.size() == code.size() || locale[code.size()] == '_' ||
                                       locale[code.size()] == '.' || locale[code.size()] == '@'))
        return kDefaultSublanguage | language.primary;
    }
    break;  // the first one set decides
  }
  return kDefaultSublanguage | 0x09;
}

// With `extra` off, version and locale are ignored and the address comes back as given. With
// version 1 and locale 0x409 the default address gains "?v=1&lcid=1033", as both numbers are
// written in decimal.
std::u16string WebGuideRootUrl(std::u16string_view radioUrl, bool extra, std::int32_t version, std::uint32_t localeId) {
  std::u16string url(radioUrl);
  if (extra) url += plat::text::Format(u"?v=%d&lcid=%d", version, static_cast<std::int32_t>(localeId));
  return url;
}

// The player is asked for its version only when the query will be added. A setting that cannot be
// read falls back to the default address.
std::u16string WebGuideRootUrl() {
  EnsurePluginString(u"radioUrl", kDefaultRadioUrl);
  std::u16string radioUrl;
  if (!GetPluginString(u"radioUrl", &radioUrl, kRadioUrlChars)) radioUrl = kDefaultRadioUrl;
  const bool extra = GetPluginDword(u"radioUrlExtra", 1) != 0;
  const auto version = extra ? static_cast<std::int32_t>(RemoteCommand(kRemoteGetVersion, 0)) : 0;
  return WebGuideRootUrl(radioUrl, extra, version, extra ? UserLocaleId() : 0);
}

// nullopt means an ordinary address; an empty string still means a search, with no prompt text.
// The prompt ends at the next line break or, failing that, at the end of the text.
std::optional<std::u16string> SearchPrompt(std::u16string_view url) {
  const std::size_t marker = url.find(kSearchLine);
  if (marker == std::u16string_view::npos) return std::nullopt;
  std::u16string_view prompt = url.substr(marker + std::char_traits<char16_t>::length(kSearchLine));
  return std::u16string(prompt.substr(0, prompt.find(u"\r\n")));
}

std::u16string SubstituteSearchText(std::u16string_view url, std::u16string_view text) {
  constexpr std::u16string_view kQuery = u"%QUERY%";
  const std::size_t lines = url.find(u"\r\n");
  const std::u16string_view address = url.substr(0, lines);
  const std::u16string escaped = EscapeUrlQuery(Trimmed(text));
  std::u16string out;
  std::size_t from = 0;
  // The search resumes after the placeholder in the original address, not in the output, so a
  // typed text is never searched for placeholders itself.
  for (std::size_t at = address.find(kQuery); at != std::u16string_view::npos; at = address.find(kQuery, from)) {
    out.append(address.substr(from, at - from));
    out += escaped;
    from = at + kQuery.size();
  }
  out.append(address.substr(from));
  // A bare CR or LF has no place in an address, and beside an empty text it would join into a line break.
  std::erase_if(out, [](char16_t c) { return c == u'\r' || c == u'\n'; });
  // The lines go back on after the erasure above, so their own line breaks survive it. The test is
  // needed because substr throws when it starts at npos.
  if (lines != std::u16string_view::npos) out.append(url.substr(lines));
  return out;
}

// Both steering events exist before the host call, so that whoever handles the address can signal
// them during it; afterwards they are polled without waiting. Going back wins when both are set.
// An empty address skips the call and yields no items.
Expansion ExpandGuideUrl(const std::u16string& url, bool enqueuing) {
  using plat::ipc::NamedEvent;
  NamedEvent stay = NamedEvent::Create(kStayInPlaceEvent, false, false);
  NamedEvent back = NamedEvent::Create(kGoingBackEvent, false, false);
  Expansion result;
  if (!url.empty()) {
    WaitCursor wait;
    NamedEvent enqueue;
    if (enqueuing) enqueue = NamedEvent::Create(kEnqueuingEvent, true, true);
    State().startItem = 0;
    std::u16string in = url;
    // The host gets a pointer to a writable copy and a size in bytes that counts the terminating
    // NUL.
    HostCall(orv::HOSTMSG_EXPAND_PATH, in.data(), static_cast<std::uint32_t>((in.size() + 1) * sizeof(char16_t)),
             &result.items, orv::kHostMsgPointerSize);
    // A document that could not be fetched or read comes back empty: the same as none.
    std::int32_t count = 0;
    // A failed count and an empty collection both end as null, so callers need to test only the
    // pointer.
    if (result.items && (orv::Failed(result.items->GetCount(&count)) || count <= 0)) Release(result.items);
  }
  result.goingBack = back.valid() && back.Wait(0) == plat::sync::WAIT_OBJECT_0;
  result.stayInPlace = !result.goingBack && stay.valid() && stay.Wait(0) == plat::sync::WAIT_OBJECT_0;
  return result;
}

// The web views are taken as one unbroken run of rows, from webGuide up to but not including
// search.
bool IsWebView(std::int32_t view) {
  const ViewRows rows = CurrentViewRows();
  return view >= rows.webGuide && view < rows.search;
}

namespace {

bool IsRootView() { return Nav().view == CurrentViewRows().webGuide; }

std::u16string GuideEntryUrl() {
  // The lock covers the lookup and the copy of the address; the caller works on its own string
  // after the lock is gone. An index outside the list gives an empty address, which BuildLevel
  // turns into no change.
  std::lock_guard lock(State().urlLock);
  const std::int32_t index = Nav().view - CurrentViewRows().firstGuideEntry;
  const auto& urls = State().urls;
  return index >= 0 && index < static_cast<std::int32_t>(urls.size()) ? urls[static_cast<std::size_t>(index)].url
                                                                        : std::u16string();
}

std::u16string StartRowText() {
  for (const StartRow& row : BuildStartList())
    if (row.view == Nav().view) return row.text;
  return {};
}

int FolderImage() { return IsRootView() ? kGuideImage : GetBrowserUrlIcon(false, GuideEntryUrl().c_str()); }

void AppendFavorites(HWND list) {
  for (const FavoriteFeed& feed : FavoriteFeeds()) {
    const int row = AddListRow(list, feed.title, kGuideImage);
    // The second column carries the address. WebGuideNavigate reads it to open the row as a page
    // instead of playing it.
    if (row >= 0) orv::UberListSetItemText(list, row, 1, feed.url.c_str());
  }
}

// Every entry that is not a folder goes to the playlist; the count shows for a while.
void AddEntriesToPlaylist(HWND dialog, orv::MediaCollection* items) {
  std::int32_t count = 0, added = 0;
  items->GetCount(&count);
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t nested = 0;
    items->IsNestedAt(i, &nested);
    orv::MediaItem* item = nullptr;
    // Folders and unreadable entries are passed over but still belong to `count`, so the message
    // can show fewer added than found.
    if (nested || orv::Failed(items->GetItem(i, &item)) || !item) continue;
    orv::Bstr source = nullptr;
    if (orv::Succeeded(item->GetSource(&source)) && source && source[0]) {
      HostCall(orv::HOSTMSG_ADD_TO_PLAYLIST, source, (plat::text::SysStringLen(source) + 1) * 2, nullptr, 0);
      ++added;
    }
    plat::text::SysFreeString(source);
    item->Release();
  }
  if (count > 0) ShowStatusMessage(dialog, plat::text::Format(LoadText(245), count, added));
}

std::int32_t BuildLevel(HWND dialog, std::u16string url, std::int32_t action, int chosenRow, bool rebuild);

// The entry at the selected row: played or enqueued from a fresh expansion of the level's URL.
std::int32_t PlayWebEntry(HWND dialog, std::int32_t action, int row) {
  // This must come before the expansion, which resets startItem to 0: list row 3 with startItem 20
  // is entry 23 of the collection.
  const std::int32_t index = row + State().startItem;
  Expansion expansion = ExpandGuideUrl(GetNavigationUrl(Nav().depth), true);
  orv::MediaCollection* items = expansion.items;
  if (!items) return 0;
  std::int32_t count = 0;
  items->GetCount(&count);
  // The page is fetched anew, so it can hold fewer entries than the list that was clicked.
  if (index < 0 || index >= count) {
    Release(items);
    return 0;
  }
  if (action == 2) {
    items->KeepOnly(&index, 1);
    HandItemsToPlayer(items);
    ShowRowAdded(dialog, row);
  } else if (IsRootView()) {
    // At the root just the chosen entry is played, now at index 0. On lower pages the whole
    // collection goes to the player and starts at the chosen index.
    items->KeepOnly(&index, 1);
    PlayItemsAndClose(dialog, items, 0);
  } else {
    PlayItemsAndClose(dialog, items, index);
  }
  Release(items);
  return 0;
}

// Delete at the root removes a favourite guide entry (they follow the directory's rows).
std::int32_t DeleteFavorite(HWND dialog, int row) {
  HWND list = BrowserList(dialog);
  auto& favorites = FavoriteFeeds();
  // Favourites are the last rows. With 12 rows and 3 favourites the first is row 9, so deleting
  // row 10 erases favourite 1.
  const int first = orv::UberListGetItemCount(list) - static_cast<int>(favorites.size());
  if (Nav().depth != 1 || !IsRootView() || row < first || favorites.empty()) return 0;
  favorites.erase(favorites.begin() + (row - first));
  SaveFavoriteFeeds();
  // Depth 0 makes BuildLevel fill the root level again, and its rebuild flag leaves the navigation
  // stacks alone.
  Nav().depth = 0;
  return BuildLevel(dialog, WebGuideRootUrl(), -1, -1, true);
}

// Shows, or with action 2 enqueues, the page at `url` for the level in nav.depth. A rebuild pushes
// nothing on the stacks, repeats a search with the kept text instead of asking, and restores the
// selection. If nothing can be expanded, the list and depth normally stay as they were.
std::int32_t BuildLevel(HWND dialog, std::u16string url, std::int32_t action, int chosenRow, bool rebuild) {
  Navigation& nav = Nav();
  const std::int32_t depth = nav.depth;
  if (const std::optional<std::u16string> prompt = SearchPrompt(url)) {
    std::u16string text;
    if (rebuild) {
      text = SearchText();
    } else if (std::optional<std::u16string> answer = RunSearchDialog(dialog, *prompt)) {
      text = std::move(*answer);
    } else {
      return 0;
    }
    url = SubstituteSearchText(url, text);
  }
  const bool enqueue = action == 2;
  Expansion expansion = ExpandGuideUrl(url, enqueue);
  orv::MediaCollection* items = expansion.items;
  // With level 1 on screen the depth is 2: a plain step builds level 2, staying in place replaces
  // level 1, and going back replaces level 0.
  std::int32_t level = depth - (expansion.goingBack ? 2 : expansion.stayInPlace ? 1 : 0);
  if (expansion.goingBack && (!items || level < 0)) {
    // Nothing to show in its place: the level above is built again.
    Release(items);
    nav.depth = std::max(level, -1);
    return nav.depth < 0 ? BrowseNavigate(dialog, -1) : WebGuideNavigate(dialog, -1);
  }
  if (!items) return 0;
  HWND list = BrowserList(dialog);
  if (!rebuild) {
    // A walk from the start list begins the stacks afresh.
    if (level == 0) {
      State().urlStack.clear();
      State().selectionStack.clear();
    }
    PushNavigationSelection(level, chosenRow);
    PushNavigationUrl(level, url);
  }
  if (enqueue) {
    AddEntriesToPlaylist(dialog, items);
    Release(items);
    return 0;
  }
  nav.webList = true;
  nav.rangeFirst = nav.rangeLast = -1;
  nav.showsItems = false;
  std::u16string title;
  {
    orv::Bstr name = nullptr;
    if (orv::Succeeded(items->GetName(&name)) && name) title.assign(name, plat::text::SysStringLen(name));
    plat::text::SysFreeString(name);
  }
  // Unnamed pages take the name of what was chosen.
  if (title.empty() && level == 0) title = StartRowText();
  // The chosen row's text has to be read before ClearList removes it.
  if (title.empty() && chosenRow >= 0 && !rebuild) title = ListRowText(list, chosenRow, 0);
  if (title.empty()) title = ui::GetWindowTextString(dialog);
  ui::SetWindowText(dialog, title.c_str());
  ClearList(list);
  FillListFromCollection(list, items, FolderImage(), false);
  Release(items);
  if (level == 0 && IsRootView()) {
    const int first = orv::UberListGetItemCount(list);
    AppendFavorites(list);
    if (orv::UberListGetItemCount(list) > first) {
      nav.rangeFirst = first;
      nav.rangeLast = orv::UberListGetItemCount(list) - 1;
    }
  }
  // The row chosen on this level was pushed when the level below it was built, at level + 1, and
  // the getter counts one higher than the push.
  if (rebuild) SelectListRow(list, GetNavigationSelection(level + 2));
  nav.depth = level + 1;
  return 0;
}

}  // namespace

std::int32_t WebGuideNavigate(HWND dialog, std::int32_t action) {
  Navigation& nav = Nav();
  HWND list = BrowserList(dialog);
  const bool rebuild = action < 0;
  const int row = SelectedListRow(list);
  if (nav.depth <= 0) {
    nav.depth = 0;
    if (action == 3) return 0;
    if (!IsRootView()) return BuildLevel(dialog, GuideEntryUrl(), action, row, rebuild);
    // The consent is stored only after Yes, so after No the question returns at the next visit.
    if (GetPluginDword(u"radioDataUsageWarning", 0) == 0) {
      if (AskOrvanto(dialog, 223, lv::MB_YESNO) != lv::IDYES) {
        // The guide stays unloaded, shown as an empty level that Back leaves.
        ClearList(list);
        ui::SetWindowText(dialog, StartRowText().c_str());
        nav.webList = false;
        nav.depth = 1;
        return 0;
      }
      SetPluginDword(u"radioDataUsageWarning", 1);
    }
    return BuildLevel(dialog, WebGuideRootUrl(), action, row, rebuild);
  }
  // On a rebuild the depth already names the level to build, so its address is found at depth + 1;
  // PlayWebEntry, whose depth is one above the shown level, uses the depth itself.
  if (rebuild) return BuildLevel(dialog, GetNavigationUrl(nav.depth + 1), action, -1, true);
  if (row < 0) return 0;
  if (action == 3) return DeleteFavorite(dialog, row);
  // A row with an address in its second column opens as a page; one without is an entry to play or
  // enqueue.
  const std::u16string source = ListRowText(list, row, 1);
  if (source.empty()) return PlayWebEntry(dialog, action, row);
  return BuildLevel(dialog, source, action, row, false);
}

}  // namespace gen_suite
