// Test visualization library with a version-2 header: its module asks for extras it may not have.
#include "pluginapi/records.h"
#include "vis_probe_log.h"

namespace {

// Counts the calls a host makes to a module whose library announces header version 2 while still
// asking for two host features. Init, Render and Quit add to g_log and always succeed,
// VisProbeState hands that log to the tests, and index 0 is the one index that yields a module.
VisProbeLog g_log;

std::int32_t Init(orv::VisModule*) {
  ++g_log.inits;
  return 0;
}
std::int32_t Render(orv::VisModule*) {
  ++g_log.renders;
  return 0;
}
void Quit(orv::VisModule*) { ++g_log.quits; }

orv::VisModule g_module = {.description = u"Old Probe",
                           .hostFeatures = orv::VIS_FEATURE_HOST_CALL | orv::VIS_FEATURE_POSITION,
                           .init = Init,
                           .render = Render,
                           .quit = Quit};
orv::VisModule* Module(std::int32_t index) { return index == 0 ? &g_module : nullptr; }
orv::VisLibraryHeader g_header = {2, u"Old Probe Vis", &Module};

}  // namespace

extern "C" __attribute__((visibility("default"))) orv::VisLibraryHeader* OrvantoGetLibrary() { return &g_header; }
extern "C" __attribute__((visibility("default"))) VisProbeLog* VisProbeState() { return &g_log; }
