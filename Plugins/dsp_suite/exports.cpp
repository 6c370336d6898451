// The one export of dsp_suite.so.
#include "dsp_suite/suite.h"
#include "pluginapi/exports.h"

ORVANTO_PLUGIN_EXPORT orv::DspModule* OrvantoGetDSPModule(orv::ModuleInstance instance, std::int32_t index) {
  return dsp_suite::GetDspModule(instance, index);
}
