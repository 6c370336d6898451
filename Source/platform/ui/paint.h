#pragma once
// Painting and geometry: invalid regions, paint DCs on the screen surface, coordinate mapping, hit
// testing, class extra bytes and window properties.
//
// Windows have no backing store. Invalidation accumulates a region per window (window coordinates);
// WM_PAINT is generated for it when its thread's queue holds nothing posted. A window DC (GetDC, or the
// DC BeginPaint answers) draws straight onto the screen surface, limited to the window's visible part:
// its rectangle within every ancestor's, minus the visible windows above it at each level (and minus its
// visible children with WS_CLIPCHILDREN). The client area is the whole window rectangle.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace plat::ui {

struct PAINTSTRUCT {
  gdi::HDC hdc = nullptr;
  bool fErase = false;  // the background still needs erasing (WM_ERASEBKGND answered 0)
  RECT rcPaint;         // bounds of what is repainted, client coordinates
};

// `rect` null: the whole window. The part that covers visible children invalidates them too.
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

// Class extra bytes: a 32-bit word at a byte offset (GetClassLong sign-extends). Bad index: 0 with
// ERROR_INVALID_PARAMETER.
LONG_PTR GetClassLong(HWND window, int index);
LONG_PTR SetClassLong(HWND window, int index, LONG_PTR value);

// Named values per window, names without regard to case; they go with the window.
bool SetProp(HWND window, const char16_t* name, void* value);
void* GetProp(HWND window, const char16_t* name);
void* RemoveProp(HWND window, const char16_t* name);

}  // namespace plat::ui
