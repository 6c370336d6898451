#pragma once
// The Bluetooth headset plug-in (record 6): "Use BT Headset" in the skin's More menu, and the player's own
// sound moved to a connected Bluetooth headset while it plays, back to the default output 100 ms after a
// pause or stop (so a pause followed at once by a play does not flap) and at once when playback ends,
// keeping out of the way of phone calls. The sound server does the moving; other programs stay where
// they play.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio/sound_server.h"
#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace gen_suite {

inline constexpr std::uint32_t kBtHeadsetRecord = 6;
inline constexpr std::uint32_t kUseHeadsetCommand = 2603;
// The hidden window's messages: connected state (wParam), set-up, wanted route (wParam); and the sound
// server's tables changed.
inline constexpr std::uint32_t kHeadsetStateMessage = 1024;
inline constexpr std::uint32_t kHeadsetSetupMessage = 1025;
inline constexpr std::uint32_t kHeadsetWantMessage = 1027;
inline constexpr std::uint32_t kHeadsetTablesMessage = 1028;
// The route's control codes: to the headset, and back.
inline constexpr std::uint32_t kRouteToHeadset = 1;
inline constexpr std::uint32_t kRouteBack = 2;

void BtHeadsetAbout(orv::HWND parent);
std::int32_t BtHeadsetInit();
void BtHeadsetQuit();
std::int32_t BtHeadsetOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize);

// The sound server the next init connects to; an empty function restores the session's own.
void SetHeadsetSoundServerFactory(std::function<std::unique_ptr<plat::audio::SoundServer>()> factory);

// Whether the server offers a Bluetooth headset sink.
bool HeadsetConnected(plat::audio::SoundServer& server);
// Moves this process's streams to the headset (kRouteToHeadset) or to the default sink (kRouteBack);
// false when that sink is not there (nothing moves then).
bool RouteOwnStreams(plat::audio::SoundServer& server, std::uint32_t code);

// What the plug-in holds, for tests: the hidden window and the last route request (-1 = none yet).
plat::ui::HWND HeadsetWindow();
struct HeadsetRequest {
  int connected = -1;
  int wanted = -1;
};
HeadsetRequest LastHeadsetRequest();

}  // namespace gen_suite
