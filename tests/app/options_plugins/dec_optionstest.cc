// Test decoder library for the Plugins page: its description holds brackets of its own, and it has a
// config operation but no about.
#include <string>

#include "pluginapi/records.h"

namespace {

std::string g_log;

void Config(orv::HWND owner) { g_log += owner != nullptr ? "config:owner\n" : "config:none\n"; }

orv::DecModule record = {.description = u"Options [Test] Decoder", .config = Config};

}  // namespace

extern "C" __attribute__((visibility("default"))) orv::DecModule* OrvantoGetDecModule(void*, int index) {
  return index == 0 ? &record : nullptr;
}

extern "C" __attribute__((visibility("default"))) const char* DecOptionsTestLog() { return g_log.c_str(); }
