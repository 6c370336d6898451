#pragma once
// What the plug-in pages and the update inventory share about the loaded plug-in modules: the file name a
// module is known by, its position inside its library, the "%s [%s]" entry text, and the visualization
// libraries beside the program.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/module_registry.h"
#include "platform/modules/modules.h"
#include "pluginapi/records.h"

namespace orv {

// The module lists of the running player's core; without a core (the harness), the process-wide lists
// that its commands fill.
const ModuleRegistry& LoadedModules();

// The file name of a path: the part after the last '/'.
std::u16string_view PathFileName(std::u16string_view path);

// The file name of the library that holds a module; empty for the program itself (built-in modules).
std::u16string ModuleLibraryFile(ModuleInstance instance);

// "description [file]", the text a module is shown by.
std::u16string ModuleEntryText(std::u16string_view description, std::u16string_view file);
// The file name of an entry text: between its last '[' and the ']' after it (a description may hold
// brackets of its own); empty when there is none.
std::u16string EntryTextFile(std::u16string_view text);

// The position of each record of a module list inside its library: 0 where the library file differs from
// the record before, else one more than that record's.
template <class Record>
std::vector<int32_t> ModulePositions(const std::vector<Record*>& list) {
  std::vector<int32_t> positions;
  std::u16string previous;
  int32_t position = 0;
  for (const Record* record : list) {
    std::u16string file = record != nullptr ? ModuleLibraryFile(record->hDllInstance) : std::u16string();
    position = !positions.empty() && file == previous ? position + 1 : 0;
    positions.push_back(position);
    previous = std::move(file);
  }
  return positions;
}

// The record that is module `position` of library `file` (ignoring case) in a module list; null when none.
template <class Record>
Record* FindModuleInList(const std::vector<Record*>& list, std::u16string_view file, int32_t position);

// A visualization library loaded by the player from the program folder, with a header of version 2 or 3.
struct VisLibrary {
  std::u16string path;
  std::u16string file;
  plat::modules::Module module = nullptr;
  const VisLibraryHeader* header = nullptr;
};
// Every vis_*.so of the program folder, in the order the search gives, that the player loaded and whose
// header it knows.
std::vector<VisLibrary> LoadedVisLibraries();
// The loaded library `file` of the program folder with a header the player knows; null header when none.
VisLibrary FindVisLibrary(std::u16string_view file);

}  // namespace orv
