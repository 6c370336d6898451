// Test visualization library: a version-3 header with two modules and a file version.
#include "pluginapi/records.h"

namespace vis_inventory {
void RegisterResources();
}

namespace {
orv::VisModule modules[2] = {{.description = u"Bars"}, {.description = u"Dots & Lines"}};
orv::VisModule* Module(int index) { return index >= 0 && index < 2 ? &modules[index] : nullptr; }
orv::VisLibraryHeader header = {3, u"Test Vis", &Module};
}

extern "C" __attribute__((visibility("default"))) orv::VisLibraryHeader* OrvantoGetLibrary() {
  vis_inventory::RegisterResources();
  return &header;
}
