// The one export of dsp_suite.so.
#include "dsp_suite/suite.h"

extern "C" __attribute__((visibility("default"))) orv::DspModule* OrvantoGetDSPModule(orv::ModuleInstance instance,
                                                                                       std::int32_t index) {
  return dsp_suite::GetDspModule(instance, index);
}
