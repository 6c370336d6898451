#pragma once
// The graph decoder: the last built-in decoder, for every media type the system's filter graph (the
// media engine over FFmpeg) plays and no other decoder takes. It builds one graph per file, shows the
// video in a popup window of its own class over the player's visualization area (or full screen), and
// routes the decoded audio through the capture filter into the player's visualization and effect chain;
// the graph's own renderer plays the audio, so volume and balance are set on the graph.
//
// Threads: every slot, the window procedure and the graph's events run on the user-interface thread.
#include <cstdint>
#include <memory>

#include "platform/media/filter_graph.h"
#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace orv {

// The class of the video's popup window.
inline constexpr char16_t kDirectShowVideoClass[] = u"OrvantoDirectShowWnd";

// The record, or null when this run cannot use graphs or another process holds the decoder's mutex.
// `askHost` 1 leaves out the extensions another decoder takes (asked through the record's hostCall).
DecModule* DirectShowGetModule(std::int32_t askHost);

std::int32_t DirectShowInit();
void DirectShowQuit();
// 0 when the graph runs; -1 when the window cannot be made or the graph not built (then Stop has run).
std::int32_t DirectShowPlay(const char16_t* path);
void DirectShowPause();
void DirectShowUnpause();
std::int32_t DirectShowIsPaused();
void DirectShowStop();
std::int32_t DirectShowGetLength();
std::int32_t DirectShowGetOutputTime();
void DirectShowSetOutputTime(std::int32_t ms);
// 0-255, or -666 for the player's own setting.
void DirectShowSetVolume(std::int32_t volume);
// -128..128, or -666 for the player's own setting.
void DirectShowSetPan(std::int32_t pan);
std::int32_t DirectShowControl(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
// The tag-format code that tells the library which tag reader fits the path's extension.
std::int32_t DirectShowTagFormat(ReaderRecord* reader, const char16_t* path, MediaItem* item);
plat::ui::LRESULT DirectShowWndProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                    plat::ui::LPARAM lParam);

// The video window (null before the first play).
plat::ui::HWND DirectShowVideoWindow();
// The graph state: 0 opening, 1 paused, 2 running, 3 closed.
std::int32_t DirectShowGraphState();
// 1 while the video is full screen.
std::int32_t DirectShowFullScreen();

// Where graphs come from: the platform's by default; tests hand in their own (null restores the
// platform's). Setting them also lets the media types be registered again.
struct DirectShowGraphHooks {
  bool (*available)() = nullptr;
  std::unique_ptr<plat::media::FilterGraph> (*create)() = nullptr;
  bool (*registerTypes)() = nullptr;
};
void SetDirectShowGraphHooks(const DirectShowGraphHooks* hooks);

}  // namespace orv
