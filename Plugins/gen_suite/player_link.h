#pragma once
// What the filter and the podcast handler ask of the player about its playlist: the current index and
// shuffle through the remote-control message to the main window, Local Content and entries' items
// through host messages.
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace gen_suite {

// A remote code of WMU_BUTTON_ACTION (its 16-bit argument in the high word) to the main window of the
// record's index; the answer, 0 without a window.
std::intptr_t SendRemote(std::uint32_t record, std::uint32_t code, std::int32_t argument = 0);

// Through the main window of the record's index.
std::int32_t CurrentPlaylistIndex(std::uint32_t record);
bool ShuffleOn(std::uint32_t record);

bool PlayingLocalContent();
// The item of a playlist entry (-1: the playing one), or null; the caller releases it.
orv::MediaItem* PlaylistItem(std::int32_t index);
// The item of the first entry, which also names the tags.
orv::MediaItem* FirstPlaylistItem();

}  // namespace gen_suite
