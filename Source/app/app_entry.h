#pragma once
// The program's entry: one player per data folder, the hand-over of a second start's command line, the
// main window, the message-queue thread and the message loop.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/types.h"

namespace orv {

struct PlayerStart {
  void* instance = nullptr;
  std::u16string commandLine;
  // How the wait for another instance sleeps between its looks (tests drive a clock with it).
  std::function<void(uint32_t ms)> sleep;
  // Runs once this process is the player, before its window is made (the presenter starts here, so a
  // second start shows nothing).
  std::function<void()> beforeWindow;
};

// The exit status: WM_QUIT's wParam after a run, 0 after a hand-over or a first "/WAKEUP", 1 (with one
// line on standard error) when the player could not start or hand over.
int RunPlayer(const PlayerStart& start);

// Run on every dispatched message before TranslateMessage; may blank it (message 0). Always true.
bool PreTranslateAppMessage(plat::ui::MSG* message);

// The report a worker thread's catch guard shows: what was thrown and the last message it handled.
struct LastMessage {
  plat::ui::HWND window = nullptr;
  plat::ui::UINT message = 0;
  plat::ui::WPARAM wParam = 0;
  plat::ui::LPARAM lParam = 0;
};
std::u16string FormatCrashReport(const LastMessage* last, const char* exceptionType, const char* what);
int ShowCrashReport(const LastMessage* last, const char* exceptionType, const char* what);
// The core's catch guards (HTTP receive thread, read step) show the crash report while `on`.
void InstallCrashReport(bool on);

// Shows (true) or hides the soft input panel. This desktop has none: the platform keeps it off, so a
// request to show it changes nothing and hiding finds it already down.
void ShowSip(bool show);

// The main window's destroy step lets the next instance start.
void ResetInstanceEvent();

}  // namespace orv
