#pragma once
// Process-wide state of the main window. One record, zero at start; the entry, the window procedure, the
// button actions, the key handling and the device integration read and write it on the user-interface
// thread unless a field says otherwise.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/types.h"
#include "platform/sync/event.h"
#include "platform/time/time.h"
#include "platform/ui/types.h"

namespace orv {

struct AppGlobals {
  void* instance = nullptr;
  plat::ui::HWND mainWindow = nullptr;
  // The command line the program started with; cleared when it named a skin.
  std::u16string commandLine;

  // The last play command (set at start and by every play action).
  plat::time::SystemTime lastPlayTime{};
  uint32_t lastPlayTick = 0;

  // The playing file when the title last changed.
  std::u16string lastStreamPath;

  // The skin's back buffer, the client size.
  plat::gdi::HBITMAP backBuffer = nullptr;
  // Set after each paint and whenever the display tick thread must look at its state.
  std::shared_ptr<plat::sync::Event> repaintEvent;
  // Exchanged with the display tick thread.
  std::atomic<int32_t> repaintFlag{0};

  bool active = true;
  bool pausedOnDeactivation = false;
  bool restoreForeground = false;
  bool skinReload = false;
  bool fullScreenVis = false;
  uint32_t visActive = 0;
  uint32_t visRestoreCount = 0;
  bool displayRestored = false;
  // Display tick: bit 0 playing, bit 1 paused; read by the tick thread.
  std::atomic<uint32_t> tickState{0};
  std::atomic<uint32_t> tickIntervalMs{1000};
  // Rounds the display tick threads have run (tests).
  std::atomic<uint64_t> tickRounds{0};
  uint32_t bubbleCount = 0;
  uint32_t autoplayCount = 0;

  // The shell's activation record: size word 12, two zero words.
  uint32_t shellActivateInfo[3] = {12, 0, 0};

  // Screen modes: the soft-key bar window, the minimised flag, the window's top offset (task bar).
  plat::ui::HWND menuBar = nullptr;
  bool minimized = false;
  int32_t topOffset = 0;

  // Phone calls and the sleep timer: -1 when no call is watched; -1 when no volume is saved.
  int32_t callLogBaseline = -1;
  uint32_t phoneStatus = 0;
  uint32_t pendingPhoneStatus = 0;
  int32_t sleepSavedVolume = -1;
  bool stoppedBySleep = false;

  // The setting's key bits read at start (quick-release of Up/Down: bit 0).
  bool quickReleaseKeys = false;
};

// The process's record.
AppGlobals& App();
// Back to the state at load (tests run several windows in one process).
void ResetAppGlobals();

}  // namespace orv
