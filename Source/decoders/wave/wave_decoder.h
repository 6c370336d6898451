#pragma once
// The WAVE decoder: RIFF/WAVE and Sun/NeXT (.au) files through the player's reader, a codec and the
// output writer, on a decode thread of its own. One stream at a time; the host fills the record's host
// words (reader, writer, visualization and effect feeds) before play.
#include <cstdint>

#include "pluginapi/records.h"

namespace orv {

// The module record, static data of the player.
DecModule* GetWaveDecoderModule();

std::int32_t WaveInit();
void WaveQuit();
// 0 playing, -1 failure (the reason goes to the debug output).
std::int32_t WavePlay(const char16_t* path);
void WaveStop();
void WavePause();
void WaveUnPause();
std::int32_t WaveIsPaused();
std::int32_t WaveGetLength();
std::int32_t WaveGetOutputTime();
void WaveSetOutputTime(std::int32_t ms);
void WaveSetVolume(std::int32_t volume);
void WaveSetPan(std::int32_t pan);

// File information and tags, through a reader instance of the caller's.
void WaveGetFileInfo(ReaderRecord* reader, const char16_t* path, char16_t* title, std::int32_t* lengthMs);
// 0 (RIFF/WAVE or AU recognised), 1 (reader cannot seek, or neither header), E_FAIL.
std::int32_t WaveReadMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item);

}  // namespace orv
