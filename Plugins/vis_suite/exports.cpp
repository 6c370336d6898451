// The one export of vis_suite.so, and what the library frees when it is unloaded.
#include "pluginapi/exports.h"
#include "vis_suite/library.h"

ORVANTO_PLUGIN_EXPORT orv::VisLibraryHeader* OrvantoGetLibrary() {
  return vis_suite::Library();
}

namespace {
struct Detach {
  ~Detach() { vis_suite::DetachLibrary(); }
} g_detach;
}  // namespace
