/*
 * Finds loaded plug-in modules and turns them into text and back. A module is identified by its
 * library's file name and its position inside that library, not by a pointer, so a caller can keep
 * the pair and look the record up again later. The visualization lookups build a path in the
 * program folder and ask an already loaded library for its header through its export.
 */
#include "app/options/plugin_modules.h"

#include "core/player_core.h"
#include "platform/folders/folders.h"
#include "platform/text/case.h"

namespace orv {

namespace mods = plat::modules;

namespace {

std::u16string ProgramFolderPath(std::u16string_view file) {
  std::u16string path = plat::folders::ProgramFolder();
  if (path.empty() || path.back() != u'/') path += u'/';
  path += file;
  return path;
}

VisLibrary Known(std::u16string path) {
  // Each step needs the one before: without a module there is no export to look up, and without
  // the export no header. The header stays null then, while file and path are still filled in.
  VisLibrary library;
  library.module = mods::GetLoadedModule(path);
  auto* get = library.module != nullptr
                  ? reinterpret_cast<GetVisLibraryFn>(mods::GetProcAddress(library.module, kGetVisLibraryExport))
                  : nullptr;
  const VisLibraryHeader* header = get != nullptr ? get() : nullptr;
  if (header != nullptr && (header->version == 2 || header->version == 3) && header->getModule != nullptr)
    library.header = header;
  // The file name is taken before the path is moved away on the next line.
  library.file = std::u16string(PathFileName(path));
  library.path = std::move(path);
  return library;
}

}  // namespace

const ModuleRegistry& LoadedModules() {
  if (PlayerCore* core = PeekPlayerCore()) {
    if (const ModuleRegistry* registry = core->modules().Registry()) return *registry;
  }
  return ModuleRegistries();
}

std::u16string_view PathFileName(std::u16string_view path) {
  // The result is a view into the argument and lives no longer than it does. A path that ends in
  // '/' gives an empty name.
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::u16string ModuleLibraryFile(ModuleInstance instance) {
  if (instance == nullptr) return {};
  return std::u16string(PathFileName(mods::GetModuleFileName(static_cast<mods::Module>(instance))));
}

std::u16string ModuleEntryText(std::u16string_view description, std::u16string_view file) {
  std::u16string text(description);
  text += u" [";
  text += file;
  text += u']';
  return text;
}

std::u16string EntryTextFile(std::u16string_view text) {
  // In "A [b] [c.so]" the last '[' is at 6 and the ']' after it at 11, so the 4 characters from 7
  // are taken: "c.so".
  const size_t open = text.rfind(u'[');
  if (open == std::u16string_view::npos) return {};
  const size_t close = text.find(u']', open + 1);
  if (close == std::u16string_view::npos) return {};
  return std::u16string(text.substr(open + 1, close - open - 1));
}

template <class Record>
Record* FindModuleInList(const std::vector<Record*>& list, std::u16string_view file, int32_t position) {
  if (file.empty() || position < 0) return nullptr;
  // Counts only the records of this library. That agrees with ModulePositions as long as a
  // library's records stand next to each other in the list.
  int32_t seen = 0;
  for (Record* record : list) {
    if (record == nullptr || !plat::text::EqualsNoCase(ModuleLibraryFile(record->hDllInstance), file)) continue;
    if (seen++ == position) return record;
  }
  return nullptr;
}

// The template's body is in this source file, so other sources can link only to the record types
// instantiated here.
template GenModule* FindModuleInList(const std::vector<GenModule*>&, std::u16string_view, int32_t);
template DecModule* FindModuleInList(const std::vector<DecModule*>&, std::u16string_view, int32_t);
template DspModule* FindModuleInList(const std::vector<DspModule*>&, std::u16string_view, int32_t);

std::vector<VisLibrary> LoadedVisLibraries() {
  std::vector<VisLibrary> libraries;
  for (std::u16string& path : mods::FindModules(plat::folders::ProgramFolder(), u"vis_*.so")) {
    VisLibrary library = Known(std::move(path));
    if (library.header != nullptr) libraries.push_back(std::move(library));
  }
  return libraries;
}

VisLibrary FindVisLibrary(std::u16string_view file) {
  // A name with a '/' is turned down, so the lookup stays with files directly in the program
  // folder.
  if (file.empty() || file.find(u'/') != std::u16string_view::npos) return {};
  return Known(ProgramFolderPath(file));
}

}  // namespace orv
