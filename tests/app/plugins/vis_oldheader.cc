// Test visualization library whose header version the player does not know.
#include "pluginapi/records.h"

namespace {
orv::VisModule module = {.description = u"Never"};
orv::VisModule* Module(int index) { return index == 0 ? &module : nullptr; }
orv::VisLibraryHeader header = {4, u"Old", &Module};
}

extern "C" __attribute__((visibility("default"))) orv::VisLibraryHeader* OrvantoGetLibrary() { return &header; }
