#pragma once
// The media search (record 5): the search settings "smatch" and stagType, their dialog, and the keyword
// search over the library that the browser's Search view runs.
#include <cstdint>
#include <string>

#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

std::int32_t MediaSearchInit();
void MediaSearchConfig(plat::ui::HWND parent);
void MediaSearchAbout(plat::ui::HWND parent);

// Runs the search as the settings hold it; *out receives the sorted matches (the caller's reference) or
// stays null. A keystroke waiting for `cancelWindow` (may be null) stops the running query through the
// library's cancel callback, and no further query of the common tags runs; what was found is kept.
// Answers 0.
std::int32_t MediaSearchRun(orv::MediaCollection** out, plat::ui::HWND cancelWindow);
// Whether a keystroke stopped the last search.
bool MediaSearchCancelled();

// The settings dialog with `names` naming the tags (and giving the values a new choice shows).
std::intptr_t RunMediaSearchDialog(plat::ui::HWND owner, orv::MediaItem* names);

// "Common tags" for 0, else the item's display name of the chosen tag.
std::u16string SearchTagLabel(std::uint32_t stagType, orv::MediaItem* names);

// The search text as init left it: "smatch", lower-cased.
std::u16string MediaSearchText();

}  // namespace gen_suite
