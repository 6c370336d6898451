#pragma once
// The Windows Media host decoder: plays through the system's media-player control (the engine over
// FFmpeg) what the player cannot decode itself, Windows Media files and MMS/RTSP streams among them. The
// WMA decoder forwards every slot here for a file its own decoder refuses.
#include <cstdint>
#include <memory>

#include "platform/media/media_player_control.h"
#include "pluginapi/records.h"

namespace orv {

DecModule* GetWmpHostDecoderModule();

std::int32_t WmpHostInit();
void WmpHostQuit();
std::int32_t WmpHostIsOurFile(const char16_t* path);
void WmpHostGetFileInfo(ReaderRecord* reader, const char16_t* path, char16_t* title, std::int32_t* lengthMs);
std::int32_t WmpHostPlay(const char16_t* path);
// The play body, working through the WMA record's host words (the WMA decoder's fallback).
std::int32_t WmpHostStartPlayback(const char16_t* path);
void WmpHostPause();
void WmpHostUnpause();
std::int32_t WmpHostIsPaused();
void WmpHostStop();
std::int32_t WmpHostGetLength();
std::int32_t WmpHostGetOutputTime();
void WmpHostSetOutputTime(std::int32_t ms);
void WmpHostSetVolume(std::int32_t volume);
void WmpHostSetPan(std::int32_t pan);
std::int32_t WmpHostControl(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
std::int32_t WmpHostReadMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item);
std::int32_t WmpHostWriteMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item);
std::int32_t WmpHostGetMediaType(const char16_t* path, void* major16, void* subtype16);
std::int32_t WmpHostGetMimeType(std::int32_t index, char16_t* out, std::int32_t outChars);

// Shared with the WMA decoder's fallback.
std::int32_t WmpHostPosition();
void WmpHostFinish();
bool WmpHostListsMp3();
void WmpHostCreateObject();

// Where the control comes from: the platform's by default. Tests hand in their own; null restores the
// platform's. A factory also stands for the control being available.
using WmpControlFactory = std::unique_ptr<plat::media::MediaPlayerControl> (*)(plat::ui::HWND host);
void SetWmpHostControlFactory(WmpControlFactory factory);
// The most audio the hold buffer keeps while the player is paused; more waits for the unpause.
void SetWmpHostHoldLimitFrames(std::int64_t frames);

}  // namespace orv
