#pragma once
// What the browser's web and podcast views do to the open dialog: its list's rows, the added message,
// and handing items to the player. Selecting rows and the status line's messages are the library views'
// (browser_views.h, media_browser.h).
#include <cstdint>
#include <string>

#include "platform/ui/types.h"
#include "gen_suite/browser_views.h"
#include "gen_suite/media_browser.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

using plat::ui::HWND;

HWND BrowserList(HWND dialog);
std::u16string ListRowText(HWND list, int row, int column);
std::uint32_t ListRowFlags(HWND list, int row);
void ClearList(HWND list);
// A row inserted at `at` with its text, image and flags word.
int InsertListRow(HWND list, int at, const std::u16string& text, int image, std::uint32_t flags);

// The row is marked queued and "<its text> added." (or "Item added.") shows.
void ShowRowAdded(HWND dialog, int row);

// To the player's playlist: the items replace Local Content, and are appended to any other playlist.
void HandItemsToPlayer(orv::MediaCollection* items);
// Stops, replaces the playlist with the items, makes `index` current and ends the browser to play.
void PlayItemsAndClose(HWND dialog, orv::MediaCollection* items, std::int32_t index);
// WMU_BUTTON_ACTION's remote query or command (event kind 3) to the player's main window.
std::intptr_t RemoteCommand(std::uint32_t code, std::int32_t argument);

// A message box over the dialog with texts of the string table, caption "Orvanto".
int AskOrvanto(HWND dialog, std::uint32_t textId, std::uint32_t buttons);

// The wait cursor while it lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace gen_suite
