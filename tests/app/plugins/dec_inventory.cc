// Test decoder library without a file version; its description holds a character XML 1.0 forbids.
#include "pluginapi/records.h"

namespace {
orv::DecModule record = {.description = u"Test\x01 Decoder"};
}

extern "C" __attribute__((visibility("default"))) orv::DecModule* OrvantoGetDecModule(void*, int index) {
  return index == 0 ? &record : nullptr;
}
