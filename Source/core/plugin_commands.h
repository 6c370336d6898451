#pragma once
// The commands general plug-ins register (HOSTMSG_ADD_COMMAND): numbered player commands from
// kFirstPluginAction on, run through the owning record's notify slot, found again by the plug-in's
// library path and menu text (how the Actions list keeps them).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/neighbours/player_hooks.h"
#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace orv {

// Modes of RunCommand without a text buffer.
inline constexpr int32_t kCommandMenu = 0;
inline constexpr int32_t kCommandPress = 1;
inline constexpr int32_t kCommandRelease = 2;
// A mode the plug-in may turn the invocation into: it runs as a release too.
inline constexpr int32_t kCommandReleaseAlt = 6;

// The menu-text buffer of EVT_MENU_TEXT: 128 bytes.
inline constexpr uint32_t kMenuTextChars = 64;
inline constexpr uint32_t kMenuTextBytes = kMenuTextChars * sizeof(char16_t);

// Commands are added from host messages (any thread, under the core lock) and run on the
// user-interface thread; the list has a lock of its own, never held while a plug-in runs.
class PluginCommandTable final : public PluginCommands {
 public:
  // Appends the record (null is refused: 0); the new command id.
  int32_t AddCommand(GenModule* module);
  int32_t Count() const;
  // 1 for a valid id, 0 otherwise (nothing sent). With `text` (kMenuTextChars) the command's menu text
  // is written there; without it the command runs in `mode`.
  int32_t RunCommand(int32_t id, int32_t mode, char16_t* text);
  // The menu text as RunCommand writes it; empty for an unknown id.
  std::u16string MenuText(int32_t id);
  // The first id whose plug-in file equals `file` (exact) and whose menu text equals `text`; 0 for none.
  int32_t FindCommand(const std::u16string& file, const std::u16string& text) override;
  bool GetCommandInfo(int32_t id, std::u16string* file, std::u16string* text) override;
  // The skin's fallback for a control named like a command (case-insensitive): a click, toggle or label
  // tap runs it as press then release. 1 when such a command exists.
  int32_t RunNamedSkinCommand(std::u16string_view name, plat::ui::UINT message, uintptr_t parameter);

 private:
  GenModule* Module(int32_t id) const;

  mutable std::mutex mutex_;
  std::vector<GenModule*> commands_;
};

}  // namespace orv
