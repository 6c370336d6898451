/*
 * Keeps the process's view of device power in memory and reads the battery from the kernel's
 * files. Three groups of state each have their own mutex: requirements with the video state and
 * unattended flag, the simulated status, and the system state with its notification requests.
 * Changes to requirements or the video state end in UpdateScreenLocked, which works out afresh
 * whether the screen is lit. Power events are copied into the queues of the requests whose mask
 * matches.
 */
#include "platform/power/power.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/screen.h"

namespace plat::power {
namespace {

struct Requirement {
  std::u16string device;
  int32_t state = 0;
};

std::mutex g_mutex;
// The key is the address of the Requirement the entry owns, so it is unique while the entry lives,
// and erasing the entry frees it.
std::map<void*, std::unique_ptr<Requirement>> g_requirements;
bool g_unattended = false;
uint32_t g_videoState = kVideoPowerOn;

// The screen is lit unless the video is off or the backlight is held at D4 with nothing brighter.
void UpdateScreenLocked() {
  // A lower state number is brighter, so the minimum wins; -1 means no backlight requirement and
  // leaves the screen lit. Holds at 4 and 0 give 0, lit; a lone hold at 4 gives 4, dark.
  int32_t brightest = -1;
  for (const auto& [handle, requirement] : g_requirements)
    if (requirement->device == kBacklightDevice && (brightest < 0 || requirement->state < brightest))
      brightest = requirement->state;
  // Runs with g_mutex held, which is not recursive, so SetScreenLit must not call back into the
  // functions that lock it.
  ui::SetScreenLit(g_videoState != kVideoPowerOff && brightest != kDeviceOff);
}

}  // namespace

PowerRequirement SetPowerRequirement(std::u16string_view device, int32_t state, uint32_t) {
  if (device.empty()) return nullptr;
  auto requirement = std::make_unique<Requirement>(Requirement{std::u16string(device), state});
  // Taken before the move below, which leaves the local pointer null.
  void* handle = requirement.get();
  std::lock_guard lock(g_mutex);
  g_requirements.emplace(handle, std::move(requirement));
  UpdateScreenLocked();
  return handle;
}

bool ReleasePowerRequirement(PowerRequirement requirement) {
  std::lock_guard lock(g_mutex);
  // The handle is only looked up, never dereferenced, so null or an unknown value erases nothing
  // and gives false.
  const bool released = g_requirements.erase(requirement) == 1;
  UpdateScreenLocked();
  return released;
}

uint32_t GetVideoPowerState() {
  std::lock_guard lock(g_mutex);
  return g_videoState;
}

void SetVideoPowerState(uint32_t state) {
  std::lock_guard lock(g_mutex);
  g_videoState = state;
  UpdateScreenLocked();
}

int32_t NotifyPowerPolicy(uint32_t message, uint32_t data) {
  if (message != kPowerPolicyUnattended) return 0;
  std::lock_guard lock(g_mutex);
  g_unattended = data != 0;
  return 1;
}

int32_t HeldRequirements(std::u16string_view device) {
  std::lock_guard lock(g_mutex);
  int32_t n = 0;
  for (const auto& [handle, requirement] : g_requirements)
    if (requirement->device == device) ++n;
  return n;
}

bool UnattendedMode() {
  std::lock_guard lock(g_mutex);
  return g_unattended;
}

namespace {

std::mutex g_simulatedLock;
std::optional<PowerStatus> g_simulated;

std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  // A missing or empty file leaves the line empty, so callers need no separate error check.
  std::getline(in, line);
  return line;
}

}  // namespace

void SetSimulatedPowerStatus(const PowerStatus* status) {
  std::lock_guard<std::mutex> lock(g_simulatedLock);
  if (status)
    g_simulated = *status;
  else
    g_simulated.reset();
}

bool GetSystemPowerStatus(PowerStatus* out) {
  {
    std::lock_guard<std::mutex> lock(g_simulatedLock);
    if (g_simulated) {
      *out = *g_simulated;
      return true;
    }
  }
  return ReadPowerSupplies("/sys/class/power_supply", out);
}

bool ReadPowerSupplies(const std::string& folder, PowerStatus* out) {
  PowerStatus status;
  bool external = false, battery = false;
  std::error_code error;
  // No folder (a desktop, a container) is a machine on mains, as is one without a battery of its own.
  std::filesystem::directory_iterator supplies(folder, error);
  for (auto it = supplies; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::filesystem::path supply = it->path();
    const std::string type = ReadLine(supply / "type");
    // A USB port that feeds the machine counts as a charger.
    if (type == "Mains" || type.starts_with("USB")) {
      if (ReadLine(supply / "online") == "1") external = true;
      continue;
    }
    // A wireless mouse's or keyboard's battery is not the machine's.
    if (type != "Battery" || battery || ReadLine(supply / "scope") == "Device") continue;
    // Later batteries are skipped, so with several the first one the directory yields is reported.
    battery = true;
    const std::string capacity = ReadLine(supply / "capacity");
    const std::string state = ReadLine(supply / "status");
    status.batteryFlag = state == "Charging" ? 8 : 0;
    // The three-digit limit keeps std::stoi in range. "87" gives 87 and "104" is capped to 100,
    // while empty or non-numeric text keeps 255, unknown.
    if (!capacity.empty() && capacity.size() <= 3 && capacity.find_first_not_of("0123456789") == std::string::npos)
      status.batteryLifePercent = static_cast<uint8_t>(std::min(std::stoi(capacity), 100));
    // Unknown is 255 and so never counts as critical. Charging at 4 percent gives 8 | 4 = 12.
    if (status.batteryLifePercent <= 5) status.batteryFlag |= 4;
  }
  if (!battery) status.batteryFlag = 128;
  status.acLineStatus = external || !battery ? 1 : 0;
  *out = status;
  return true;
}

namespace {

struct PowerNotices {
  std::mutex mutex;
  uint32_t state = POWER_STATE_ON;
  uint64_t idleResets = 0;
  uintptr_t lastHandle = 0;
  std::map<void*, std::pair<std::shared_ptr<ipc::LocalQueue>, uint32_t>> requests;
};

PowerNotices& Notices() {
  // Never deleted, so calls made during program exit still find a live mutex and map.
  static PowerNotices* notices = new PowerNotices;
  return *notices;
}

}  // namespace

uint32_t GetSystemPowerState() {
  std::lock_guard lock(Notices().mutex);
  return Notices().state;
}

bool SetSystemPowerState(uint32_t state) {
  std::lock_guard lock(Notices().mutex);
  // Only stores the state; requests hear of a transition through NotifyPowerEvent.
  Notices().state = state;
  return true;
}

void SystemIdleTimerReset() {
  {
    std::lock_guard lock(Notices().mutex);
    ++Notices().idleResets;
  }
  // Called after the mutex is released, so a path from there back into this state cannot deadlock.
  HoldDesktopIdle();
}

uint64_t IdleTimerResets() {
  std::lock_guard lock(Notices().mutex);
  return Notices().idleResets;
}

PowerNotifyHandle RequestPowerNotifications(std::shared_ptr<ipc::LocalQueue> queue, uint32_t kinds) {
  if (!queue) return nullptr;
  if (kinds & PBT_RESUME) WatchDesktopResume();
  std::lock_guard lock(Notices().mutex);
  // A counter that starts at 1, so a handle is never null and a stopped one is not handed out
  // again.
  void* handle = reinterpret_cast<void*>(++Notices().lastHandle);
  Notices().requests.emplace(handle, std::make_pair(std::move(queue), kinds));
  return handle;
}

bool StopPowerNotifications(PowerNotifyHandle handle) {
  std::lock_guard lock(Notices().mutex);
  return Notices().requests.erase(handle) == 1;
}

void NotifyPowerEvent(uint32_t message, uint32_t flags) {
  std::lock_guard lock(Notices().mutex);
  // Set before the records go out and under the same lock, so a reader woken by one sees this
  // state or a later one.
  if (message == PBT_TRANSITION) Notices().state = flags;
  const PowerBroadcast record{message, flags, 0};
  for (const auto& [handle, request] : Notices().requests)
    if (request.second & message) request.first->Write(&record, sizeof record);
}

}  // namespace plat::power
