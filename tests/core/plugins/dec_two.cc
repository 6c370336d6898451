// Test decoder library: two version-1 records, then a record of another version that ends the list.
#include "pluginapi/records.h"

namespace {
orv::DecModule records[3] = {};
}

extern "C" __attribute__((visibility("default"))) orv::DecModule* OrvantoGetDecModule(void*, int index) {
  records[0].version = 1;
  records[0].typeFilter = u"*.TSTA\0Test A\0";
  records[1].version = 1;
  records[1].typeFilter = u"*.TSTB\0Test B\0";
  records[2].version = 2;
  return index >= 0 && index < 3 ? &records[index] : nullptr;
}
