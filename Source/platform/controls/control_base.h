#pragma once
// What the simple controls share: their class registration, a font per control, numbers kept in the
// window's extra bytes (nothing to free, so a window whose procedure is replaced leaks nothing), and the
// parent's say over a static's colours.
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/ui/types.h"

namespace plat::controls::internal {

// Every simple control keeps its font handle in the first pointer-sized slot of its extra bytes.
inline constexpr int kFontSlot = 0;
// Where a control's own words start (each 4 bytes).
inline constexpr int kFirstWord = sizeof(void*);

// Registers `name` with `words` 4-byte words after the font slot.
bool RegisterControl(const char16_t* name, ui::WNDPROC proc, int words, ui::UINT style = 0);

int32_t Word(ui::HWND control, int index);
void SetWord(ui::HWND control, int index, int32_t value);

// The font WM_SETFONT gave the control, else the look's font.
gdi::HFONT FontOf(ui::HWND control);
// WM_SETFONT / WM_GETFONT for a control that keeps its font in kFontSlot; false for other messages.
bool HandleFont(ui::HWND control, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);

// Sets the static-text colours (grey text when disabled) and asks the parent (WM_CTLCOLORSTATIC); the
// brush to fill the background with: the parent's answer or the static background.
gdi::HBRUSH StaticColors(ui::HWND control, gdi::HDC dc);

// Answers WM_PAINT: `paint` draws between BeginPaint and EndPaint (not called without a DC).
ui::LRESULT PaintClient(ui::HWND control, void (*paint)(ui::HWND, gdi::HDC));

}  // namespace plat::controls::internal
