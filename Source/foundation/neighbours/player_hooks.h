#pragma once
// What the settings ask of the player core, which is built above this library: the core installs its
// hooks when it starts. Without them the calls do nothing.
#include <cstdint>
#include <string>

namespace orv {

class PlayerHooks {
 public:
  virtual ~PlayerHooks() = default;
  // The effect plug-in choice changed: drop the cached effect.
  virtual void ResetDspSelection() = 0;
  // A hardware button event: post WMU_BUTTON_ACTION (wParam, lParam) to the skin window when there is
  // one that is ready for it.
  virtual void PostButtonAction(uint32_t wParam, uint32_t lParam) = 0;
};

// The core's command table, through which plug-in actions are found again after a restart.
class PluginCommands {
 public:
  virtual ~PluginCommands() = default;
  // The id that a loaded plug-in now gives the action (library path, menu text); 0 when none offers it.
  virtual int32_t FindCommand(const std::u16string& dll, const std::u16string& name) = 0;
  // Library path and menu text of a plug-in action; false when the id is unknown.
  virtual bool GetCommandInfo(int32_t id, std::u16string* dll, std::u16string* name) = 0;
};

// Installs (or with null removes) the core's hooks. Not owned.
void SetPlayerHooks(PlayerHooks* hooks);
PlayerHooks* GetPlayerHooks();

}  // namespace orv
