#pragma once
// The Ogg Vorbis decoder: Vorbis streams through the player's reader, decoded by the integer Vorbis
// library into 16-bit PCM for the output writer on a decode thread of its own. It equalizes in the
// frequency domain itself (its eqSet slot answers 1), so the core's PCM equalizer stays out of its way.
// One stream at a time; the host fills the record's host words before play.
#include <cstdint>

#include "pluginapi/records.h"

namespace orv {

DecModule* GetOggDecoderModule();

std::int32_t OggInit();
// 0 playing, -1 failure (the reason goes to the debug output).
std::int32_t OggPlay(const char16_t* path);
void OggStop();
void OggPause();
void OggUnPause();
std::int32_t OggIsPaused();
std::int32_t OggGetLength();
std::int32_t OggGetOutputTime();
void OggSetOutputTime(std::int32_t ms);
// code 1 (on) or 2 (off) with 11 bytes: 10 band sliders, then the preamp (0 = +20 dB, 63 = -20 dB).
// 1 when handled, else 0.
std::int32_t OggSetEq(std::int32_t code, std::int32_t size, const std::uint8_t* values, std::int32_t, std::int32_t);
// Title ("Artist - Title" from the Vorbis comments, else the reader's title of the path) and length of
// `path` through the caller's reader; without a path, of the playing stream.
void OggGetFileInfo(ReaderRecord* reader, const char16_t* path, char16_t* title, std::int32_t* lengthMs);

}  // namespace orv
