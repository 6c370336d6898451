#pragma once
// The input method: one input context per window that asks for one, opened and closed with the focus.
// There is no input-method engine behind it: escapes answer 0 (not supported), and the composition and
// result strings are what was last stored with ImmSetCompositionString (tests, or a later engine), read
// back by the window that gets WM_IME_COMPOSITION.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::ui {

struct InputContextTag;
using HIMC = InputContextTag*;

// lParam bits of WM_IME_COMPOSITION, and the strings ImmGetCompositionString reads.
inline constexpr uint32_t GCS_COMPSTR = 0x0008;
inline constexpr uint32_t GCS_RESULTSTR = 0x0800;
// WM_IME_REQUEST
inline constexpr WPARAM IMR_QUERYPOSITION = 0x1000;

HIMC ImmCreateContext();
// Fails for an unknown context. A window still associated with it is left without one.
bool ImmDestroyContext(HIMC context);
// The context associated with the window, or null.
HIMC ImmGetContext(HWND window);
bool ImmReleaseContext(HWND window, HIMC context);
// Associates `context` (null: none) with the window; returns the context it had.
HIMC ImmAssociateContext(HWND window, HIMC context);

bool ImmSetOpenStatus(HIMC context, bool open);
bool ImmGetOpenStatus(HIMC context);

// No escape is supported: always 0.
LRESULT ImmEscape(void* keyboardLayout, HIMC context, UINT escape, void* data);

// GCS_COMPSTR or GCS_RESULTSTR. With a null buffer or 0 bytes: the string's size in bytes; else copies
// as many whole characters as fit and answers the bytes copied. Negative for an unknown context or index.
int32_t ImmGetCompositionString(HIMC context, uint32_t index, void* buffer, uint32_t bytes);
// Stores the string that ImmGetCompositionString answers for `index`.
bool ImmSetCompositionString(HIMC context, uint32_t index, const char16_t* text, int32_t count);

}  // namespace plat::ui
