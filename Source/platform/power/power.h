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

}  // namespace plat::power
