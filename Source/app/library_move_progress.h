#pragma once
// The "Moving Library..." window shown while the core moves the library database, the progress callback
// that drives it and asks the move's two questions, and the message box those questions run on a thread
// of their own.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

// Creates, places (centred over `owner`, at a quarter of the free height) and shows the window; null
// when it cannot be made.
plat::ui::HWND CreateLibraryMoveProgressWindow(plat::ui::HWND owner);

// WM_USER puts the progress bar (id 1, 0..100) over the client area; WM_USER + 1 moves it to wParam.
plat::ui::LRESULT LibraryMoveProgressProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                          plat::ui::LPARAM lParam);

// The move's callback: a percentage (>= 0) goes to `window` while it exists; -1 asks whether to use the
// library found at the new place, -2 whether to delete the current one (1 for yes); anything else is 0.
int32_t LibraryMoveProgress(int32_t value, plat::ui::HWND window);

// A topmost message box on a thread of its own; the caller waits for it, still serving messages sent to
// its windows. The box's answer, 0 when the thread cannot start.
int ThreadedMessageBox(plat::ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t flags);

// "library-move" among the dialog pictures: the window halfway through a move.
void AddLibraryMovePicture();

}  // namespace orv
