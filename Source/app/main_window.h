#pragma once
// The player's one top-level window: class "Orvanto", its procedure, its timers and the requests other
// processes send it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/types.h"

namespace orv {

plat::ui::ATOM RegisterMainWindowClass(void* instance);
// True when the main window exists (the skin is loaded and applied).
bool CreateMainWindow(void* instance, int showCommand);
plat::ui::LRESULT MainWndProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                              plat::ui::LPARAM lParam);

// 1 starts the status timer; any other mode stops it and, unless it is 2, runs it once at once.
void SetStatusTimer(uint32_t mode);

// A text of the program's string table; `fallback` when it has none.
std::u16string ProgramString(uint32_t id, std::u16string_view fallback);
// The tray menu's commands: 1 play (or pause), 2 pause, 3 stop, 4 back, 5 next, 6 restore, 7 exit.
void RunTrayCommand(plat::ui::HWND window, int command);

// Answers go back to another process's window only while it is a window, and never wait long for it: the
// whole answer (who owns the window, then the send) takes at most this long.
inline constexpr uint32_t kAnswerTimeoutMs = 250;

}  // namespace orv
