#pragma once
// The AAC decoder: AAC LC and HE-AAC from MP4 files (.m4a, .m4b) and from raw ADTS streams (.aac files
// and internet radio), one stream at a time, decoded on a thread of its own through the player's reader
// and output writer.
#include <cstdint>

#include "pluginapi/records.h"

namespace orv {

// The module record, static data of the player.
DecModule* GetAacDecoderModule();
// The Windows Media host decoder, when the player has one: a URL it lists ".mp3" for is left to it.
void SetAacWindowsMediaHost(const DecModule* host);

std::int32_t AacInit();
void AacQuit();
// 1 for "ov.upnp://" URLs and for "http://" URLs unless the Windows Media host takes ".mp3".
std::int32_t AacIsOurFile(const char16_t* path);
// 0 playing; -1, or a failure the reader recorded (0x80800000 with its content-type bits).
std::int32_t AacPlay(const char16_t* path);
void AacStop();
void AacPause();
void AacUnPause();
std::int32_t AacIsPaused();
std::int32_t AacGetLength();
std::int32_t AacGetOutputTime();
void AacSetOutputTime(std::int32_t ms);
// 1 with the text for index 0-5 (out holds outChars characters), else 0.
std::int32_t AacGetMimeType(std::int32_t index, char16_t* out, std::int32_t outChars);
// Stream values as tags, and which tag readers apply (0x0C0F1020 MP4 items, 0x0C0F1011 ID3 and APE).
std::int32_t AacReadMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item);

}  // namespace orv
