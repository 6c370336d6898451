// Test general plug-in library with two modules and a file version.
#include "pluginapi/records.h"

namespace gen_inventory {
void RegisterResources();
}

namespace {
orv::GenModule records[2] = {{.version = 1, .description = u"Inventory Tools"},
                             {.version = 1, .description = u"R&B <live>"}};
}

extern "C" __attribute__((visibility("default"))) orv::GenModule* OrvantoGetGenModule(void*, int index) {
  gen_inventory::RegisterResources();
  return index >= 0 && index < 2 ? &records[index] : nullptr;
}
