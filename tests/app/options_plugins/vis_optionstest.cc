// Test visualization library for the Vis page: a version-3 header with two modules whose config calls
// are recorded with what the host prepared (the second asks for the host call).
#include <string>

#include "pluginapi/records.h"

namespace {

std::string g_log;

void Config(orv::VisModule* module);

orv::VisModule modules[2] = {{.description = u"Rings", .config = Config},
                             {.description = u"Waves", .hostFeatures = orv::VIS_FEATURE_HOST_CALL, .config = Config}};

void Config(orv::VisModule* module) {
  g_log += "config:" + std::to_string(module - modules) + ":" + (module->hwndParent != nullptr ? "parent" : "none") +
           ":" + (module->hDllInstance != nullptr ? "instance" : "none") + ":" +
           (module->hostCall != nullptr ? "host" : "none") + "\n";
}

orv::VisModule* Module(int index) { return index >= 0 && index < 2 ? &modules[index] : nullptr; }
orv::VisLibraryHeader header = {3, u"Options Vis", &Module};

}  // namespace

extern "C" __attribute__((visibility("default"))) orv::VisLibraryHeader* OrvantoGetLibrary() { return &header; }

extern "C" __attribute__((visibility("default"))) const char* VisOptionsTestLog() { return g_log.c_str(); }
