// The one export of vis_suite.so, and what the library frees when it is unloaded.
#include "vis_suite/library.h"

extern "C" __attribute__((visibility("default"))) orv::VisLibraryHeader* OrvantoGetLibrary() {
  return vis_suite::Library();
}

namespace {
struct Detach {
  ~Detach() { vis_suite::DetachLibrary(); }
} g_detach;
}  // namespace
