// A general plug-in that sends the host messages the test asks for, as a plug-in of the program does:
// through the hostCall the player put into its record.
#include <cstdint>

#include "pluginapi/records.h"

namespace {

orv::GenModule g_record;

std::int32_t Init() { return 0; }
void Quit() {}

}  // namespace

extern "C" __attribute__((visibility("default"))) orv::GenModule* OrvantoGetGenModule(void*, int index) {
  if (index != 0) return nullptr;
  g_record.version = 2;
  g_record.description = u"Host message sender";
  g_record.init = Init;
  g_record.quit = Quit;
  return &g_record;
}

// The player's answer to message `id` with optional input and a wide out buffer; -999 before the
// player gave the plug-in its host call.
extern "C" __attribute__((visibility("default"))) std::int32_t GenSenderSend(std::uint32_t id, void* in,
                                                                             std::uint32_t inSize, char16_t* out,
                                                                             std::uint32_t outSize) {
  return g_record.hostCall ? g_record.hostCall(id, in, inSize, out, outSize) : -999;
}
