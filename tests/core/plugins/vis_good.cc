// Test visualization library with a usable header.
#include "pluginapi/records.h"

namespace {
orv::VisLibraryHeader header = {3, u"Test", nullptr};
}

extern "C" __attribute__((visibility("default"))) orv::VisLibraryHeader* OrvantoGetLibrary() { return &header; }
