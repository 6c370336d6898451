#pragma once
// How the option pages name a plug-in module: "description [library file]", where the library file is
// the part of the library's path after the last '/', and the module's position among the modules of that
// library (its index there: a library registers its modules one after another).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/case.h"
#include "pluginapi/records.h"

namespace orv {

class ModuleRegistry;

// The module lists of the running core; without one (the harness), those of ModuleRegistries().
const ModuleRegistry& PluginModuleLists();

std::u16string_view PluginFileName(std::u16string_view path);
// The file name of the library that holds a module; empty for the program itself.
std::u16string PluginLibraryFile(ModuleInstance instance);
// The name a library registers its resources under: its file name without ".so".
std::string PluginResourceModule(ModuleInstance instance);

std::u16string PluginEntryText(const char16_t* description, std::u16string_view file);
// The library file an entry names: between its last '[' and the ']' after it (a description may hold
// brackets of its own). False when the entry names none.
bool PluginFileOfEntry(std::u16string_view entry, std::u16string* file);

// Each module's position, in list order.
template <typename Record>
std::vector<int32_t> ModulePositions(const std::vector<Record*>& modules) {
  std::vector<int32_t> positions;
  std::u16string previous;
  int32_t position = 0;
  for (size_t i = 0; i < modules.size(); ++i) {
    std::u16string file = modules[i] ? PluginLibraryFile(modules[i]->hDllInstance) : std::u16string();
    position = i > 0 && file == previous ? position + 1 : 0;
    positions.push_back(position);
    previous = std::move(file);
  }
  return positions;
}

// The module at `position` among those whose library file is `file` (ignoring case); null when none.
template <typename Record>
Record* FindPluginModule(const std::vector<Record*>& modules, std::u16string_view file, int32_t position) {
  if (file.empty() || position < 0) return nullptr;
  int32_t count = 0;
  for (Record* module : modules) {
    if (module == nullptr || !plat::text::EqualsNoCase(PluginLibraryFile(module->hDllInstance), file)) continue;
    if (count++ == position) return module;
  }
  return nullptr;
}

}  // namespace orv
