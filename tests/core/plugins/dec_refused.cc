// Test decoder library whose first record has another version: nothing is accepted.
#include "pluginapi/records.h"

namespace {
orv::DecModule record = {};
}

extern "C" __attribute__((visibility("default"))) orv::DecModule* OrvantoGetDecModule(void*, int index) {
  record.version = 2;
  return index == 0 ? &record : nullptr;
}
