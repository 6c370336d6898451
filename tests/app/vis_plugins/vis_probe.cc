// Test visualization library (version-3 header): module 0 asks for every extra, 1 draws its own album
// art, 2 refuses to bind, 3 fails every render; index 4 has no module.
#include "pluginapi/host_requests.h"
#include "pluginapi/records.h"
#include "vis_probe_log.h"

namespace {

// Records how a host drives the modules instead of drawing. The host takes the header from
// OrvantoGetLibrary, asks Module for an index and calls that entry's pointers; the callbacks all
// write into the single g_log, which a test reads through VisProbeState. Because the modules share
// that log and no callback resets it, counts add up across modules, and a failed init or render is
// counted like a successful one.
VisProbeLog g_log;

std::int32_t Init(orv::VisModule* module) {
  ++g_log.inits;
  g_log.initHadDc = module->dc != nullptr;
  g_log.initHadParent = module->hwndParent != nullptr;
  g_log.initRate = module->sampleRate;
  return 0;
}
std::int32_t Refuse(orv::VisModule*) {
  ++g_log.inits;
  return -1;
}
std::int32_t Render(orv::VisModule*) {
  ++g_log.renders;
  return 0;
}
std::int32_t FailRender(orv::VisModule*) {
  ++g_log.renders;
  return -1;
}
void Quit(orv::VisModule*) { ++g_log.quits; }

// Event 0 with a four-byte input is an idle tick and stays out of events and lastEvent; event 0 in
// another shape is logged like the rest.
std::int32_t Message(std::uint32_t event, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (event == 0 && in && inSize == 4) {
    ++g_log.idleTicks;
    g_log.lastRepaint = *static_cast<std::int32_t*>(in);
    return 0;
  }
  ++g_log.events;
  g_log.lastEvent = event;
  if (event == orv::EVT_KEY && out && outSize == 4) {
    // The message number follows a leading pointer in the input, at offset 8 where pointers take
    // eight bytes. The 7 goes out through the buffer while keyAnswer is returned, so the two
    // answers can be told apart.
    g_log.lastKeyMessage = *reinterpret_cast<std::uint32_t*>(static_cast<char*>(in) + sizeof(void*));
    *static_cast<std::int32_t*>(out) = 7;
    return g_log.keyAnswer;
  }
  return 0;
}

constexpr std::uint16_t kEverything = orv::VIS_FEATURE_HOST_CALL | orv::VIS_FEATURE_POSITION | orv::VIS_FEATURE_TITLE |
                                      orv::VIS_FEATURE_PATH | orv::VIS_FEATURE_PLAYLIST |
                                      orv::VIS_FEATURE_PLAYER_STATE | orv::VIS_FEATURE_SCREEN_RECT |
                                      orv::VIS_FEATURE_HOST_FLAGS | orv::VIS_FEATURE_MEDIA_ITEM |
                                      orv::VIS_FEATURE_IDLE_TICKS;

orv::VisModule g_modules[4] = {
    {.description = u"Probe", .hostFeatures = kEverything, .init = Init, .render = Render, .quit = Quit,
     .message = Message},
    {.description = u"Own Art",
     .hostFeatures = orv::VIS_FEATURE_OWN_ALBUM_ART | orv::VIS_FEATURE_HOST_CALL,
     .init = Init,
     .render = Render,
     .quit = Quit,
     .message = Message},
    {.description = u"Refuses", .init = Refuse, .render = Render, .quit = Quit},
    {.description = u"Fails", .hostFeatures = orv::VIS_FEATURE_IDLE_TICKS | orv::VIS_FEATURE_HOST_CALL,
     .init = Init, .render = FailRender, .quit = Quit, .message = Message},
};

orv::VisModule* Module(std::int32_t index) { return index >= 0 && index < 4 ? &g_modules[index] : nullptr; }
orv::VisLibraryHeader g_header = {3, u"Probe Vis", &Module};

}  // namespace

extern "C" __attribute__((visibility("default"))) orv::VisLibraryHeader* OrvantoGetLibrary() { return &g_header; }
extern "C" __attribute__((visibility("default"))) VisProbeLog* VisProbeState() { return &g_log; }
