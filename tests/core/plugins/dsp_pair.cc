// Test effect library: one module that asks for host events, one that does not.
#include "pluginapi/records.h"

namespace {
orv::DspModule records[2] = {};
}

extern "C" __attribute__((visibility("default"))) orv::DspModule* OrvantoGetDSPModule(void*, int index) {
  records[0].versionAndFlags = 1 | (orv::DSP_FLAG_HOST_EVENTS << 16);
  records[1].versionAndFlags = 1;
  return index >= 0 && index < 2 ? &records[index] : nullptr;
}
