// The one export of gen_suite.so.
#include "gen_suite/records.h"
#include "pluginapi/exports.h"

ORVANTO_PLUGIN_EXPORT orv::GenModule* OrvantoGetGenModule(orv::ModuleInstance instance, std::int32_t index) {
  return gen_suite::GetGenModule(instance, index);
}
