#pragma once
// The suite's copy of the library's last status, which the podcast handler refreshes when the player
// starts and when the library opens, closes or changes its status bits. Written from the library's
// threads, read by the browser's status line and the album-art loader: kept as one atomic word so a
// reader never sees it torn.
#include <cstdint>

#include "pluginapi/media_library.h"

namespace gen_suite {

orv::LibraryStatus SharedLibraryStatus();
void StoreSharedLibraryStatus(const orv::LibraryStatus& status);
// Reads the library's status into the copy (kept as it was when the call fails).
void RefreshSharedLibraryStatus(orv::MediaLibrary* library);

}  // namespace gen_suite
