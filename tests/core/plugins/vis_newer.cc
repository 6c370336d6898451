// Test visualization library whose header has a version the player does not know.
#include "pluginapi/records.h"

namespace {
orv::VisLibraryHeader header = {4, u"Too new", nullptr};
}

extern "C" __attribute__((visibility("default"))) orv::VisLibraryHeader* OrvantoGetLibrary() { return &header; }
