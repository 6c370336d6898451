/*
 * Defines LoadSdBusApi, which opens libsystemd on its first call and keeps the result.
 */
#include "platform/base/sd_bus_api.h"

namespace plat::detail {

ORVANTO_LAZY_LOADER(SdBusApi, "libsystemd.so.0",
                    "the desktop's idle suspend, the wake from sleep and the media keys are not followed",
                    ORVANTO_SD_BUS_FUNCTIONS)

}  // namespace plat::detail
