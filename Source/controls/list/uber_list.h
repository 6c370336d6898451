#pragma once
// The player's own touch list, window class "UBERLIST": a single-selection list of rows (icon and one
// line of text, further columns kept for the owner) with kinetic scrolling, a sliding or fading
// highlight, an optional alphabet bar, tap, double-tap, hold and swipe gestures, row dragging and
// type-ahead. Owners speak to it with the list-view messages, records and notifications of
// platform/controls/list_view.h, plus the direct calls and ULN_* notifications below.
#include <cstdint>

#include "platform/controls/list_view.h"
#include "platform/gdi/types.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace orv {

using plat::ui::HWND;
using plat::ui::LPARAM;
using plat::ui::LRESULT;
using plat::ui::UINT;
using plat::ui::WPARAM;

inline constexpr char16_t kUberListClass[] = u"UBERLIST";
inline constexpr uint32_t kUberListMagic = 0x00BE4157;

// Style bits of CreateUberList.
inline constexpr uint32_t ULS_WRAPKEYS = 0x01;   // Up on the first / Down on the last row wraps or leaves
inline constexpr uint32_t ULS_ANIMATE = 0x02;    // the highlight slides for 200 ms
inline constexpr uint32_t ULS_KINETIC = 0x04;    // pen drags scroll, fling and bounce; the bar can be dragged
inline constexpr uint32_t ULS_CENTERSEL = 0x08;  // keyboard moves keep the selection mid-list
inline constexpr uint32_t ULS_ALPHABET = 0x10;   // the bar is the alphabet index
inline constexpr uint32_t ULS_GRADIENT = 0x20;   // the highlight is a gradient
inline constexpr uint32_t ULS_DOUBLETAP = 0x40;  // a second tap activates
inline constexpr uint32_t ULS_DRAGROWS = 0x80;   // rows may be dragged, when the parent agrees

// Notifications of the list's own (WM_NOTIFY, wParam the control id).
inline constexpr UINT ULN_SCROLLED = 23001;    // NMHDR
inline constexpr UINT ULN_BEGINDRAG = 23002;   // NMLISTVIEW: iItem, ptAction (client); nonzero starts a drag
inline constexpr UINT ULN_DROP = 23003;        // NMLISTVIEW: iItem where the row now is, ptAction the pen-up
inline constexpr UINT ULN_HOLD = 1000;         // NMULPOINT: the row's top-left corner (screen)
inline constexpr UINT ULN_HOLDPROGRESS = 1001;
inline constexpr UINT ULN_SWIPELEFT = 1002;    // NMULPOINT: the latest pen point (screen)
inline constexpr UINT ULN_SWIPERIGHT = 1003;
inline constexpr UINT ULN_PRESSEND = 1004;
inline constexpr UINT ULN_PRESS = 1005;
inline constexpr UINT ULN_PRESSQUERY = 1006;     // nonzero takes the press away from the list
inline constexpr UINT ULN_KEYPRESSQUERY = 1007;  // the same for Enter and the context-menu key

// A header followed by a point, the record of codes 1000-1007.
struct NMULPOINT {
  plat::ui::NMHDR hdr;
  plat::ui::POINT pt;
};

// Answer bit of the whole-list prepaint: also notify the highlight and the bar.
inline constexpr LRESULT ULCDRF_NOTIFYEXTRA = 0x2000;
// dwItemSpec of those two custom-draw items.
inline constexpr uintptr_t kUberListHighlightItem = static_cast<uintptr_t>(-2);
inline constexpr uintptr_t kUberListBarItem = static_cast<uintptr_t>(-3);

// Puts an UBERLIST in place of `existing` (same rectangle, parent, id and style less WS_VSCROLL) and
// destroys that window. Null when the new window cannot be made.
HWND CreateUberList(HWND existing, uint32_t styleBits);

// Direct calls; each answers its failure value for a window that is not a list.
int UberListGetRowHeight(HWND window);  // 0
void UberListSetRowHeight(HWND window, int height);
void UberListSetColors(HWND window, plat::gdi::COLORREF highlightText, plat::gdi::COLORREF highlightBack,
                       plat::gdi::HBITMAP bitmap);  // the list owns a non-null bitmap from then on
int UberListIsScrolling(HWND window);
// Null: 2 px across and 1-2 px down at 96 dpi, scaled with the screen.
void UberListSetIconMargins(HWND window, const plat::ui::RECT* margins);
int UberListIsItemVisible(HWND window, int row, bool partialOk);
void UberListSetAlphabet(HWND window, const char16_t* letters);
// mode 0 reports the bounds, 1 clamps, 2 moves at half speed beyond them.
int UberListScroll(HWND window, int dx, int dy, int mode);
// Mouse-move coalescing for every list of this module: when on, a move that a later queued move of the
// same list supersedes is dropped, so a slow paint does not leave the list working through stale points.
void UberListSetMouseMoveCoalesce(bool on);
bool UberListMouseMoveCoalesce();

// The window procedure's message table, callable directly.
int UberListGetItemCount(HWND window);
int UberListDeleteItem(HWND window, int row);
int UberListDeleteAllItems(HWND window);
int UberListGetNextItem(HWND window, int start, UINT flags);
int UberListHitTest(HWND window, plat::controls::LVHITTESTINFO* info, bool keepIndex);
int UberListEnsureVisible(HWND window, int row, bool partialOk);
int UberListRedrawItems(HWND window, int first, int last);
int UberListGetTopIndex(HWND window);
int UberListGetCountPerPage(HWND window);
int UberListSetItemState(HWND window, int row, UINT state, UINT mask);
UINT UberListGetItemState(HWND window, int row, UINT mask);
int UberListGetFocus(HWND window);
int UberListGetItem(HWND window, plat::controls::LVITEM* item);
int UberListSetItem(HWND window, const plat::controls::LVITEM* item);
int UberListInsertItem(HWND window, const plat::controls::LVITEM* item);
int UberListFindItem(HWND window, int start, const plat::controls::LVFINDINFO* info);
int UberListInsertColumn(HWND window, int column, const plat::controls::LVCOLUMN* lvcolumn);
int UberListGetItemText(HWND window, int row, int column, char16_t* buffer, int size);
int UberListSetItemText(HWND window, int row, int column, const char16_t* text);

}  // namespace orv
