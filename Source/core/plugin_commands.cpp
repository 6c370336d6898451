/*
 * Keeps plug-in records in an append-only list whose positions give the command ids, and reaches a
 * plug-in through its record's notify slot. Menu text is never stored: FindCommand, GetCommandInfo
 * and RunNamedSkinCommand ask the plug-in for it again through MenuText and RunCommand. Module
 * copies the pointer out under the lock and lets go of it before notify is called, so a plug-in
 * may call back into the table.
 */
#include "core/plugin_commands.h"

#include <algorithm>

#include "core/core_messages.h"
#include "core/core_strings.h"
#include "foundation/settings.h"
#include "platform/modules/modules.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "pluginapi/host_requests.h"

namespace orv {

int32_t PluginCommandTable::AddCommand(GenModule* module) {
  if (!module) return 0;
  std::lock_guard lock(mutex_);
  commands_.push_back(module);
  // The size is read under the same lock as the append, so two threads cannot get one id. The
  // first record gets kFirstPluginAction itself, the third kFirstPluginAction + 2.
  return kFirstPluginAction + static_cast<int32_t>(commands_.size()) - 1;
}

int32_t PluginCommandTable::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(commands_.size());
}

GenModule* PluginCommandTable::Module(int32_t id) const {
  std::lock_guard lock(mutex_);
  if (id < kFirstPluginAction || id - kFirstPluginAction >= static_cast<int32_t>(commands_.size())) return nullptr;
  return commands_[static_cast<size_t>(id - kFirstPluginAction)];
}

int32_t PluginCommandTable::RunCommand(int32_t id, int32_t mode, char16_t* text) {
  GenModule* module = Module(id);
  if (!module) return 0;
  ModuleEventFn notify = module->notify;
  int32_t word = id;
  if (text) {
    // Clearing first lets an empty first character mean "no answer", both for a plug-in without
    // notify and for one that writes nothing.
    std::fill_n(text, kMenuTextChars, u'\0');
    if (notify) notify(EVT_MENU_TEXT, &word, sizeof word, text, kMenuTextBytes);
    // A plug-in that filled the whole buffer gets its last character cut for the terminator.
    text[kMenuTextChars - 1] = u'\0';
    if (text[0] == u'\0') {
      const std::u16string fallback = plat::text::Format(CoreText(kStrActionN), id);
      std::copy_n(fallback.c_str(), std::min<size_t>(fallback.size() + 1, kMenuTextChars - 1), text);
    }
    return 1;
  }
  if (!notify) return 1;
  int32_t modeWord = mode;
  // The plug-in gets the mode by pointer and may rewrite it, so the event is chosen from modeWord,
  // not mode: a press (1) changed to 6 goes out as EVT_COMMAND_RELEASE.
  notify(EVT_COMMAND_MODE, &modeWord, sizeof modeWord, nullptr, 0);
  const bool release = modeWord == kCommandRelease || modeWord == kCommandReleaseAlt;
  notify(release ? EVT_COMMAND_RELEASE : EVT_COMMAND, &word, sizeof word, nullptr, 0);
  return 1;
}

std::u16string PluginCommandTable::MenuText(int32_t id) {
  char16_t text[kMenuTextChars];
  if (!RunCommand(id, kCommandMenu, text)) return {};
  return text;
}

int32_t PluginCommandTable::FindCommand(const std::u16string& file, const std::u16string& text) {
  const int32_t end = kFirstPluginAction + Count();
  for (int32_t id = kFirstPluginAction; id < end; ++id) {
    GenModule* module = Module(id);
    if (!module) break;
    auto instance = static_cast<plat::modules::Module>(module->hDllInstance);
    // Comparing the file first spares other plug-ins a menu-text call.
    if (plat::modules::GetModuleFileName(instance) != file) continue;
    if (MenuText(id) == text) return id;
  }
  return 0;
}

bool PluginCommandTable::GetCommandInfo(int32_t id, std::u16string* file, std::u16string* text) {
  GenModule* module = Module(id);
  if (!module) return false;
  if (file) *file = plat::modules::GetModuleFileName(static_cast<plat::modules::Module>(module->hDllInstance));
  if (text) *text = MenuText(id);
  return true;
}

int32_t PluginCommandTable::RunNamedSkinCommand(std::u16string_view name, plat::ui::UINT message, uintptr_t) {
  const int32_t end = kFirstPluginAction + Count();
  for (int32_t id = kFirstPluginAction; id < end; ++id) {
    if (!plat::text::EqualsNoCase(MenuText(id), name)) continue;
    // Other messages still return 1 for a matching name, but run nothing.
    if (message == WMU_SKIN_CLICKED || message == WMU_SKIN_TOGGLED || message == WMU_SKIN_LABELCLICKED) {
      RunCommand(id, kCommandPress, nullptr);
      RunCommand(id, kCommandRelease, nullptr);
    }
    return 1;
  }
  return 0;
}

}  // namespace orv
