#include "app/device.h"

#include "app/app_globals.h"
#include "app/button_actions.h"
#include "platform/time/time.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;

int32_t NotifyUserActivity(uint32_t) { return 0; }

void SetMainWindowMode(uint32_t mode) {
  AppGlobals& app = App();
  if ((mode & 0x1000) || (mode & 0x82) == 0x82) app.restoreForeground = true;
  const ui::HWND window = app.mainWindow;
  if (!window) return;
  if (mode & 0x10) {
    app.minimized = true;
    ui::ShowWindow(window, ui::SW_MINIMIZE);
  } else if (mode & 0x20) {
    app.minimized = false;
    if (!(mode & 0x80)) {
      ui::ShowWindow(window, ui::SW_SHOW);
      ui::SetForegroundWindow(window);
    }
  }
}

namespace {

// The button actions reach the device integration through here.
class ProgramDeviceLink final : public ButtonDeviceLink {
 public:
  int NotifyUserActivity(uint32_t flag) override { return orv::NotifyUserActivity(flag); }
  void PollDisplayState() override { orv::PollDisplayState(); }
  bool IsDisplayOff() override { return orv::IsDisplayOff(); }
  void DimDisplay(int off, int screen, int keys) override { orv::DimDisplay(off != 0, screen != 0, keys != 0); }
  void SetMainWindowMode(uint32_t mode) override { orv::SetMainWindowMode(mode); }
  void RestartSleepTimer() override { orv::RestartSleepTimer(); }
  bool IsCallWatched() override { return App().callLogBaseline != -1; }
  void RecordPlayCommand() override {
    App().lastPlayTime = plat::time::GetSystemTime();
    App().lastPlayTick = plat::time::GetTickCount();
  }
};

}  // namespace

void InstallDeviceLink() {
  static ProgramDeviceLink link;
  SetButtonDeviceLink(&link);
}

void FinishFirstRunSetup() {}
void EnableActivityWatcher(ui::HWND, bool) {}
void RegisterDeviceEvents(bool, ui::HWND, uint32_t) {}
void SelectPowerDriver() {}
void StartPowerDriver(ui::HWND) {}
void ClosePowerDriver() {}
void PollDisplayState() {}
bool IsDisplayOff() { return false; }
void DimDisplay(bool, bool, bool) {}
void RestartSleepTimer() {}

}  // namespace orv
