/*
 * Names plug-in modules for display and reads the library file back out of such a name.
 * PluginEntryText and PluginFileOfEntry are the two directions, and PluginLibraryFile supplies the
 * file name that goes between the brackets. The module lists come from the running core when it
 * has them, else from the process-wide registry.
 */
#include "app/options/plugin_names.h"

#include "core/module_registry.h"
#include "core/player_core.h"
#include "platform/modules/modules.h"
#include "platform/text/utf.h"

namespace orv {

const ModuleRegistry& PluginModuleLists() {
  if (const PlayerCore* core = PeekPlayerCore(); core != nullptr && core->ModuleLists() != nullptr)
    return *core->ModuleLists();
  return ModuleRegistries();
}

std::u16string_view PluginFileName(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::u16string PluginLibraryFile(ModuleInstance instance) {
  if (instance == nullptr) return {};
  return std::u16string(
      PluginFileName(plat::modules::GetModuleFileName(static_cast<plat::modules::Module>(instance))));
}

std::string PluginResourceModule(ModuleInstance instance) {
  std::u16string file = PluginLibraryFile(instance);
  // The ending is matched in either case and its 3 characters cut: "gen_a.so" becomes "gen_a".
  if (plat::text::EndsWithNoCase(file, u".so")) file.resize(file.size() - 3);
  return plat::text::Utf16ToUtf8(file);
}

std::u16string PluginEntryText(const char16_t* description, std::u16string_view file) {
  // A null description counts as empty, which leaves " [file]".
  std::u16string text = description ? description : u"";
  text += u" [";
  text += file;
  text += u']';
  return text;
}

bool PluginFileOfEntry(std::u16string_view entry, std::u16string* file) {
  const size_t open = entry.rfind(u'[');
  if (open == std::u16string_view::npos) return false;
  const size_t close = entry.find(u']', open + 1);
  // On both failures *file keeps the value it had.
  if (close == std::u16string_view::npos) return false;
  *file = std::u16string(entry.substr(open + 1, close - open - 1));
  return true;
}

}  // namespace orv
