#pragma once
// The container tag readers: (reader, source, item) -> 0 or another non-negative code, or a failure.
#include "library/media_item.h"
#include "pluginapi/records.h"
namespace orv {
HRESULT ReadApeTag(ReaderRecord* reader, const char16_t* source, MediaItem* item);
HRESULT ReadAsfTags(ReaderRecord* reader, const char16_t* source, MediaItem* item);
HRESULT ReadOggTags(ReaderRecord* reader, const char16_t* source, MediaItem* item);
HRESULT ReadMp4Tags(ReaderRecord* reader, const char16_t* source, MediaItem* item);
}
