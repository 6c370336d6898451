#pragma once
// Reading a file's tags into an in-memory item through private copies of a decoder record and a
// reader record, so that a decoder that is playing is never disturbed.
#include <string>

#include "metadata/media_item.h"
#include "pluginapi/records.h"

namespace orv {

// Resets `item` (an in-memory item) to `path` and fills it through copies of `decoder` and `reader`
// (null: the decoder's own reader word). The decoder copy writes to the null writer. 0, or E_FAIL
// without item, path or decoder, for an item that is not in memory, or when the tag read failed.
HRESULT ReadTagsWithDecoder(MediaItem* item, const std::u16string& path, const DecModule* decoder,
                            const ReaderRecord* reader = nullptr);

// "Mediaclass primary ID": a file read without a claiming decoder gets the collection's class id.

}  // namespace orv
