#pragma once
// Painting and geometry: invalid regions, paint DCs on the screen surface, coordinate mapping, hit
// testing, class extra bytes and window properties.
//
// Windows have no backing store. Invalidation accumulates a region per window (window coordinates);
// WM_PAINT is generated for it when its thread's queue holds nothing posted. A window DC (GetDC, or the
// DC BeginPaint answers) draws straight onto the screen surface, limited to the window's visible part:
// its rectangle within every ancestor's, minus the visible windows above it at each level (and minus its
// visible children with WS_CLIPCHILDREN). The client area is the window rectangle less its non-client
// parts: the border (WS_BORDER), the caption (WS_CAPTION) and the window's own scroll bars (WS_VSCROLL on
// the right, WS_HSCROLL at the bottom).
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace plat::ui {

struct PAINTSTRUCT {
  gdi::HDC hdc = nullptr;
  bool fErase = false;  // the background still needs erasing (WM_ERASEBKGND answered 0)
  RECT rcPaint;         // bounds of what is repainted, client coordinates
};

// `rect` null: the whole window. The part that covers visible children invalidates them too, unless the
// window has WS_CLIPCHILDREN: its painting cannot reach them, so they keep what they show.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
// False when nothing is invalid; `rect` (optional) gets the bounds in client coordinates.
bool GetUpdateRect(HWND window, RECT* rect, bool erase);
// Sends WM_PAINT at once when the window has an invalid part.
bool UpdateWindow(HWND window);

// Validates the window; sends WM_ERASEBKGND with the DC when the invalidation asked for an erase. The DC
// is limited to the visible part of the invalid region. The caret is hidden until EndPaint.
gdi::HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);

// A DC on the window's visible part, from any thread. Release it with ReleaseDC so the screen shows it.
gdi::HDC GetDC(HWND window);
int ReleaseDC(HWND window, gdi::HDC dc);

bool ClientToScreen(HWND window, POINT* point);
bool ScreenToClient(HWND window, POINT* point);
// From one window's client coordinates to another's (null = the screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// The deepest visible, enabled-or-not window of this process under the point (screen coordinates).
HWND WindowFromPoint(POINT point);

// The window region: the window shows, and takes the stylus, only inside it (window coordinates). The
// window owns the region from then on; null gives back the whole rectangle. With `redraw` the area
// repaints.
int SetWindowRgn(HWND window, gdi::HRGN region, bool redraw);
// Copies the window region into `region`: its kind (SIMPLEREGION ...), ERROR when the window has none.
int GetWindowRgn(HWND window, gdi::HRGN region);

// Class extra bytes: a 32-bit word at a byte offset (GetClassLong sign-extends). Bad index: 0 with
// ERROR_INVALID_PARAMETER.
LONG_PTR GetClassLong(HWND window, int index);
LONG_PTR SetClassLong(HWND window, int index, LONG_PTR value);

// Named values per window, names without regard to case; they go with the window.
bool SetProp(HWND window, const char16_t* name, void* value);
void* GetProp(HWND window, const char16_t* name);
void* RemoveProp(HWND window, const char16_t* name);

// ---- The window's own scroll bars -------------------------------------------------------------------

// `bar`: 0 the horizontal bar (WS_HSCROLL), 1 the vertical one (WS_VSCROLL). The window layer gives each
// its strip and routes the stylus on it; the controls service draws and drives it through these hooks.
// `paint` runs while the window table is locked: it may draw and read its own state, but call nothing
// of the window layer.
struct ScrollBarHooks {
  // `rect`: the bar in the DC's coordinates (the window's corner at 0,0).
  void (*paint)(HWND window, int bar, gdi::HDC dc, const RECT& rect, bool enabled) = nullptr;
  // The stylus went down on the bar; moves and the lift follow until it is up, wherever they land.
  // `point` and `rect` in client coordinates.
  void (*stylus)(HWND window, int bar, StylusAction action, POINT point, const RECT& rect) = nullptr;
  // The window is gone.
  void (*forget)(HWND window) = nullptr;
};
void SetScrollBarHooks(const ScrollBarHooks& hooks);
// The bar's strip in client coordinates (right of or below the client area); false without that bar.
bool GetScrollBarRect(HWND window, int bar, RECT* rect);

}  // namespace plat::ui
