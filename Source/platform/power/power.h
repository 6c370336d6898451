#pragma once
// Device power requirements and the power policy's notifications. A requirement keeps a named device
// (the audio device "WAV1:") at a power state while it exists; the policy notification switches the
// system's unattended mode (message kPowerPolicyUnattended, data 1 on / 0 off).
//
// The Linux desktop has no per-device power manager: requirements and the unattended mode are kept
// here, so tests (and the harness) can see what the player holds.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ipc/local_queue.h"

namespace plat::power {

using PowerRequirement = void*;

inline constexpr int32_t kDeviceFullPower = 0;  // D0
inline constexpr int32_t kDeviceOff = 4;        // D4
// The display's backlight: a requirement at D4 with none brighter darkens the device screen.
inline constexpr char16_t kBacklightDevice[] = u"BKL1:";
inline constexpr uint32_t kPowerNameIsDevice = 0x1;
inline constexpr uint32_t kPowerPolicyUnattended = 3;

// A requirement for `device` at `state`; null when none can be made.
PowerRequirement SetPowerRequirement(std::u16string_view device, int32_t state, uint32_t flags);
// False for a handle that is not a live requirement.
bool ReleasePowerRequirement(PowerRequirement requirement);
// The system's answer to a power-policy notification.
int32_t NotifyPowerPolicy(uint32_t message, uint32_t data);

// What is held now: live requirements for `device`, and whether unattended mode is on.
int32_t HeldRequirements(std::u16string_view device);
bool UnattendedMode();

// The system's power source and battery, as a handheld reports them.
struct PowerStatus {
  uint8_t acLineStatus = 255;        // 0 on battery, 1 on mains, 255 unknown
  uint8_t batteryFlag = 255;         // bits: 1 high, 2 low, 4 critical, 8 charging, 128 no battery; 255 unknown
  uint8_t batteryLifePercent = 255;  // 0..100, 255 unknown
};
// From the kernel's power supplies (/sys/class/power_supply), or the simulated status when one is set;
// false when nothing can be read.
bool GetSystemPowerStatus(PowerStatus* out);
// The status read from a folder laid out as /sys/class/power_supply: on external power when a mains or
// USB supply is online or when the machine has no battery of its own (a missing folder included).
bool ReadPowerSupplies(const std::string& folder, PowerStatus* out);
// Tests: the status GetSystemPowerStatus answers from now on; null reads the system's again.
void SetSimulatedPowerStatus(const PowerStatus* status);

// The display driver's video power state (1 on, 4 off), as its power-management escapes see it. Off
// darkens the device screen as the backlight does.
inline constexpr uint32_t kVideoPowerOn = 1;
inline constexpr uint32_t kVideoPowerOff = 4;
uint32_t GetVideoPowerState();
void SetVideoPowerState(uint32_t state);

// ---- System power state and its notifications ------------------------------------------------------
//
// A double until the device integration watches the desktop's sleep and idle: the state is what
// SetSystemPowerState last set (on at start), notifications come only through NotifyPowerEvent, and
// SystemIdleTimerReset counts its calls.

inline constexpr uint32_t POWER_STATE_ON = 0x00010000;
inline constexpr uint32_t POWER_STATE_OFF = 0x00020000;
inline constexpr uint32_t POWER_STATE_IDLE = 0x00100000;
inline constexpr uint32_t POWER_STATE_SUSPEND = 0x00200000;
inline constexpr uint32_t POWER_STATE_UNATTENDED = 0x00400000;

// Notification kinds, also the request mask of RequestPowerNotifications.
inline constexpr uint32_t PBT_TRANSITION = 0x1;  // flags: the new state
inline constexpr uint32_t PBT_RESUME = 0x2;

// One notification as the reader's queue gets it.
struct PowerBroadcast {
  uint32_t message = 0;
  uint32_t flags = 0;
  uint32_t length = 0;  // bytes of state name after the record; always 0 here
};

uint32_t GetSystemPowerState();
bool SetSystemPowerState(uint32_t state);

// Keeps the system from going idle: the desktop's login manager holds off its idle suspend until no reset
// came for two periods (a suspend the user asks for still happens). IdleTimerResets() tells tests how
// often it was asked.
void SystemIdleTimerReset();
uint64_t IdleTimerResets();

// ---- The desktop's login manager (logind on the system bus) -------------------------------------------
// The "idle" inhibitor taken at a reset; whether it is held now.
void HoldDesktopIdle();
bool DesktopIdleHeld();
// The wake from a sleep becomes an on transition and a resume notification.
void WatchDesktopResume();
// Lets the inhibitor go and joins the watch (program end); a later reset starts it again.
void StopDesktopPowerWatch();
// The reset period (9 s by default); tests make it shorter.
void SetIdleResetPeriod(uint32_t ms);

using PowerNotifyHandle = void*;
// Null without a queue.
PowerNotifyHandle RequestPowerNotifications(std::shared_ptr<ipc::LocalQueue> queue, uint32_t kinds);
bool StopPowerNotifications(PowerNotifyHandle handle);
// The system's side: a power event of kind `message` goes to every request that asked for it.
void NotifyPowerEvent(uint32_t message, uint32_t flags);

}  // namespace plat::power
