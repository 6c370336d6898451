#include "platform/power/power.h"

#include <map>
#include <memory>
#include <mutex>

namespace plat::power {
namespace {

struct Requirement {
  std::u16string device;
  int32_t state = 0;
};

std::mutex g_mutex;
std::map<void*, std::unique_ptr<Requirement>> g_requirements;
bool g_unattended = false;

}  // namespace

PowerRequirement SetPowerRequirement(std::u16string_view device, int32_t state, uint32_t) {
  if (device.empty()) return nullptr;
  auto requirement = std::make_unique<Requirement>(Requirement{std::u16string(device), state});
  void* handle = requirement.get();
  std::lock_guard lock(g_mutex);
  g_requirements.emplace(handle, std::move(requirement));
  return handle;
}

bool ReleasePowerRequirement(PowerRequirement requirement) {
  std::lock_guard lock(g_mutex);
  return g_requirements.erase(requirement) == 1;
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

}  // namespace plat::power
