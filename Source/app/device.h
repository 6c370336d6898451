#pragma once
// The device integration the main window calls: power and display control, the phone and shell, the
// notification bubble and the screen modes. Until those land they act as a device without a power
// driver: the display is never switched, nothing is registered, the window keeps its full-screen size
// and no tick thread runs.
#include <cstdint>

#include "platform/ui/types.h"

namespace plat::shell {
struct NMSHN;
}

namespace orv {

// Records user activity; 1 when switching the display back on failed (the caller swallows the input).
int32_t NotifyUserActivity(uint32_t flag);
// The button actions' way to the functions here.
void InstallDeviceLink();
// The screen modes: 0 install the bubble, 0x40 remove it, 0x10 minimise, 0x20 restore and bring forward
// (with 0x80 neither shown nor activated), 0x1000 (or 0x2 | 0x80) keep the foreground to restore.
void SetMainWindowMode(uint32_t mode);
// WM_NOTIFY from the now-playing bubble or the lock notification (id 1023): a link runs its command, the
// bubble's text follows the title each time it is shown.
plat::ui::LRESULT OnBubbleNotify(plat::ui::HWND window, plat::ui::WPARAM id, plat::shell::NMSHN* notify);
void FinishFirstRunSetup();
void EnableActivityWatcher(plat::ui::HWND window, bool on);
void RegisterDeviceEvents(bool on, plat::ui::HWND window, uint32_t flags);
void SelectPowerDriver();
void StartPowerDriver(plat::ui::HWND window);
void ClosePowerDriver();
void PollDisplayState();
bool IsDisplayOff();
void DimDisplay(bool adopt, bool timed, bool keyLight);
void RestartSleepTimer();

}  // namespace orv
