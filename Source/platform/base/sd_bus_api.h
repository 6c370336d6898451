/*
 * Declares a struct of pointers to the sd-bus functions and a short accessor, so a caller checks
 * `loaded` and then calls through SdBus().
 */
#pragma once
// libsystemd's D-Bus client, opened when the login manager or the media keys first want the bus.
#include <systemd/sd-bus.h>

#include "platform/base/lazy_library.h"

// The struct's fields and the loader's lookups both come from this list. Lookups stop at the first
// name not found, which leaves it and the later ones null. The last entry is a variable, so its
// pointer points to data.
#define ORVANTO_SD_BUS_FUNCTIONS(X) \
  X(sd_bus_add_object_vtable)       \
  X(sd_bus_call_method_async)       \
  X(sd_bus_close_unref)             \
  X(sd_bus_emit_properties_changed_strv) \
  X(sd_bus_get_events)              \
  X(sd_bus_get_fd)                  \
  X(sd_bus_get_timeout)             \
  X(sd_bus_match_signal_async)      \
  X(sd_bus_message_append)          \
  X(sd_bus_message_close_container) \
  X(sd_bus_message_get_error)       \
  X(sd_bus_message_open_container)  \
  X(sd_bus_message_read)            \
  X(sd_bus_open_system)             \
  X(sd_bus_open_user)               \
  X(sd_bus_process)                 \
  X(sd_bus_release_name)            \
  X(sd_bus_reply_method_return)     \
  X(sd_bus_request_name_async)      \
  X(sd_bus_set_method_call_timeout) \
  X(sd_bus_slot_unref)              \
  X(sd_bus_object_vtable_format)

namespace plat::detail {

ORVANTO_LAZY_STRUCT(SdBusApi, ORVANTO_SD_BUS_FUNCTIONS)
const SdBusApi& LoadSdBusApi();
inline const SdBusApi& SdBus() { return LoadSdBusApi(); }

}  // namespace plat::detail
