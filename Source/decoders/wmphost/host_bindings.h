#pragma once
// The two Windows Media decoder records. The WMA decoder and the Windows Media host decoder reach the core
// only through the host words of the WMA record (main window, host query and call, thread priority, the
// visualization words, the effect chain, setInfo, reader, output), so both live here, side by side.
#include "pluginapi/records.h"

namespace orv {

// The WMA decoder's record; its slots are filled by the WMA decoder.
DecModule& WmaModuleRecord();
// The Windows Media host decoder's record; its slots are filled by the host decoder.
DecModule& WmpHostModuleRecord();

}  // namespace orv
