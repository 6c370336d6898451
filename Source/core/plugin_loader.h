#pragma once
// Finds the plug-in libraries in a folder (dec_*.so, dsp_*.so, gen_*.so, vis_*.so, in that order of
// passes), asks each for its records through its exported getter and registers those it accepts. A
// library with at least one accepted record stays loaded for the life of the process; any other is
// freed at once. Failures are silent: discovery goes on with the next file.
#include <string>
#include <string_view>
#include <vector>

#include "core/module_registry.h"
#include "platform/modules/modules.h"

namespace orv {

struct LoadedPlugin {
  std::u16string path;
  plat::modules::Module module = nullptr;
};

// Runs the four passes over `folder`. Between the decoder and effect passes every registered decoder
// (built-in ones too) gets hostCall; after the visualization pass every registered reader does.
// Returns the libraries kept loaded, in load order. With `decodersOnly` only the decoder pass runs (a
// command that only reads a file needs no effect, general or visualization library).
std::vector<LoadedPlugin> DiscoverPlugins(ModuleRegistry& registry, std::u16string_view folder, HWND mainWindow,
                                          HostCallFn hostCall, bool decodersOnly = false);

}  // namespace orv
