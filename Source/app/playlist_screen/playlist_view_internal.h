#pragma once
// What the list window's parts (messages, drawing, commands) share. Not for other code.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/playlist_screen/playlist_view.h"
#include "platform/controls/list_view.h"

namespace orv {

class CeSelectBar;

inline constexpr int kPlaylistHeaderId = 1070;

PlaylistViewState* ViewOf(plat::ui::HWND window);
// The program's string `id`; `fallback` while the texts are not registered.
std::u16string PlaylistText(uint32_t id, std::u16string_view fallback);
int ScreenDpiX();
int ScreenDpiY();
int FontPixelHeight(const PlaylistViewState& s);
int RowHeight(const PlaylistViewState& s);
int RowCount(const PlaylistViewState& s);
// The next selected row after `start` (-1: from the top); -1 when none.
int SelectedRow(const PlaylistViewState& s, int start);
std::vector<int> SelectedRows(const PlaylistViewState& s);
void SetRowSelected(const PlaylistViewState& s, int row, bool on);
void ReportScroll(PlaylistViewState& s);
void RedrawRow(const PlaylistViewState& s, int row);
void ScheduleTotals(plat::ui::HWND window, const PlaylistViewState& s);

// Drawing (playlist_view_draw.cpp).
plat::ui::LRESULT OnCustomDraw(plat::ui::HWND window, PlaylistViewState& s, plat::controls::NMLVCUSTOMDRAW* draw);
void PaintTotals(plat::ui::HWND window, PlaylistViewState& s);
void InvalidateTotals(plat::ui::HWND window, const PlaylistViewState& s);
void EraseBackground(plat::ui::HWND window, const PlaylistViewState& s, plat::gdi::HDC dc);
void OnMarqueeTimer(plat::ui::HWND window, PlaylistViewState& s);

// Menus (playlist_view_commands.cpp).
void ShowRemoveMenu(plat::ui::HWND window, PlaylistViewState& s, int row);
// The select bar behind the header's WMU_PL_GET_HEADER_BAR answer.
CeSelectBar* SelectBarOf(plat::ui::HWND bar);

}  // namespace orv
