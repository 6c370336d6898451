#pragma once
// Scroll bars: a window's own (WS_VSCROLL / WS_HSCROLL, kept per window) and the state behind a scroll
// bar control (SB_CTL). The state is clamped as the device does: the position stays within
// [min, max - max(page - 1, 0)]. Drawing and the stylus on a bar send WM_VSCROLL / WM_HSCROLL with the
// SB_* codes below to the window (thumb codes carry the position in the high word, signed).
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::controls {

struct SCROLLINFO {
  uint32_t cbSize = sizeof(SCROLLINFO);
  uint32_t fMask = 0;
  int32_t nMin = 0;
  int32_t nMax = 0;
  uint32_t nPage = 0;
  int32_t nPos = 0;
  int32_t nTrackPos = 0;
};

inline constexpr uint32_t SIF_RANGE = 0x0001;
inline constexpr uint32_t SIF_PAGE = 0x0002;
inline constexpr uint32_t SIF_POS = 0x0004;
inline constexpr uint32_t SIF_DISABLENOSCROLL = 0x0008;
inline constexpr uint32_t SIF_TRACKPOS = 0x0010;
inline constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;

inline constexpr uint16_t SB_LINEUP = 0;
inline constexpr uint16_t SB_LINELEFT = 0;
inline constexpr uint16_t SB_LINEDOWN = 1;
inline constexpr uint16_t SB_LINERIGHT = 1;
inline constexpr uint16_t SB_PAGEUP = 2;
inline constexpr uint16_t SB_PAGELEFT = 2;
inline constexpr uint16_t SB_PAGEDOWN = 3;
inline constexpr uint16_t SB_PAGERIGHT = 3;
inline constexpr uint16_t SB_THUMBPOSITION = 4;
inline constexpr uint16_t SB_THUMBTRACK = 5;
inline constexpr uint16_t SB_TOP = 6;
inline constexpr uint16_t SB_LEFT = 6;
inline constexpr uint16_t SB_BOTTOM = 7;
inline constexpr uint16_t SB_RIGHT = 7;
inline constexpr uint16_t SB_ENDSCROLL = 8;

// Draws the window's own bars and drives them by stylus (done once on its own; InitCommonControls
// repeats it).
void InstallScrollBars();

// Returns the new position. `redraw` repaints the bar when it is shown.
int SetScrollInfo(ui::HWND window, int bar, const SCROLLINFO* info, bool redraw);
// Fills the fields fMask names; false for a window without that bar's state.
bool GetScrollInfo(ui::HWND window, int bar, SCROLLINFO* info);
// Return the previous position.
int SetScrollPos(ui::HWND window, int bar, int position, bool redraw);
int GetScrollPos(ui::HWND window, int bar);
bool SetScrollRange(ui::HWND window, int bar, int minimum, int maximum, bool redraw);
bool GetScrollRange(ui::HWND window, int bar, int* minimum, int* maximum);
// Shows or hides the window's own bar (SB_HORZ / SB_VERT: its WS_HSCROLL / WS_VSCROLL style); the client
// area shrinks or grows by the bar. Answers whether the bar was shown before.
bool ShowScrollBar(ui::HWND window, int bar, bool show);

namespace internal {

// For the controls whose own vertical bar scrolls whole rows (edit lines, list items, tree rows, list
// view lines): the bar's range is the rows, its page the rows that fit, its position the first row shown.

// The new first row for WM_VSCROLL's wParam (the SB_* code in the low word, the thumb's row in the high
// word), kept within 0..rows-perPage.
int ScrolledRow(ui::WPARAM wParam, int first, int rows, int perPage);
// Brings the window's SB_VERT state up to date and shows the bar (`shown`) or hides it.
void SetRowScroll(ui::HWND window, int rows, int perPage, int first, bool shown);

}  // namespace internal
}  // namespace plat::controls
