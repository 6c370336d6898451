#pragma once
// The headset-keys plug-in (record 13): a Bluetooth headset's buttons (through BlueZ's mpris-proxy) and the
// desktop's media keys arrive as MPRIS calls on the session bus, and each becomes a media-key record in
// the player's message queue, which the player's queue thread turns into its button actions.
#include <cstdint>
#include <optional>

#include "platform/media_keys/mpris.h"
#include "pluginapi/records.h"

namespace gen_suite {

inline constexpr std::uint32_t kAvrcpHelperRecord = 13;
// The session-bus name's last part: org.mpris.MediaPlayer2.orvanto.
inline constexpr char kMprisName[] = "orvanto";

void AvrcpHelperAbout(orv::HWND parent);
std::int32_t AvrcpHelperInit();
void AvrcpHelperQuit();
std::int32_t AvrcpHelperOnNotify(std::uint32_t event, void* a, std::uint32_t b, void* c, std::uint32_t d);
// Follows playback (playing, paused, stopped) for Play, Pause and PlaybackStatus; answers nothing.
std::int32_t AvrcpHelperOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                  std::uint32_t* outSize);

// The media-key operation a call becomes while the player is in `status`; none when the call has nothing
// to do (Play while playing, Pause while not playing).
std::optional<std::uint32_t> AvrcpKeyFor(plat::media_keys::MprisCommand command,
                                         plat::media_keys::MprisStatus status);

// Writes one media-key record {124, key} to "OrvantoMsgQ" without waiting; whether it was written.
bool PostAvrcpCommand(std::uint32_t key);

// The playback state as the plug-in follows it.
plat::media_keys::MprisStatus AvrcpPlaybackStatus();
// The running service (null while none runs): the name it owns.
const plat::media_keys::MprisService* AvrcpService();

}  // namespace gen_suite
