#pragma once
// The playlist list window: a plain child window ("STATIC", id 1002) that shows one Playlist as rows of
// an inner UBERLIST and keeps them in step with the playlist's WMU_PL_* messages. The playlist screen
// and the skin's PLAYLISTLIST area both host it; the row menu and the list commands run inside it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls/menus.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "playlist/color_scheme.h"
#include "playlist/messages.h"

namespace orv {

class Playlist;
class PlayerCore;

inline constexpr int kPlaylistListId = 1002;
inline constexpr plat::ui::UINT WMU_PL_GET_VIEW_FLAGS = plat::ui::WM_USER + 32;
inline constexpr plat::ui::UINT WMU_PL_SET_VIEW_FLAGS = plat::ui::WM_USER + 33;

// View flags.
inline constexpr uint32_t PLAYLIST_VIEW_ACTIVATING = 0x01;
inline constexpr uint32_t PLAYLIST_VIEW_NAVIGATING = 0x02;
inline constexpr uint32_t PLAYLIST_VIEW_OWN_KEYS = 0x04;
inline constexpr uint32_t PLAYLIST_VIEW_MOVING = 0x08;
inline constexpr uint32_t PLAYLIST_VIEW_REORDER = 0x10;
inline constexpr uint32_t PLAYLIST_VIEW_SCROLLING = 0x20;

// List commands (WMU_PL_EDIT_ENTRY: wParam the command, lParam its option).
inline constexpr int32_t PLCMD_MOVE_UP = 1;
inline constexpr int32_t PLCMD_MOVE_DOWN = 2;
inline constexpr int32_t PLCMD_REMOVE = 3;
inline constexpr int32_t PLCMD_SELECT_FIRST = 4;
inline constexpr int32_t PLCMD_PLAY = 5;
inline constexpr int32_t PLCMD_EDIT_ENTRY = 6;
inline constexpr int32_t PLCMD_DELETE_FILES = 7;
inline constexpr int32_t PLCMD_INVERT_SELECTION = 8;

// playlistWindowFlags bits.
inline constexpr int32_t PLWF_NUMBERS = 0x1;
inline constexpr int32_t PLWF_DURATIONS = 0x2;
inline constexpr int32_t PLWF_TOTALS = 0x4;
inline constexpr int32_t PLWF_DOUBLE_TAP = 0x8;

// Row user values: the entry's info state.
inline constexpr plat::ui::LPARAM kInfoKnown = 0;
inline constexpr plat::ui::LPARAM kInfoPending = 1;
inline constexpr plat::ui::LPARAM kInfoRequested = 2;

// Timer ids.
inline constexpr uintptr_t kInfoTimer = 23;
inline constexpr uintptr_t kDragTimer = 24;
inline constexpr uintptr_t kMarqueeTimer = 25;
inline constexpr uintptr_t kTotalsTimer = 26;
inline constexpr uintptr_t kKeyReleaseTimerBase = 232323;

struct PlaylistViewState {
  Playlist* playlist = nullptr;
  int32_t embedded = 0;
  plat::ui::HWND list = nullptr;
  plat::gdi::HIMAGELIST icons = nullptr;
  int32_t totalMs = -1;
  int32_t pendingCount = 0;
  int32_t current = -1;
  int32_t reportScroll = 0;
  int32_t screen = 0;
  int32_t contextMenu = 0;
  int32_t editMode = 0;
  // Copied from the scheme.
  COLORREF normalText = 0, currentText = 0, normalBack = 0, selectedBack = 0;
  int32_t gradientOn = 0;
  COLORREF gradientColour = 0;
  int32_t alternateOn = 0;
  COLORREF alternateColour = 0;
  int32_t currentBackOn = 0;
  COLORREF currentBack = 0;
  int32_t selectedTextOn = 0;
  COLORREF selectedText = 0;
  int32_t focusHighlightOn = 0;
  COLORREF focusHighlight = 0;
  int32_t backgroundFlags = 0, highlightFlags = 0;
  int32_t fontSize = 0;
  int32_t fontGiven = 0;
  std::u16string fontFace;
  int32_t fontWeightGiven = 0, fontWeight = 0;
  plat::gdi::HFONT font = nullptr;
  plat::gdi::HBRUSH rowBrush = nullptr;
  int32_t columnWidth = 0;
  int32_t batchFinished = 1;
  int32_t dragStartRow = -1;
  std::vector<int32_t> drag;
  uint32_t viewFlags = 0;
  int32_t marqueeRow = -1;
  int32_t marqueeCount = 0;

  static void Destroy(PlaylistViewState* state);
};

plat::ui::LRESULT PlaylistListWndProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                      plat::ui::LPARAM lParam);

// The skin's embedded list: a "STATIC" child (id 1002) of the skin window at `rect` over `playlist`.
// flag 0 reports its scroll position to the skin.
plat::ui::HWND CreatePlaylistListWindow(const plat::ui::RECT& rect, Playlist& playlist, int32_t flag);
// The same list window under any parent.
plat::ui::HWND CreatePlaylistListWindowIn(plat::ui::HWND parent, const plat::ui::RECT& rect, Playlist& playlist,
                                          int32_t flag);

// "%d:%02d" below an hour, else "%d:%02d:%02d".
std::u16string FormatPlaylistDuration(int64_t ms);
// "1 Item" / "N Items", then ": total" when the total is not 0, and " (est.)" while entries are pending.
std::u16string FormatPlaylistTotals(int32_t count, int64_t totalMs, int32_t pending);
// The colour between text (0xB0 parts) and background (0x50 parts), per channel.
COLORREF DimPlaylistText(COLORREF text, COLORREF background);

// The popup-menu look the playlist screen's menus share, in the view's colours.
struct UberPopupMenuParams;
void FillPlaylistMenuParams(const PlaylistViewState& state, UberPopupMenuParams* params);

// Entry points inside the view that the screen uses.
void PlaylistViewShowContextMenu(plat::ui::HWND window, int32_t row, plat::ui::POINT point);
void PlaylistViewRunCommand(plat::ui::HWND window, int32_t command, int32_t option);

// The marquee step after `count` paints of a title that needs `steps` steps to show its end: how many
// steps the title is shifted left (it rests three paints at each end).
int32_t MarqueeShift(int32_t count, int32_t steps);

}  // namespace orv
