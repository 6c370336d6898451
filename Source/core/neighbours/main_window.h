#pragma once
// What the core needs of the main window: its handles, its timers, its screen mode, a yes/no message
// box and the stylus state. The main window installs its own link; until then the stand-in drives
// window timers through the window layer when a main window handle is set.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/types.h"

namespace orv {

class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;
  // Main-window timers with the ids the core owns (4, 10-14, 17).
  virtual void SetTimer(uint32_t id, uint32_t periodMs) = 0;
  virtual void KillTimer(uint32_t id) = 0;
  // 0x82 before the core's dialogs, 1 after them.
  virtual void SetMainWindowMode(uint32_t mode) = 0;
  // A foreground Yes/No box without owner; true for Yes.
  virtual bool AskYesNo(const std::u16string& text, const std::u16string& caption) = 0;
  // The left button (stylus) is held down.
  virtual bool IsStylusDown() = 0;
  // Records user activity; unless the flag is 1, a screen the player switched off comes back on.
  virtual void NotifyUserActivity(uint32_t flag) = 0;
};

// Process-wide handles that the main window sets before it creates the core.
void SetProgramHandles(void* instance, plat::ui::HWND mainWindow);
void* GetProgramInstance();
plat::ui::HWND GetMainWindowHandle();

// Timers go to the main window handle of the moment; the message box answers No; the stylus is up.
std::unique_ptr<MainWindowLink> MakeMainWindowStandIn();

}  // namespace orv
