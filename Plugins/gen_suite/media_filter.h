#pragma once
// The media filter (record 2): while Local Content plays, the player skips the entries whose chosen tag
// does not hold the chosen text (or, inverted, those that do), and the playlist menus offer
// "Filter Content...".
#include <cstdint>

#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

std::int32_t MediaFilterInit();
void MediaFilterQuit();
void MediaFilterConfig(plat::ui::HWND parent);
void MediaFilterAbout(plat::ui::HWND parent);
std::int32_t MediaFilterOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize);

// The settings dialog over `names` (as the search's); the filter text is read again after it.
std::intptr_t RunMediaFilterDialog(plat::ui::HWND owner, orv::MediaItem* names);

// True when the settings say the entry of this item is skipped.
bool MediaFilterSkips(orv::MediaItem* item);

}  // namespace gen_suite
