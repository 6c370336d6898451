// Test effect library with one module.
#include "pluginapi/records.h"

namespace {
orv::DspModule record = {.description = u"Gain \"x2\""};
}

extern "C" __attribute__((visibility("default"))) orv::DspModule* OrvantoGetDSPModule(void*, int index) {
  return index == 0 ? &record : nullptr;
}
