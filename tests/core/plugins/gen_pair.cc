// Test general plug-in library: a version-2 record, then a version-1 record.
#include "pluginapi/records.h"

namespace {
orv::GenModule records[2] = {};
}

extern "C" __attribute__((visibility("default"))) orv::GenModule* OrvantoGetGenModule(void*, int index) {
  records[0].version = 2;
  records[1].version = 1;
  return index >= 0 && index < 2 ? &records[index] : nullptr;
}
