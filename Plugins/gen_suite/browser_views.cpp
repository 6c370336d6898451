/*
 * Runs the steps of the browser's library, playlist and search views. A step reads the shared
 * Navigation record, whose depth says which level comes next, and the selected row, then either
 * fills the dialog's list or plays, enqueues or deletes what the row stands for. Library levels
 * become a query item that goes through the cache to the host and returns groups or items. The
 * opened playlist and the search result are held here between steps because later actions address
 * their entries by row position. Artwork source and playlist editor are optional host objects.
 */
#include "gen_suite/browser_views.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "controls/list/uber_list.h"
#include "gen_suite/art_loader.h"
#include "gen_suite/browser_cache.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/browser_view_ops.h"
#include "gen_suite/host.h"
#include "gen_suite/library_status.h"
#include "gen_suite/list_sort.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/media_search.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/podcast_handler.h"
#include "gen_suite/search_box.h"
#include "gen_suite/tag_choice.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/artwork_image_source.h"
#include "pluginapi/playlist_editor.h"
#include "pluginapi/window_messages.h"

namespace gen_suite {

namespace lv = plat::controls;
namespace ui = plat::ui;

namespace {

// Remote codes and button actions of WMU_BUTTON_ACTION.
constexpr std::uint32_t kRemoteSetShuffle = 109;

// Markers of a chosen value and of the Playlists view's command rows.
constexpr char16_t kShuffleValue[] = u"~**SHUFFLE**~";
// These stand in the source column where a playlist row has its path. PlaylistsLevel0Action
// compares them on a tap and ignores the other actions on a source that starts with "+". The new
// playlist's marker is also kept as the path in levels[0].second, so a rebuild knows what to show
// again.
constexpr char16_t kSaveCurrent[] = u"+0", kNewPlaylist[] = u"+1", kNewSmartPlaylist[] = u"+3";

constexpr int kIconNested = 6, kIconShuffle = 14, kIconAll = 8, kIconPlaylist = 4, kIconSmartPlaylist = 13,
              kIconSaveCurrent = 3, kIconSearchResult = 4, kIconEditor = 3;
constexpr ui::UINT kCmdBack = 40015;

// Null keeps every podcast group; otherwise a group for which it returns true is left out of the
// Podcasts view's first level.
PodcastGroupFilter g_podcastFilter = nullptr;

// The last opened playlist, with the one reference held here. Path and items change together,
// since OpenPlaylist takes an equal path as proof that the items belong to it.
struct CachedPlaylist {
  std::u16string path;
  orv::MediaCollection* items = nullptr;
};
CachedPlaylist g_playlist;
// The last search's answer, whose order is the order of the list's rows; held until the next
// search or ReleaseCachedPlaylist.
orv::MediaCollection* g_searchResult = nullptr;
orv::ArtworkImageSource* g_artSource = nullptr;
std::uint32_t g_artImageList = 0;  // what the art source answered for the registered size
bool g_artSizeRegistered = false;
// Null when the host offers no editor; the editor's row and the row for a new smart playlist are
// then left out.
orv::PlaylistEditor* g_editor = nullptr;

// Releases a held reference and clears the variable, so that a second call does nothing.
template <class T>
void ReleaseInto(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

int RowCount(HWND list) { return orv::UberListGetItemCount(list); }

void SetRowSource(HWND list, int row, const std::u16string& source) {
  if (row >= 0 && !source.empty()) orv::UberListSetItemText(list, row, 1, source.c_str());
}

void SetTitle(HWND dialog, const std::u16string& title) { ui::SetWindowText(dialog, title.c_str()); }

// Empty when the item is null, the call fails or there is no source. The text is copied by its
// stored length and freed on every path; SysFreeString accepts null.
std::u16string ItemSourceOf(orv::MediaItem* item) {
  std::u16string source;
  orv::Bstr text = nullptr;
  if (item && orv::Succeeded(item->GetSource(&text)) && text) source.assign(text, plat::text::SysStringLen(text));
  plat::text::SysFreeString(text);
  return source;
}

std::u16string ItemString(orv::MediaItem* item, orv::TagId tag) {
  std::u16string value;
  orv::Bstr text = nullptr;
  if (item && orv::Succeeded(item->GetString(tag, &text)) && text) value.assign(text, plat::text::SysStringLen(text));
  plat::text::SysFreeString(text);
  return value;
}

// A null collection or a negative count gives 0, so loops over it do nothing and bounds checks
// against it reject every index.
std::int32_t Count(orv::MediaCollection* items) {
  std::int32_t n = 0;
  if (items) items->GetCount(&n);
  return std::max(n, 0);
}

// "%s" in a text of the string table replaced by `value`.
std::u16string Format(std::uint32_t id, const std::u16string& value) {
  std::u16string text = LoadText(id);
  // Only the first "%s" is replaced, by plain insertion, so a "%" inside the value is not
  // interpreted. A text without "%s" comes back unchanged.
  if (const std::size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, value);
  return text;
}

// A file name without its folder and extension.
std::u16string BaseName(const std::u16string& path) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which takes the whole
  // string. "music/a.b.m3u" gives "a.b", while ".m3u" stays whole because its dot is at position
  // 0.
  std::u16string name = path.substr(path.find_last_of(u"/\\") + 1);
  if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

void ShowAdded(HWND dialog, int row, bool all) {
  if (all)
    ShowStatusMessage(dialog, LoadText(236));
  else
    ShowRowAdded(dialog, row);
}

// Asks before deleting the file; removes the row when it is gone. False when nothing was deleted.
bool ConfirmAndDelete(HWND dialog, HWND list, int row, const std::u16string& path) {
  // An empty path, or one that does not exist, gets a warning in place of the question, and the
  // row stays.
  if (path.empty() || !plat::files::PathExists(path)) {
    AskOrvanto(dialog, 226, lv::MB_OK | lv::MB_ICONWARNING);
    return false;
  }
  const std::u16string question = Format(224, path), caption = LoadText(114);
  if (lv::MessageBox(dialog, question.c_str(), caption.c_str(), lv::MB_YESNO | lv::MB_ICONQUESTION) != lv::IDYES)
    return false;
  if (!DeleteMediaFile(path)) {
    AskOrvanto(dialog, 225, lv::MB_OK | lv::MB_ICONWARNING);
    return false;
  }
  // The row goes only after the file has been deleted. On true the callers adjust their row range
  // or cached entries, which must keep matching the rows.
  orv::UberListDeleteItem(list, row);
  return true;
}

// ---- Library views ----------------------------------------------------------------------------------------

BrowseRow TableRow(std::int32_t view) {
  const std::vector<BrowseRow>& table = State().browseTable;
  // A view outside the pruned table gives a row of zero tags. Tag 0 counts as an item level in
  // ListsItems, so no grouping is tried for it.
  if (view < 0 || view >= static_cast<std::int32_t>(table.size())) return {};
  return table[static_cast<std::size_t>(view)];
}

orv::TagId LevelTag(const BrowseRow& row, int level) {
  return level >= 0 && level < kBrowseTableLevels ? row[static_cast<std::size_t>(level)] : 0;
}

bool ListsItems(orv::TagId tag) { return tag == 0 || tag == orv::TAG_TITLE; }

// A level lists items by its tag, or because "Shuffle All" was chosen on the view's first level.
bool LevelListsItems(const std::array<LevelRecord, kLevels>& levels, int level) {
  if (level < 0 || level >= kLevels) return false;
  return ListsItems(levels[static_cast<std::size_t>(level)].tag) || (level == 1 && levels[0].value == kShuffleValue);
}

// Art rows for a level of albums: on the first level of a view before Podcasts whose first tag is album,
// deeper on album levels of the views before Videos (before Podcasts when no Videos row is there).
bool ArtModeFor(std::int32_t view, int depth, orv::TagId levelTag) {
  if (!ArtworkSourceReady() || levelTag != orv::TAG_ALBUM) return false;
  const std::int32_t podcasts = CurrentViewRows().podcasts;
  if (depth == 0) return view < podcasts;
  // With Podcasts at row 8 and videos served, this is 7: view 7 can show art on its first level,
  // since 7 < 8, but not deeper, since 7 < 7 fails.
  const std::int32_t videos = State().videosServed ? podcasts - 1 : podcasts;
  return view < videos;
}

// All parameters share one tag; the instance number tells them apart.
void SetParam(orv::MediaItem* query, std::int32_t instance, std::int32_t value) {
  query->SetValue(orv::TAG_QUERY_PARAMS, instance, &value, sizeof value);
}

// The operator is filed under the number of the tag it changes, so it must name the same tag as
// the value it goes with.
void SetOperator(orv::MediaItem* query, orv::TagId tag, std::int32_t op) {
  query->SetValue(orv::TAG_QUERY_OPERATOR, static_cast<std::int32_t>(tag), &op, sizeof op);
}

// The query of level `d` of the view, from the chosen values of the levels above it.
void BuildLibraryQuery(orv::MediaItem* query, std::int32_t view, int d, const std::array<LevelRecord, kLevels>& levels,
                       bool rebuild, bool art, bool group = true) {
  const LibraryView kind = LibraryViewOf(view);
  // The setting picks the collection searched: 1 the network one, 2 whatever is not in
  // kCollectionOther, and any other value, 0 included, the device's.
  switch (GetPluginDword(u"BrowserSourceCollection", 0)) {
    case 1: query->SetGuid(orv::TAG_COLLECTION, &orv::kCollectionNetwork); break;
    case 2:
      query->SetGuid(orv::TAG_COLLECTION, &orv::kCollectionOther);
      SetOperator(query, orv::TAG_COLLECTION, orv::kQueryOperatorGuidNotEqual);
      break;
    default: query->SetGuid(orv::TAG_COLLECTION, &orv::kCollectionDevice); break;
  }
  AddPodcastSubtypeMatch(query, kind == LibraryView::Podcasts);
  switch (kind) {
    case LibraryView::Videos: query->SetGuid(orv::TAG_MEDIATYPE, &orv::kMediaTypeVideoGuid); break;
    case LibraryView::Images: query->SetGuid(orv::TAG_MEDIATYPE, &orv::kMediaTypeImageGuid); break;
    case LibraryView::Podcasts:
      // Podcasts asks for every media type but images, so audio and video episodes both match.
      query->SetGuid(orv::TAG_MEDIATYPE, &orv::kMediaTypeImageGuid);
      SetOperator(query, orv::TAG_MEDIATYPE, orv::kQueryOperatorGuidNotEqual);
      break;
    default: query->SetGuid(orv::TAG_MEDIATYPE, &orv::kMediaTypeAudioGuid); break;
  }
  const orv::TagId tag = d < kLevels ? levels[static_cast<std::size_t>(d)].tag : 0;
  // With this parameter the query asks for groups by the level's tag. Item levels, and actions
  // that pass group as false, leave it out and get the items themselves.
  if (group && !ListsItems(tag)) SetParam(query, orv::kQueryParamTag, static_cast<std::int32_t>(tag));
  std::int32_t options = 16;
  const bool plainView = kind == LibraryView::Songs || kind == LibraryView::Tags;
  if (GetPluginDword(u"includeInferred", 0) == 0 && plainView) options |= 1;
  // The options add up by level and view: an album list on the first level of a Tags view with
  // includeInferred at 0 gets 16 + 1 + 8 = 25. The test for the 8 is the one FillGroups uses for
  // asking a second text, so the two should stay alike.
  if (tag == orv::TAG_ALBUM && (art || d == 0)) options |= 8;
  if (tag == orv::TAG_RELEASE_DATE) options |= 64;
  SetParam(query, orv::kQueryParamFlags, options);
  SetParam(query, orv::kQueryParamValidity, 2);
  // Shuffle All on the first level means the whole view, so no chosen value narrows the query.
  const bool shuffleAll = d == 1 && levels[0].value == kShuffleValue;
  std::int32_t missing = 0;
  for (int k = 0; k < d && k < kLevels && !shuffleAll; ++k) {
    const LevelRecord& chosen = levels[static_cast<std::size_t>(k)];
    // An action on an item row picks its item by position from the whole list.
    if (k == d - 1 && tag == 0) continue;
    if (chosen.value == kAllValues || chosen.tag == 0) continue;
    // An empty value is the Unknown group, so its tag is listed as missing instead of being
    // compared with an empty string. The counter gives each such tag its own slot: two Unknown
    // levels fill 0 and 1.
    if (chosen.value.empty()) {
      const auto absent = static_cast<std::int32_t>(chosen.tag);
      query->SetValue(orv::TAG_QUERY_MISSING, missing++, &absent, sizeof absent);
      continue;
    }
    query->SetString(chosen.tag, chosen.value.c_str());
    if (chosen.tag == orv::TAG_RELEASE_DATE) SetOperator(query, chosen.tag, orv::kQueryOperatorDateStartsWith);
  }
  const auto albumWithSecond = [&](int k) {
    return k >= 0 && k < kLevels && levels[static_cast<std::size_t>(k)].tag == orv::TAG_ALBUM &&
           !levels[static_cast<std::size_t>(k)].second.empty();
  };
  // An album is matched by its album artist too, else two albums of the same title would be
  // merged. The album may be the level just above or, except on a rebuild, the one above that. On
  // the first level d - 1 is -1, which the lambda's bounds test turns down.
  if (albumWithSecond(d - 1))
    query->SetString(orv::TAG_DERIVED_ALBUM_ARTIST, levels[static_cast<std::size_t>(d - 1)].second.c_str());
  else if (!rebuild && albumWithSecond(d - 2))
    query->SetString(orv::TAG_DERIVED_ALBUM_ARTIST, levels[static_cast<std::size_t>(d - 2)].second.c_str());
}

// The items of the query (through the cache), sorted as the view lists them; the caller's reference.
orv::MediaCollection* RunItemsQuery(orv::MediaItem* query, std::int32_t view) {
  PrepareBrowseQuery(query);
  orv::MediaCollection* items = nullptr;
  if (orv::Failed(LookupItemsCache(query, &items)) || !items) {
    // Cleared again after the lookup, so that a host call that answers nothing leaves null, which
    // is the test for failure.
    items = nullptr;
    HostCall(orv::HOSTMSG_LIBRARY_RUN_QUERY, query, orv::kHostMsgPointerSize, &items, orv::kHostMsgPointerSize);
    // A query the user left is not finished: nothing of it is used or kept.
    if (items && QueryInterrupted()) ReleaseInto(items);
    if (!items) return nullptr;
    StoreItemsCache(query, items);
  }
  // This default order serves the Tags views; the file name settles ties between items with equal
  // album, disc and track.
  std::array<orv::TagId, 5> keys = {orv::TAG_DERIVED_ALBUM_ARTIST, orv::TAG_ALBUM, orv::TAG_DISC_NUMBER,
                                    orv::TAG_TRACK_NUMBER, orv::TAG_FILE_NAME};
  std::array<std::int32_t, 5> ascending = {1, 1, 1, 1, 1};
  switch (LibraryViewOf(view)) {
    case LibraryView::Podcasts:
      keys = {orv::TAG_DERIVED_ALBUM_ARTIST, orv::TAG_ALBUM, orv::TAG_DISC_NUMBER, orv::TAG_TRACK_NUMBER,
              orv::TAG_RELEASE_DATE};
      // The last key runs downwards: among episodes equal in artist, album, disc and track the
      // newest release comes first.
      ascending = {1, 1, 1, 1, 0};
      break;
    case LibraryView::Songs:
    case LibraryView::Images:
    case LibraryView::Videos:
      keys = {orv::TAG_TITLE, orv::TAG_DERIVED_ALBUM_ARTIST, orv::TAG_ALBUM, orv::TAG_DISC_NUMBER,
              orv::TAG_TRACK_NUMBER};
      break;
    default: break;
  }
  // Sorting comes after both ways of getting the items, so an answer from the cache is ordered for
  // the view now asking. LibraryAction depends on it: it runs the query again and picks an item by
  // row position, which holds only while both runs sort alike.
  items->Sort(keys.data(), ascending.data(), static_cast<std::int32_t>(keys.size()));
  return items;
}

// Takes the same path as RunItemsQuery, cache first and then the host, but for group values and
// without a sort. Null means no answer or an interrupted one; otherwise the caller releases the
// result.
orv::ValueList* RunGroupQuery(orv::MediaItem* query) {
  orv::ValueList* values = nullptr;
  if (orv::Succeeded(LookupValuesCache(query, &values)) && values) return values;
  values = nullptr;
  HostCall(orv::HOSTMSG_LIBRARY_GROUP_QUERY, query, orv::kHostMsgPointerSize, &values, orv::kHostMsgPointerSize);
  if (values && QueryInterrupted()) ReleaseInto(values);
  if (values) StoreValuesCache(query, values);
  return values;
}

struct GroupRow {
  std::u16string value, second;
};

// Each value arrives as one string, with the second text packed behind the marker and closed by
// "~" as FillGroups asked. "Blue", the marker and "Ann~" become value "Blue" and second "Ann";
// without a marker the whole string is the value.
std::vector<GroupRow> ReadGroups(orv::ValueList* values) {
  std::vector<GroupRow> rows;
  orv::ValuePosition* position = nullptr;
  orv::Bstr text = nullptr;
  for (orv::HRESULT hr = values->GetFirst(&position, &text); orv::Succeeded(hr) && position;
       hr = values->GetNext(&position, &text)) {
    GroupRow row;
    if (text) row.value.assign(text, plat::text::SysStringLen(text));
    plat::text::SysFreeString(text);
    // Cleared after the free: if the next GetNext fails without writing it, the free after the
    // loop would otherwise get the same string twice.
    text = nullptr;
    if (const std::size_t at = row.value.find(kSecondTextMarker); at != std::u16string::npos) {
      row.second = row.value.substr(at + std::char_traits<char16_t>::length(kSecondTextMarker));
      if (!row.second.empty() && row.second.back() == u'~') row.second.pop_back();
      row.value.resize(at);
    }
    rows.push_back(std::move(row));
  }
  plat::text::SysFreeString(text);
  return rows;
}

// The chosen value of the selected row, its second text split off an album row.
void ChooseRow(HWND list, int row, LevelRecord* chosen) {
  const std::uint32_t flags = ListRowFlags(list, row);
  // The auto-select row stands for the single group after it.
  if ((flags & kRowAutoSelect) && row + 1 < RowCount(list)) {
    ChooseRow(list, row + 1, chosen);
    return;
  }
  // Cleared first, so that the second text of an earlier choice can't narrow the query for another
  // row.
  chosen->second.clear();
  if (flags & kRowShuffleAll) {
    chosen->value = kShuffleValue;
    return;
  }
  if (flags & kRowAll) {
    chosen->value = kAllValues;
    return;
  }
  chosen->value = ListRowText(list, row, 0).substr(0, 260);
  const std::u16string source = ListRowText(list, row, 1);
  const std::size_t at = source.find(kSecondTextMarker);
  if (chosen->tag != orv::TAG_ALBUM || at == std::u16string::npos) return;
  // An album row reads "Blue (Ann)" and its source column holds the marker and "Ann". Cutting 3 +
  // 3 characters, the name plus a blank and two brackets, from the 10 shown leaves "Blue", the
  // value the query has to match. A text too short for this is kept whole, without a second text.
  std::u16string second = source.substr(at + std::char_traits<char16_t>::length(kSecondTextMarker));
  if (second.empty() || chosen->value.size() < second.size() + 3) return;
  chosen->value.resize(chosen->value.size() - second.size() - 3);
  chosen->second = std::move(second);
}

// A tag's name as a title: its second word starts with a capital ("Song title" reads "Song Title").
std::u16string TagLabel(orv::MediaItem* names, orv::TagId tag) {
  std::u16string label;
  TagDisplayName(names, tag, &label);
  if (const std::size_t blank = label.find(u' '); blank != std::u16string::npos && blank + 1 < label.size())
    label[blank + 1] = plat::text::ToUpper(label[blank + 1]);
  return label;
}

// Fills a group level; false when the library answered nothing.
bool FillGroups(ViewStep& step, std::int32_t view, int d, const std::array<LevelRecord, kLevels>& levels, bool art,
                int leading) {
  const orv::TagId tag = levels[static_cast<std::size_t>(d)].tag;
  const bool podcasts = LibraryViewOf(view) == LibraryView::Podcasts;
  const bool withSecond = tag == orv::TAG_ALBUM && (art || d == 0);
  if (withSecond) {
    // The album artist, or the feed for podcasts, comes along with each album. Texts 1 and 2 set
    // the marker before it and the "~" after it, at which ReadGroups splits.
    SetParam(step.query, orv::kQueryParamSecondTag,
             static_cast<std::int32_t>(podcasts ? orv::TAG_ITUNES_TRACK_WEB_FEED : orv::TAG_DERIVED_ALBUM_ARTIST));
    step.query->SetValue(orv::TAG_QUERY_TEXT, 1, kSecondTextMarker, sizeof kSecondTextMarker);
    step.query->SetValue(orv::TAG_QUERY_TEXT, 2, u"~", sizeof u"~");
  }
  orv::ValueList* values = RunGroupQuery(step.query);
  if (!values) return false;
  std::vector<GroupRow> rows = ReadGroups(values);
  values->Release();
  // The filter is given the second text, so it has to run before the next step empties it. The
  // emptying keeps a podcast's feed out of the row's text and source.
  if (podcasts && d == 0 && g_podcastFilter)
    std::erase_if(rows, [](const GroupRow& row) { return g_podcastFilter(row.value, row.second); });
  if (podcasts) {
    for (GroupRow& row : rows) row.second.clear();
  }
  // Art rows ask for their picture when first drawn; the placeholder stands in until it comes.
  const int image = art ? lv::I_IMAGECALLBACK : TagImageIndex(tag);
  for (const GroupRow& group : rows) {
    // Column 0 gets what the user reads, column 1 the marker and second text from which ChooseRow
    // later restores the bare value. A group without a value keeps an empty text and is marked
    // kRowUnknown, for which RowLabel supplies the words.
    std::u16string text = group.value;
    if (!group.second.empty()) text += u" (" + group.second + u")";
    const int row = InsertListRow(step.list, RowCount(step.list), text, image, group.value.empty() ? kRowUnknown : 0);
    if (!group.second.empty()) SetRowSource(step.list, row, kSecondTextMarker + group.second);
  }
  // The Artist view lists its albums by album artist (the source column), those without one first.
  if (withSecond && view == 1 && UberListSortByColumn(step.list, 1, true)) SelectListRow(step.list, 0);
  // The pseudo row: a single group opens at once, else "Shuffle All" on a view's first level (not in
  // Artist and Album), else "All".
  if (podcasts && d == 0) return true;
  // An empty answer stays empty ("No Results"): there is no group to open.
  if (rows.empty()) return true;
  // Below 2 means exactly one group here, as an empty answer has already returned. With three
  // groups, view 3 gets Shuffle All on its first level, view 1 gets All there, and deeper levels
  // get All in every view. The row goes in at `leading`, below the kept rows and above the groups.
  if (rows.size() < 2) {
    if (GetPluginDword(u"BrowserAutoSelect", 1) != 0) InsertListRow(step.list, leading, u"", image, kRowAutoSelect);
  } else if (d == 0 && view != 1 && view != 2) {
    InsertListRow(step.list, leading, u"", kIconShuffle, kRowShuffleAll);
  } else {
    InsertListRow(step.list, leading, u"", art ? lv::I_IMAGECALLBACK : kIconAll, kRowAll);
  }
  return true;
}

void FillItems(ViewStep& step, orv::MediaCollection* items, std::int32_t view, int leading) {
  // Rows are counted before and after filling, so the range covers what was really added. An empty
  // list given 5 items has the range 0 to 4; without items the last row is one below the first, an
  // empty range.
  const int before = RowCount(step.list);
  FillListFromCollection(step.list, items, kIconNested, LibraryViewOf(view) == LibraryView::Podcasts);
  Navigation& nav = Nav();
  nav.showsItems = true;
  const int count = RowCount(step.list) - before;
  nav.rangeFirst = before;
  nav.rangeLast = before + count - 1;
  // The Shuffle All row pushes the items down by one, so 0 to 4 becomes 1 to 5. A single item gets
  // no such row; LibraryAction counts on this same limit when it turns a row into an index, so
  // both must change together.
  if (count >= 2) {
    InsertListRow(step.list, leading, u"", kIconShuffle, kRowShuffleAll);
    nav.rangeFirst = before + 1;
    nav.rangeLast = before + count;
  }
}

void SelectMatching(HWND list, const LevelRecord& chosen) {
  // Puts together the text FillGroups gave the row, "Blue (Ann)" for an album with a second text,
  // and the first equal row is selected. Rows for Shuffle All and All have no text and are matched
  // by their flags. Without a match the selection is left alone.
  std::u16string wanted = chosen.value;
  if (!chosen.second.empty()) wanted += u" (" + chosen.second + u")";
  for (int row = 0; row < RowCount(list); ++row) {
    const std::uint32_t flags = ListRowFlags(list, row);
    const bool match = (flags & kRowShuffleAll)   ? chosen.value == kShuffleValue
                       : (flags & kRowAll)        ? chosen.value == kAllValues
                       : (flags & kRowAutoSelect) ? false
                                                  : ListRowText(list, row, 0) == wanted;
    if (match) {
      SelectListRow(list, row);
      return;
    }
  }
}

std::int32_t BuildLibraryLevel(ViewStep& step, int d, bool rebuild) {
  Navigation& nav = Nav();
  const std::int32_t view = nav.view;
  const BrowseRow table = TableRow(view);
  // The query is built from a copy. The shared levels are replaced before LevelTitle is called,
  // since that function reads them from Nav().
  std::array<LevelRecord, kLevels> levels = nav.levels;
  if (d >= kLevels) return 0;
  if (!rebuild) {
    // Going forward, the new level starts with its tag and no value, and the selected row is read
    // into the level above. That has to happen before ClearList removes the row. A rebuild keeps
    // the recorded values, by which SelectMatching finds the earlier choice.
    levels[static_cast<std::size_t>(d)] = LevelRecord{LevelTag(table, d), {}, {}};
    if (d >= 1) ChooseRow(step.list, step.row, &levels[static_cast<std::size_t>(d - 1)]);
  }
  const orv::TagId tag = levels[static_cast<std::size_t>(d)].tag;
  const bool art = ArtModeFor(view, d, tag);
  BuildLibraryQuery(step.query, view, d, levels, rebuild, art);
  AttachQueryInterrupt(step.query, step.dialog);
  nav.levels = levels;
  const int leading = step.keepRows ? CountLeadingFlaggedRows(step.list) : 0;
  if (!step.keepRows) ClearList(step.list);
  SetTitle(step.dialog, LevelTitle(view, d, step.names));
  const bool shuffleAll = d == 1 && levels[0].value == kShuffleValue;
  if (!ListsItems(tag) && !shuffleAll) {
    FillGroups(step, view, d, levels, art, leading);
  } else if (orv::MediaCollection* items = RunItemsQuery(step.query, view)) {
    FillItems(step, items, view, leading);
    items->Release();
  }
  // Depth counts the levels opened, so showing level 0 leaves it at 1. It advances even when the
  // query gave nothing.
  nav.depth = d + 1;
  if (art) ShowAlbumArt(step.dialog, true);
  if (rebuild) SelectMatching(step.list, levels[static_cast<std::size_t>(d)]);
  return 0;
}

std::int32_t LibraryAction(ViewStep& step, int d) {
  Navigation& nav = Nav();
  const std::int32_t view = nav.view;
  const int leading = CountLeadingFlaggedRows(step.list);
  // Rows that CountLeadingFlaggedRows counts are taken off first; an action on one of them gives a
  // negative number and ends here.
  const int row = step.row - leading;
  if (row < 0 || d < 1) return 0;
  const std::uint32_t flags = ListRowFlags(step.list, step.row);
  // The list on screen is level d - 1. An item level runs its own query again; a group level runs
  // the query of level d, narrowed by the chosen group as if it had been opened. Both pass group
  // as false, so items come back and not further groups.
  const bool itemLevel = LevelListsItems(nav.levels, d - 1);
  if (itemLevel) {
    // The items of the list itself, the row's item picked by position.
    BuildLibraryQuery(step.query, view, d - 1, nav.levels, false, false, false);
  } else {
    // The items of the chosen group.
    std::array<LevelRecord, kLevels> levels = nav.levels;
    if (d < kLevels) levels[static_cast<std::size_t>(d)] = LevelRecord{LevelTag(TableRow(view), d), {}, {}};
    ChooseRow(step.list, step.row, &levels[static_cast<std::size_t>(d - 1)]);
    BuildLibraryQuery(step.query, view, d, levels, false, false, false);
  }
  // A delete waits for its whole answer.
  if (step.action != kActionDelete) AttachQueryInterrupt(step.query, step.dialog);
  orv::MediaCollection* items = RunItemsQuery(step.query, view);
  if (!items) return 0;
  const bool itemRow = itemLevel && !(flags & kRowShuffleAll);
  // -1 stands for everything shuffled, 0 for a group from its start. On a level with two or more
  // items the Shuffle All row stands above them, so row 3 is item 2; a lone item has no such row,
  // so row 0 is item 0.
  std::int32_t index = 0;
  if (flags & kRowShuffleAll)
    index = -1;
  else if (itemRow)
    index = row - (Count(items) > 1 ? 1 : 0);
  switch (step.action) {
    case kActionPlay:
      // Shuffle is set before the items are handed over. Picking one song in Songs leaves the
      // player's setting as it is, while the other views switch it off, so that a chosen group
      // plays in its sorted order.
      if (index < 0)
        RemoteCommand(kRemoteSetShuffle, 1);
      else if (LibraryViewOf(view) != LibraryView::Songs)
        RemoteCommand(kRemoteSetShuffle, 0);
      PlayItemsAndClose(step.dialog, items, index);
      break;
    case kActionEnqueue:
      // The collection is changed before the player gets it: Shuffle All sends everything in
      // random order, an item row sends that one item, and a group row sends the whole group.
      if (index < 0) {
        items->Shuffle();
      } else if (itemRow) {
        items->KeepOnly(&index, 1);
      }
      HandItemsToPlayer(items);
      ShowAdded(step.dialog, step.row, index < 0);
      break;
    case kActionDelete: {
      // Only an item row has a single file to delete; for groups and Shuffle All nothing happens.
      if (!itemRow || index < 0) break;
      orv::MediaItem* item = nullptr;
      items->GetItem(index, &item);
      const std::u16string path = ItemSourceOf(item);
      if (item) item->Release();
      if (ConfirmAndDelete(step.dialog, step.list, step.row, path)) {
        // One row fewer: 1 to 5 becomes 1 to 4. The lower bound lets the last row fall to one
        // below the first, the form of an empty range, and no further.
        nav.rangeLast = std::max(nav.rangeFirst - 1, nav.rangeLast - 1);
      }
      break;
    }
    default: break;
  }
  items->Release();
  return 0;
}

// ---- Playlists ------------------------------------------------------------------------------------------

bool IsSmartPlaylistPath(const std::u16string& path) {
  // The length is tested first: for a path under five characters size() - 5 would wrap and substr
  // would throw. Case is ignored, so "a.OSPL" counts too.
  return path.size() >= 5 && plat::text::ToLower(path.substr(path.size() - 5)) == u".ospl";
}

// The playlist editor's label for a kind of row; empty without an editor or a label.
std::u16string EditorLabel(std::int32_t kind) {
  std::u16string label;
  orv::Bstr text = nullptr;
  if (g_editor && orv::Succeeded(g_editor->GetLabel(kind, &text)) && text)
    label.assign(text, plat::text::SysStringLen(text));
  plat::text::SysFreeString(text);
  return label;
}

// The editor's row on top of an opened playlist (the marker of a new playlist included); item rows
// follow it.
void InsertEditorRow(HWND list, const std::u16string& path) {
  const std::u16string label =
      EditorLabel(IsSmartPlaylistPath(path) ? orv::PLAYLIST_EDITOR_EDIT_SMART : orv::PLAYLIST_EDITOR_EDIT_PLAIN);
  // Without a label no row goes in, which is why callers ask HasEditorRow before they allow for
  // it. Inserted at 0, it shifts rows already in the list down by one.
  if (!label.empty()) InsertListRow(list, 0, label, kIconEditor, kRowEditor);
}

bool HasEditorRow(HWND list) { return RowCount(list) > 0 && (ListRowFlags(list, 0) & kRowEditor); }

// The playlist at `path` as the player reads it (the cached one when it is the same); not the caller's.
orv::MediaCollection* OpenPlaylist(const std::u16string& path) {
  // The result belongs to the cache and is good until the next ReleaseCachedPlaylist, which
  // opening another path also calls. Code that has to cut it down for the player takes a
  // PlaylistCopy.
  if (g_playlist.items && g_playlist.path == path) return g_playlist.items;
  ReleaseCachedPlaylist();
  std::u16string text = path;
  orv::MediaItem* item = nullptr;
  // The size is in bytes and includes the terminator: a path of 5 characters goes as (5 + 1) * 2 =
  // 12.
  HostCall(orv::HOSTMSG_CREATE_ITEM_FOR_PATH, text.data(), static_cast<std::uint32_t>((text.size() + 1) * 2), &item,
           orv::kHostMsgPointerSize);
  if (!item) return nullptr;
  constexpr orv::TagId kRead[] = {orv::TAG_TITLE, orv::TAG_DISPLAY_TITLE, orv::TAG_FILE_NAME, orv::TAG_MEDIATYPE};
  for (std::int32_t i = 0; i < 4; ++i) item->SetValue(orv::TAG_QUERY_KEY_TAG, i, &kRead[i], sizeof kRead[i]);
  orv::MediaCollection* items = nullptr;
  HostCall(orv::HOSTMSG_EXPAND_ITEM, item, orv::kHostMsgPointerSize, &items, orv::kHostMsgPointerSize);
  item->Release();
  if (!items) return nullptr;
  // Cached only once the host gave a collection, so a playlist that could not be read is asked for
  // again next time.
  g_playlist = {path, items};
  return items;
}

std::int32_t Bookmark(const std::u16string& path) {
  std::u16string text = path;
  // Starts at -1, so that a call that succeeds without writing an entry also reads as no bookmark.
  std::int32_t entry = -1;
  if (HostCall(orv::HOSTMSG_GET_BOOKMARK, text.data(), static_cast<std::uint32_t>((text.size() + 1) * 2), &entry,
               sizeof entry) < 0)
    return -1;
  return entry;
}

void FillPlaylists(ViewStep& step, bool rebuild, int deletedAt) {
  Navigation& nav = Nav();
  ClearList(step.list);
  SetTitle(step.dialog, LoadText(213));
  nav.levels[0].tag = 0;
  std::uint32_t flags = orv::HOSTQUERY_WITH_FAVORITES;
  orv::MediaCollection* playlists = nullptr;
  HostCall(orv::HOSTMSG_QUERY_PLAYLISTS, &flags, sizeof flags, &playlists, orv::kHostMsgPointerSize);
  const orv::TagId keys[] = {orv::TAG_MEDIASUBTYPE, orv::TAG_FILE_NAME};
  // The media subtype comes first, in the direction the setting gives (0, the default, is
  // descending), then the file name within a subtype.
  const std::int32_t ascending[] = {static_cast<std::int32_t>(GetPluginDword(u"BrowserSortSmartPlaylist", 0)), 1};
  if (playlists) playlists->Sort(keys, ascending, 2);
  // A command is a plain row whose source is a marker in place of a path. Actions recognise it by
  // column 1 and not by position, which shifts because two of the three commands are conditional.
  const auto command = [&](const std::u16string& text, int image, const char16_t* marker) {
    const int row = InsertListRow(step.list, RowCount(step.list), text, image, 0);
    SetRowSource(step.list, row, marker);
    orv::UberListSetItemState(step.list, row, kOverlayMarked, kOverlayMask);
  };
  command(LoadText(227), kIconPlaylist, kNewPlaylist);
  if (const std::u16string label = EditorLabel(orv::PLAYLIST_EDITOR_NEW_SMART); !label.empty())
    command(label, kIconSmartPlaylist, kNewSmartPlaylist);
  if (!IsLocalContentPlaylist()) command(LoadText(228), kIconSaveCurrent, kSaveCurrent);
  // With all three command rows this is 3, and four playlists make the range 3 to 6. With no
  // playlist the last row would be 2, below the first, and both become -1.
  const int first = RowCount(step.list);
  for (std::int32_t i = 0; i < Count(playlists); ++i) {
    orv::MediaItem* item = nullptr;
    if (orv::Failed(playlists->GetItem(i, &item)) || !item) continue;
    const std::u16string path = ItemSourceOf(item);
    std::u16string name = ItemString(item, orv::TAG_FILE_NAME);
    if (name.empty()) name = BaseName(path);
    const bool smart = IsSmartPlaylistPath(path);
    SetRowSource(step.list, InsertListRow(step.list, RowCount(step.list), name, smart ? kIconSmartPlaylist : kIconPlaylist, 0),
                 path);
    item->Release();
  }
  if (playlists) playlists->Release();
  nav.rangeFirst = first;
  nav.rangeLast = RowCount(step.list) - 1;
  if (nav.rangeLast < first) nav.rangeFirst = nav.rangeLast = -1;
  nav.depth = 1;
  // After a delete the row that moved up is selected. SelectListRow clamps the number, so deleting
  // row 6 of seven rows selects row 5.
  if (deletedAt >= 0)
    SelectListRow(step.list, deletedAt);
  else if (rebuild)
    SelectMatching(step.list, nav.levels[0]);
  else if (RowCount(step.list) > first)
    SelectListRow(step.list, first);
}

// Level 1: the entries of the playlist at `path`, titled `name`.
std::int32_t ShowPlaylist(ViewStep& step, const std::u16string& path, const std::u16string& name) {
  orv::MediaCollection* items = OpenPlaylist(path);
  // A playlist that can't be opened leaves list, title and depth as they were; the step for a new
  // smart playlist tells success by depth being 2.
  if (!items) return 0;
  Navigation& nav = Nav();
  // Recorded for later steps: a rebuild opens the playlist again from these two, and the editor's
  // row finds its playlist by the path.
  nav.levels[0].value = name;
  nav.levels[0].second = path;
  ClearList(step.list);
  SetTitle(step.dialog, name);
  FillListFromCollection(step.list, items, kIconNested, false);
  InsertEditorRow(step.list, path);
  const int offset = HasEditorRow(step.list) ? 1 : 0;
  nav.showsItems = true;
  nav.rangeFirst = 0;
  nav.rangeLast = RowCount(step.list) - 1;
  nav.depth = 2;
  // A bookmark is an entry number, so with the editor's row on top entry 4 is on row 5. One past
  // the end of the list is ignored.
  if (const std::int32_t entry = Bookmark(path); entry >= 0 && entry + offset < RowCount(step.list))
    SelectListRow(step.list, entry + offset);
  else if (offset && RowCount(step.list) == 1)
    SelectListRow(step.list, 0);
  return 0;
}

// "New Playlist": the player's emptied playlist, shown with the hint or with only the editor's row.
void ShowNewPlaylist(ViewStep& step) {
  Navigation& nav = Nav();
  ClearList(step.list);
  SetTitle(step.dialog, LoadText(216));
  nav.emptyText = Format(230, EnqueueGestureName());
  InsertEditorRow(step.list, kNewPlaylist);
  if (HasEditorRow(step.list)) {
    nav.rangeFirst = nav.rangeLast = 0;
    SelectListRow(step.list, 0);
  }
  nav.depth = 2;
}

// A copy of the playlist reduced to one entry (all of them with -1), for the player to take.
orv::MediaCollection* PlaylistCopy(orv::MediaCollection* items, std::int32_t only) {
  // KeepOnly cuts a collection down in place. Done on the cached playlist, it would drop entries
  // that the rows on screen still address, so a clone is cut instead.
  orv::MediaCollection* copy = CloneCollection(items);
  if (copy && only >= 0) copy->KeepOnly(&only, 1);
  return copy;
}

void PlayPlaylist(HWND dialog, orv::MediaCollection* items, std::int32_t start, bool touchBookmark) {
  PlayItemsAndClose(dialog, items, start);
  if (touchBookmark) HostCall(orv::HOSTMSG_TOUCH_BOOKMARK, &start, sizeof start, items, orv::kHostMsgPointerSize);
}

// The playlist row's play and enqueue, which also serve the editor's row at level 1.
void PlayOrEnqueuePlaylist(ViewStep& step, const std::u16string& path) {
  orv::MediaCollection* items = OpenPlaylist(path);
  if (!items) return;
  if (step.action == kActionPlay) {
    // No bookmark (-1) plays from entry 0 and leaves the bookmark untouched; a bookmark of 7
    // starts at entry 7 and is touched.
    const std::int32_t bookmark = Bookmark(path);
    PlayPlaylist(step.dialog, items, std::max(bookmark, 0), bookmark >= 0);
  } else if (step.action == kActionEnqueue) {
    if (orv::MediaCollection* copy = PlaylistCopy(items, -1)) {
      HandItemsToPlayer(copy);
      copy->Release();
      ShowAdded(step.dialog, step.row, false);
    }
  }
}

std::int32_t PlaylistsLevel0Action(ViewStep& step) {
  Navigation& nav = Nav();
  // Source and text are copied before any branch clears the list they come from.
  const std::u16string source = ListRowText(step.list, step.row, 1);
  const std::u16string text = ListRowText(step.list, step.row, 0);
  if (step.action == kActionSelect) {
    if (source == kSaveCurrent) {
      char16_t saved[520] = {};
      HWND owner = step.dialog;
      HostCall(orv::HOSTMSG_PLAYLIST_SAVE_AS, &owner, orv::kHostMsgPointerSize, saved, sizeof saved);
      // An empty answer means there is no saved file to show: commandFlag is set, and the list and
      // depth stay as they are.
      if (!saved[0]) {
        nav.commandFlag = true;
        return 0;
      }
      return ShowPlaylist(step, saved, BaseName(saved));
    }
    if (source == kNewPlaylist) {
      HostCall(orv::HOSTMSG_PLAYLIST_CLEAR, nullptr, 0, nullptr, 0);
      ReleaseCachedPlaylist();
      nav.levels[0].value = text;
      nav.levels[0].second = kNewPlaylist;
      ShowNewPlaylist(step);
      return 0;
    }
    if (source == kNewSmartPlaylist) {
      orv::Bstr made = nullptr;
      std::u16string path;
      if (g_editor && orv::Succeeded(g_editor->CreateSmartPlaylist(step.dialog, &made)) && made)
        path.assign(made, plat::text::SysStringLen(made));
      plat::text::SysFreeString(made);
      if (!path.empty()) {
        ShowPlaylist(step, path, BaseName(path));
        // Depth 2 shows that the new playlist opened. If none was made or it could not be opened,
        // the dialog gets the back command, posted so that it runs after this step has returned.
        if (nav.depth == 2) return 0;
      }
      ui::PostMessage(step.dialog, ui::WM_COMMAND, kCmdBack, 0);
      return 0;
    }
    nav.levels[0].value = text;
    return ShowPlaylist(step, source, text);
  }
  // Play, enqueue and delete need a path; command rows have a "+" marker instead, and a row
  // without a source has nothing to act on.
  if (source.empty() || source.starts_with(u"+")) return 0;
  if (step.action == kActionDelete) {
    if (ConfirmAndDelete(step.dialog, step.list, step.row, source)) {
      // The cached entries go with their file, else opening the same path later would show them
      // again.
      if (g_playlist.path == source) ReleaseCachedPlaylist();
      FillPlaylists(step, false, step.row);
    }
    return 0;
  }
  PlayOrEnqueuePlaylist(step, source);
  return 0;
}

// The editor's row: the editor runs first, then the action goes to the playlist as a whole.
std::int32_t EditorRowAction(ViewStep& step) {
  const std::u16string path = Nav().levels[0].second;
  std::int32_t changed = 0;
  if (g_editor) {
    if (IsSmartPlaylistPath(path)) {
      g_editor->EditSmartPlaylist(step.dialog, path.c_str(), &changed);
    } else if (path == kNewPlaylist) {
      // A new playlist has no file, so the editor gets the player's current playlist as a
      // collection, which is released afterwards.
      orv::MediaCollection* current = nullptr;
      HostCall(orv::HOSTMSG_PLAYLIST_TO_ITEMS, nullptr, 0, &current, orv::kHostMsgPointerSize);
      if (current) {
        g_editor->EditPlaylist(step.dialog, current, &changed);
        current->Release();
      }
    } else if (orv::MediaCollection* items = OpenPlaylist(path)) {
      g_editor->EditPlaylist(step.dialog, items, &changed);
    }
  }
  // The cached entries date from before the edit. Dropping them makes the ShowPlaylist or play
  // that follows read the playlist again.
  if (changed) ReleaseCachedPlaylist();
  // The marker is no path that could be opened: a tap shows the new playlist again and the other
  // actions end here.
  if (path == kNewPlaylist) {
    if (step.action == kActionSelect) ShowNewPlaylist(step);
    return 0;
  }
  switch (step.action) {
    case kActionSelect: return ShowPlaylist(step, path, Nav().levels[0].value);
    case kActionPlay:
    case kActionEnqueue: PlayOrEnqueuePlaylist(step, path); break;
    default: break;
  }
  return 0;
}

std::int32_t PlaylistsLevel1Action(ViewStep& step) {
  if (step.row == 0 && HasEditorRow(step.list)) return EditorRowAction(step);
  orv::MediaCollection* items = g_playlist.items;
  if (!items) return 0;
  // Entries are addressed by position, so the editor's row is taken off: row 4 is entry 3 with it
  // and entry 4 without it.
  const std::int32_t entry = step.row - (HasEditorRow(step.list) ? 1 : 0);
  if (entry < 0 || entry >= Count(items)) return 0;
  switch (step.action) {
    case kActionSelect:
    case kActionPlay: PlayPlaylist(step.dialog, items, entry, true); break;
    case kActionEnqueue:
      if (orv::MediaCollection* copy = PlaylistCopy(items, entry)) {
        HandItemsToPlayer(copy);
        copy->Release();
        ShowAdded(step.dialog, step.row, false);
      }
      break;
    case kActionDelete: {
      orv::MediaItem* item = nullptr;
      items->GetItem(entry, &item);
      const std::u16string path = ItemSourceOf(item);
      if (item) item->Release();
      // The cached playlist follows the rows, which the later actions address by position.
      if (ConfirmAndDelete(step.dialog, step.list, step.row, path)) {
        items->RemoveAt(entry);
        Nav().rangeLast = RowCount(step.list) - 1;
      }
      break;
    }
    default: break;
  }
  return 0;
}

}  // namespace

// ---- Public --------------------------------------------------------------------------------------------

int SelectedListRow(HWND list) {
  // The search starts before the first row (-1) and gives -1 when no row is selected.
  return static_cast<int>(ui::SendMessage(list, lv::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), lv::LVNI_SELECTED));
}

void SelectListRow(HWND list, int row) {
  const int count = RowCount(list);
  if (count == 0) return;
  // An empty list has already returned, as clamp needs an upper bound not below 0. The clamp lets
  // callers pass a row number that a delete has made too large.
  row = std::clamp(row, 0, count - 1);
  lv::LVITEM state;
  state.stateMask = state.state = lv::LVIS_FOCUSED | lv::LVIS_SELECTED;
  ui::SendMessage(list, lv::LVM_SETITEMSTATE, row, reinterpret_cast<ui::LPARAM>(&state));
  ui::SendMessage(list, lv::LVM_ENSUREVISIBLE, row, 0);
}

std::u16string RowLabel(HWND list, int row) {
  std::u16string text = ListRowText(list, row, 0);
  if (!text.empty()) return text;
  // Rows for Shuffle All, All and Unknown are stored without text, so their label is chosen by
  // flag; any other row without text stays empty.
  const std::uint32_t flags = ListRowFlags(list, row);
  if (flags & kRowShuffleAll) return LoadText(233);
  if (flags & kRowAll) return LoadText(232);
  if (flags & kRowUnknown) return LoadText(234);
  return text;
}

LibraryView LibraryViewOf(std::int32_t view) {
  const BrowserState& state = State();
  // Rows move up when images or videos are not served, so the order of the tests matters: Podcasts
  // is found by its current row before the fixed numbers are tried. Row 6 is Images when images
  // are served; otherwise, unless Podcasts has moved there, it is Videos.
  const std::int32_t podcasts = CurrentViewRows().podcasts;
  if (view == 0) return LibraryView::Songs;
  if (view == podcasts) return LibraryView::Podcasts;
  if (view < 6) return LibraryView::Tags;
  if (view == 6 && state.imagesServed) return LibraryView::Images;
  return LibraryView::Videos;
}

void SetPodcastGroupFilter(PodcastGroupFilter filter) { g_podcastFilter = filter; }

std::u16string EnqueueGestureName() {
  struct Gesture {
    const char16_t* value;
    std::uint32_t defaultValue, name;
  };
  constexpr Gesture kGestures[] = {{u"BrowserGestureRight", 4, 1015},
                                   {u"BrowserGestureLeft", 1, 1016},
                                   {u"BrowserGestureHold", 0, 1017},
                                   {u"BrowserGestureAction", 4, 1018}};
  // All gestures are tried for 4 before any is tried for 1. With Right and Action set to 0 and the
  // others at their defaults, the first pass finds nothing and the second returns Left's name,
  // 1016.
  for (std::uint32_t wanted : {4u, 1u})
    for (const Gesture& gesture : kGestures)
      if (GetPluginDword(gesture.value, gesture.defaultValue) == wanted) return LoadText(gesture.name);
  return LoadText(40050);
}

std::u16string LevelTitle(std::int32_t view, int depth, orv::MediaItem* names) {
  const Navigation& nav = Nav();
  if (depth == 0) {
    switch (LibraryViewOf(view)) {
      case LibraryView::Podcasts: return LoadText(212);
      case LibraryView::Videos: return LoadText(211);
      case LibraryView::Images: return LoadText(210);
      default: return TagLabel(names, LevelTag(TableRow(view), 0));
    }
  }
  // A level takes its title from the choice that led to it, so depth 2 reads levels[1].
  const LevelRecord& above = nav.levels[static_cast<std::size_t>(std::min(depth, kLevels) - 1)];
  if (above.value == kShuffleValue) return LoadText(233);
  // All is spelled out when a real choice stands before it: with "Ann" at level 0 and All at level
  // 1, the title at depth 2 is "Ann" followed by the label of level 1's tag. Otherwise the general
  // text is used.
  if (above.value == kAllValues) {
    const std::u16string label = TagLabel(names, above.tag);
    if (depth >= 2) {
      const LevelRecord& before = nav.levels[static_cast<std::size_t>(depth - 2)];
      if (!before.value.empty() && before.value != kAllValues && before.value != kShuffleValue)
        return before.value + u" " + label;
    }
    return LoadText(232);
  }
  if (above.value.empty()) return LoadText(234);
  return above.value;
}

std::int32_t LibraryViewStep(ViewStep& step) {
  // Depth is both the number of levels opened and the index of the next one, so the list on screen
  // is level d - 1. At depth 0 that is -1, which LevelListsItems rejects, and a tap builds level
  // 0.
  const int d = Nav().depth;
  if (step.action == kActionSelect || step.action == kActionRebuild) {
    // At an item level a tap plays.
    if (step.action == kActionSelect && LevelListsItems(Nav().levels, d - 1)) {
      // LibraryAction's switch has no case for a tap, so the action is turned into play before the
      // call.
      step.action = kActionPlay;
      return LibraryAction(step, d);
    }
    return BuildLibraryLevel(step, d, step.action == kActionRebuild);
  }
  if (d < 1) return 0;
  return LibraryAction(step, d);
}

std::int32_t PlaylistsViewStep(ViewStep& step) {
  Navigation& nav = Nav();
  const int d = nav.depth;
  // For a rebuild depth names the level to show again: 0 is the list of playlists, anything else
  // the playlist recorded in levels[0]. Once shown, they leave depth at 1 and 2.
  if (step.action == kActionRebuild) {
    if (d == 0) {
      FillPlaylists(step, true, -1);
    } else if (nav.levels[0].second == kNewPlaylist) {
      ShowNewPlaylist(step);
    } else {
      ShowPlaylist(step, nav.levels[0].second, nav.levels[0].value);
    }
    return 0;
  }
  if (d == 0) {
    if (step.action == kActionSelect) FillPlaylists(step, false, -1);
    return 0;
  }
  return d == 1 ? PlaylistsLevel0Action(step) : PlaylistsLevel1Action(step);
}

std::int32_t SearchViewStep(ViewStep& step) {
  Navigation& nav = Nav();
  // Opening the view only sets the title, empties the list and shows the search box. The search
  // itself runs on a later rebuild step, once depth is 1.
  if (nav.depth == 0) {
    std::u16string title = LoadText(218);
    if (const std::uint32_t tag = GetPluginDword(u"stagType", 0); tag != 0)
      title = LoadText(219) + SearchTagLabel(tag, step.names);
    SetTitle(step.dialog, title);
    ClearList(step.list);
    ShowSearchBox(step.dialog, true);
    nav.depth = 1;
    return 0;
  }
  if (step.action == kActionRebuild) {
    // The old result and its rows go together before the new search, because a row number is used
    // directly as an index into the result. If the search gives nothing, later actions stop at the
    // null test below.
    ReleaseInto(g_searchResult);
    ClearList(step.list);
    MediaSearchRun(&g_searchResult, plat::dialogs::GetDlgItem(step.dialog, kSearchBoxId));
    if (g_searchResult) {
      FillListFromCollection(step.list, g_searchResult, kIconSearchResult, false);
      nav.showsItems = true;
    }
    return 0;
  }
  if (!g_searchResult || step.row < 0 || step.row >= Count(g_searchResult)) return 0;
  if (step.action == kActionSelect || step.action == kActionPlay) {
    PlayItemsAndClose(step.dialog, g_searchResult, step.row);
  } else if (step.action == kActionEnqueue) {
    orv::MediaItem* item = nullptr;
    g_searchResult->GetItem(step.row, &item);
    std::u16string source = ItemSourceOf(item);
    if (item) item->Release();
    // An item without a source can't be enqueued, because here the player is given the path as
    // text and not a collection. On Local Content it opens in place of the playlist; on any other
    // playlist it is added.
    if (source.empty()) return 0;
    HostCall(IsLocalContentPlaylist() ? orv::HOSTMSG_OPEN_REPLACING : orv::HOSTMSG_ADD_TO_PLAYLIST, source.data(),
             static_cast<std::uint32_t>((source.size() + 1) * 2), nullptr, 0);
    ShowAdded(step.dialog, step.row, false);
  }
  return 0;
}

void ReleaseCachedPlaylist() {
  // Drops the search result as well as the playlist. A pointer obtained from OpenPlaylist must not
  // be used after this call.
  ReleaseInto(g_playlist.items);
  g_playlist.path.clear();
  ReleaseInto(g_searchResult);
}

// ---- Album art --------------------------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kLibraryInTransaction = 4;
}  // namespace

bool ArtworkGroupIcon(const ArtRequest& request, plat::gdi::HICON* icon) {
  orv::ArtworkImageSource* source = g_artSource;
  if (!source || request.pairs.empty()) return false;
  // Two parallel arrays, in which entry i of one belongs to entry i of the other. The value
  // pointers lead into the request's own strings, so the request has to stay unchanged until the
  // call returns.
  std::vector<orv::TagId> tags;
  std::vector<const char16_t*> values;
  for (const auto& [tag, value] : request.pairs) {
    tags.push_back(tag);
    values.push_back(value.c_str());
  }
  orv::ArtworkSize size{request.width, request.height};
  plat::gdi::IconTag* picture = nullptr;
  // While the library is in a transaction no thumbnail is stored in it.
  const std::uint32_t flags = (SharedLibraryStatus().flags & kLibraryInTransaction) ? orv::ARTWORK_NO_STORE : 0;
  if (orv::Failed(source->GetGroupIcon(orv::kMediaTypeAudioGuid, static_cast<std::int32_t>(tags.size()), tags.data(),
                                       values.data(), &size, &picture, flags)) ||
      !picture)
    return false;
  *icon = picture;
  return true;
}

bool ConnectArtworkSource() {
  if (g_artSource) return true;
  orv::IID iid = orv::kIID_ArtworkImageSource;
  void* object = nullptr;
  HostCall(orv::HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &object, orv::kHostMsgPointerSize);
  if (!object) return false;
  // Stored before the callback is set, since ArtworkGroupIcon gives up while it is null. From here
  // on ArtworkSourceReady is true and album levels may use art rows.
  g_artSource = static_cast<orv::ArtworkImageSource*>(object);
  SetArtIconSource(&ArtworkGroupIcon);
  return true;
}

void ReleaseArtworkSource() {
  if (!g_artSource) return;
  // The callback goes first, so that no picture is requested through it once the source is
  // released. Reserved2 is called only if Reserved1 had succeeded, and the exchange clears the
  // flag for the next source.
  SetArtIconSource(nullptr);
  if (std::exchange(g_artSizeRegistered, false)) g_artSource->Reserved2();
  g_artImageList = 0;
  ReleaseInto(g_artSource);
}

void RegisterArtImageSize(std::int32_t width, std::int32_t height) {
  // The first size that is accepted counts; later calls are ignored until ReleaseArtworkSource
  // clears the flag. A failed call leaves the flag false, so a later one can try again.
  if (!g_artSource || g_artSizeRegistered) return;
  g_artSizeRegistered = orv::Succeeded(g_artSource->Reserved1(width, height, &g_artImageList));
}

bool ConnectPlaylistEditor() {
  if (g_editor) return true;
  orv::IID iid = orv::kIID_PlaylistEditor;
  void* object = nullptr;
  HostCall(orv::HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &object, orv::kHostMsgPointerSize);
  // A null object stays null through the cast and is reported as false; the next call then asks
  // the host again.
  g_editor = static_cast<orv::PlaylistEditor*>(object);
  return g_editor != nullptr;
}

void ReleasePlaylistEditor() { ReleaseInto(g_editor); }

bool ArtworkSourceReady() { return g_artSource != nullptr; }

plat::gdi::HBITMAP LoadArtPicture(const std::u16string& path, std::int32_t width, std::int32_t height) {
  plat::gdi::HBITMAP bitmap = nullptr;
  // Null stands for both a source that is not connected and a file that could not be loaded.
  if (!g_artSource || orv::Failed(g_artSource->LoadImageFile(path.c_str(), width, height, &bitmap))) return nullptr;
  return bitmap;
}

}  // namespace gen_suite
