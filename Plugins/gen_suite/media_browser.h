#pragma once
// The media browser (record 0): its entry points, the handler through which it answers the player's menu
// and open-media requests, the launcher that runs the browser dialog over the main window, and the
// dialog's first level (the start list).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/types.h"
#include "pluginapi/records.h"
#include "pluginapi/tag_ids.h"
#include "platform/gdi/types.h"

namespace gen_suite {

using plat::ui::HWND;

std::int32_t MediaBrowserInit();
void MediaBrowserQuit();
std::int32_t MediaBrowserOnNotify(std::uint32_t event, void* in, std::uint32_t inSize, void* out,
                                  std::uint32_t outSize);
std::int32_t MediaBrowserOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                   std::uint32_t* outSize);
void MediaBrowserConfig(orv::HWND owner);
void MediaBrowserAbout(orv::HWND owner);

// Opens the browser over the owner, modally; acts on how it ended.
void RunMediaBrowser(HWND owner);

// Main-menu item and command ids.
inline constexpr std::uint32_t kBrowseMenuItem = 2401;
inline constexpr std::int32_t kEndPlay = 1001;

// One row of the start list: its text, icon and the dialog's own row index (its view).
struct StartRow {
  std::u16string text;
  std::int32_t image = 0;
  std::int32_t view = 0;
  std::u16string source;
};
// The start list in order: library views, Playlists, Web Guide, guide entries, Search, Now Playing.
std::vector<StartRow> BuildStartList();
// The view index of Now Playing with the current browse table and guide entries.
std::int32_t NowPlayingView();

// Row flags, the word stored with every row of the list.
inline constexpr std::uint32_t kRowUnknown = 1, kRowAll = 2, kRowShuffleAll = 4, kRowAutoSelect = 8,
                               kRowEditor = 16, kRowLeading = 32, kRowDownload = 64;
// Separates a group value from its second text in a row's source column.
inline constexpr char16_t kSecondTextMarker[] = u"~~!~";
// A chosen value meaning every value of its level.
inline constexpr char16_t kAllValues[] = u"~**ALL**~";

// What was chosen at one level of a view.
struct LevelRecord {
  orv::TagId tag = 0;
  std::u16string value;
  std::u16string second;
};
inline constexpr int kLevels = 6;

// The dialog's navigation state, kept between openings.
struct Navigation {
  std::array<LevelRecord, kLevels> levels;
  bool artShown = false;     // the list shows album art (two-line rows in the large image list)
  // The rows Delete may act on (both -1: none), every row marked, the list shows items, a web list.
  std::int32_t rangeFirst = -1, rangeLast = -1;
  bool allRows = false;
  bool showsItems = false;
  bool webList = false;
  bool prefetching = false;  // an art prefetch pass asks for a row outside the visible window
  std::int32_t depth = -1;
  std::int32_t view = 0;
  std::int32_t showState = 0;
  std::int32_t backDepth = 0;
  bool backPressed = false;  // the Back key's press came to this dialog; its release may act
  std::u16string emptyText;
  bool commandFlag = false;
  std::uint32_t armed = 0;     // the action a touch hold runs when it completes
  bool enterPressed = false;  // the next activation comes from Enter, not from a tap
};
Navigation& Nav();

// The row lies in the marked range (or every row is marked).
bool IsRowInMarkedRange(std::int32_t row);

// The dialog's own start-list rows that name a view (they move with the browse table and guide entries).
struct ViewRows {
  std::int32_t podcasts, playlists, webGuide, firstGuideEntry, search, nowPlaying;
};
ViewRows CurrentViewRows();

// The album-art source answers pictures from the player's interface being ready on; the plug-in's menu
// and menu-bar state for tests of the handler.
bool MenuBarRelabelled();

// One navigation step (action 0 select, 1 play, 2 enqueue, 3 delete, -1 rebuild, -2 rebuild in place):
// 0, or 2001 when the player's playlist screen is to show.
std::int32_t BrowseNavigate(HWND dialog, std::int32_t action);

// Shows a message on the status line for two seconds; the library status comes back after it.
void ShowStatusMessage(HWND dialog, const std::u16string& text);

// What the verbose status line (browserDebug) names: the folder being scanned and the file whose
// information was read last.
struct VerboseStatus {
  std::u16string scanningFolder, infoFile;
};
// The status line's text for a library status and the scan counters; empty when it is hidden.
std::u16string StatusLineText(std::uint32_t isOpen, std::uint32_t hasFailed, std::uint32_t flags,
                              std::int32_t total, std::int32_t progress, std::int32_t active,
                              const VerboseStatus* verbose = nullptr);

// Draws the open dialog's rows (the list's custom draw); public for the harness's pictures.
struct DialogLook {
  std::uint32_t background = 0, text = 0, selectedBackground = 0, selectedText = 0;
};
DialogLook& Look();

// The large image list of the art rows: the album-art cell (AlbumArtSize, rounded up to even sizes, the
// height with room for two lines' spacing) holding the 24 browser icons centred, then the pictures.
// Made when the album-art source is there; kept until quit. Null when it cannot be made.
plat::gdi::HIMAGELIST CreateArtImageList();
// Switches the open dialog's list between plain rows and album-art rows (which load their art).
void ShowAlbumArt(HWND dialog, bool on);

}  // namespace gen_suite
