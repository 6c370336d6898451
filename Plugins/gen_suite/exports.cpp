// The one export of gen_suite.so.
#include "gen_suite/records.h"

extern "C" __attribute__((visibility("default"))) orv::GenModule* OrvantoGetGenModule(orv::ModuleInstance instance,
                                                                                       std::uint32_t index) {
  return gen_suite::GetGenModule(instance, index);
}
