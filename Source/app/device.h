#pragma once
// The device integration the main window calls: power and display control, the phone and shell, the
// notification bubble, the screen modes, the sleep timer and the display tick thread.
#include <cstdint>
#include <string>

#include "platform/ui/types.h"

namespace plat::shell {
struct NMSHN;
}

namespace orv {

// ---- Power and display (power_display.cpp) -----------------------------------------------------------
void SelectPowerDriver();
void StartPowerDriver(plat::ui::HWND window);
void ClosePowerDriver();
// Records user activity; with 1 only the time is recorded. Otherwise a display the player switched off
// comes back on: 1 when that failed (the caller swallows the input).
int32_t NotifyUserActivity(uint32_t recordOnly);
bool IsDisplayOff();
bool IsDisplayRestored();
// force: switch off now (not by the time-out); dim: the display; keyLight: the keyboard light.
void DimDisplay(bool force, bool dim, bool keyLight);
// Adopts a display that something else switched on or off.
void PollDisplayState();
// Keeps the backlight (and the desktop's screen saver) on while a video plays; 1.
int32_t SetBacklightHold(bool on);
int32_t HasKeyLight();
int32_t SetKeyLightWrapped(bool on);

// ---- Phone calls, sleep timer, power resume (calls_sleep.cpp) ----------------------------------------
// mode 1 registers for the phone's events, 0 unregisters, 2 registers again after a power resume.
void RegisterDeviceEvents(int mode, plat::ui::HWND window, uint32_t argument);
void RestartSleepTimer();
void OnSleepTimer(plat::ui::HWND window);
void OnCallBegin(plat::ui::HWND window, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
void OnCallEnd(plat::ui::HWND window, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
void OnCallLogTimer(plat::ui::HWND window);
void OnResumeAfterCallTimer(plat::ui::HWND window);
void OnPhoneStatus(plat::ui::HWND window, uint32_t status);
void OnPowerResumed(plat::ui::HWND window, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
// The wake-up companion's path in the private temp folder; deleting it removes only a regular file.
std::u16string GetWakeupCompanionPath();
bool DeleteWakeupCompanion(const std::u16string& path);

// ---- Shell, screen modes, threads (device.cpp, bubble_notify.cpp) ------------------------------------
// The button actions' way to the functions here.
void InstallDeviceLink();
// The screen modes: 0 install the bubble, 0x40 remove it, 0x1 follow the skin's menu bar and re-apply
// the stored mode, 0x2 with the task bar, 0x4 full screen (0x100: without the menu bar), 0x10 minimise,
// 0x20 restore and bring forward, 0x80 temporary (not stored; with 0x20 neither shown nor activated),
// 0x1000 (or 0x2 | 0x80) keep the foreground to restore.
void SetMainWindowMode(uint32_t mode);
// WM_NOTIFY from the now-playing bubble or the lock notification (id 1023): a link runs its command, the
// bubble's text follows the title each time it is shown.
plat::ui::LRESULT OnBubbleNotify(plat::ui::HWND window, plat::ui::WPARAM id, plat::shell::NMSHN* notify);
void InstallBubble();
// The bubble's HTML for the display title of the moment.
std::u16string BubbleHtml();
void RemoveBubble();
// MIME types, and the decoders' file associations on the first start.
void FinishFirstRunSetup();
// The thread that records every input of the player's windows as activity.
void EnableActivityWatcher(plat::ui::HWND window, bool on);
// Starts the display tick thread for the state of the moment (stopping and joining the one before), or
// with `stop` only stops and joins it.
void RestartDisplayTick(bool stop);
// The shell's idle timer: there is no home screen to hold off.
void ResetShellIdleTimer();

}  // namespace orv
