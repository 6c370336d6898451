/*
 * Runs one pass per kind of library through RunPass, which handles loading and freeing, while a
 * lambda per kind checks and registers the records. The lambda's count decides whether the library
 * stays loaded, since registered records live inside it. The order of passes fixes the order of
 * the returned list.
 */
#include "core/plugin_loader.h"

#include <cstdint>

namespace orv {

namespace mods = plat::modules;

namespace {

// Loads every library of the pattern; `accept` registers what it takes and answers how many records
// it accepted.
template <typename Accept>
void RunPass(std::u16string_view folder, std::u16string_view pattern, const char* exportName,
             std::vector<LoadedPlugin>& kept, Accept accept) {
  for (const std::u16string& path : mods::FindModules(folder, pattern)) {
    mods::Module module = mods::LoadLibrary(path);
    if (!module) continue;
    void* getter = mods::GetProcAddress(module, exportName);
    // A library without the export counts as zero accepted records and is freed like one whose
    // records were all refused.
    const int accepted = getter ? accept(getter, module) : 0;
    if (accepted > 0) {
      kept.push_back({path, module});
    } else {
      mods::FreeLibrary(module);
    }
  }
}

}  // namespace

std::vector<LoadedPlugin> DiscoverPlugins(ModuleRegistry& registry, std::u16string_view folder, HWND mainWindow,
                                          HostCallFn hostCall, bool decodersOnly) {
  std::vector<LoadedPlugin> kept;

  RunPass(folder, u"dec_*.so", kGetDecModuleExport, kept, [&](void* getter, mods::Module module) {
    auto get = reinterpret_cast<GetDecModuleFn>(getter);
    int accepted = 0;
    // The getter is asked for index 0, 1, 2 and so on until it gives null or a record of another
    // version. With a mismatch at index 2, records 0 and 1 stay registered and index 3 is never
    // asked for.
    for (std::int32_t index = 0;; ++index) {
      DecModule* record = get(module, index);
      if (!record || record->version != DEC_MODULE_VERSION) break;
      registry.RegisterDecoderModule(record, module, mainWindow);
      ++accepted;
    }
    return accepted;
  });
  for (DecModule* decoder : registry.Decoders()) decoder->hostCall = hostCall;
  if (decodersOnly) {
    // The early return skips the assignment at the end of the function, so the readers get
    // hostCall here.
    for (ReaderRecord* reader : registry.Readers()) reader->hostCall = hostCall;
    return kept;
  }

  RunPass(folder, u"dsp_*.so", kGetDspModuleExport, kept, [&](void* getter, mods::Module module) {
    auto get = reinterpret_cast<GetDspModuleFn>(getter);
    int accepted = 0;
    for (std::int32_t index = 0;; ++index) {
      DspModule* record = get(module, index);
      if (!record || DspVersion(*record) != DSP_MODULE_VERSION) break;
      registry.RegisterDspModule(record, module, mainWindow);
      // Only effects that set this flag have hostCall written; for the others the field is left
      // untouched.
      if (DspFlags(*record) & DSP_FLAG_HOST_EVENTS) record->hostCall = hostCall;
      ++accepted;
    }
    return accepted;
  });

  RunPass(folder, u"gen_*.so", kGetGenModuleExport, kept, [&](void* getter, mods::Module module) {
    auto get = reinterpret_cast<GetGenModuleFn>(getter);
    int accepted = 0;
    for (std::int32_t index = 0;; ++index) {
      GenModule* record = get(module, index);
      if (!record || (record->version != 1 && record->version != 2)) break;
      // Version 1 records are registered too, but their hostCall is not written.
      if (record->version == 2) record->hostCall = hostCall;
      registry.RegisterGenModule(record, module, mainWindow);
      ++accepted;
    }
    return accepted;
  });

  // Visualization libraries register nothing: the panel enumerates their modules itself.
  RunPass(folder, u"vis_*.so", kGetVisLibraryExport, kept, [&](void* getter, mods::Module) {
    VisLibraryHeader* header = reinterpret_cast<GetVisLibraryFn>(getter)();
    // The answer is 1 however many modules the library has, which is enough to keep it loaded.
    return header && (header->version == 2 || header->version == 3) ? 1 : 0;
  });

  for (ReaderRecord* reader : registry.Readers()) reader->hostCall = hostCall;
  return kept;
}

}  // namespace orv
