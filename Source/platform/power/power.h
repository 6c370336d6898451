#pragma once
// Device power requirements and the power policy's notifications. A requirement keeps a named device
// (the audio device "WAV1:") at a power state while it exists; the policy notification switches the
// system's unattended mode (message kPowerPolicyUnattended, data 1 on / 0 off).
//
// The Linux desktop has no per-device power manager: requirements and the unattended mode are kept
// here, so tests (and the harness) can see what the player holds.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::power {

using PowerRequirement = void*;

inline constexpr int32_t kDeviceFullPower = 0;  // D0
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
// Tests: the status GetSystemPowerStatus answers from now on; null reads the system's again.
void SetSimulatedPowerStatus(const PowerStatus* status);

}  // namespace plat::power
