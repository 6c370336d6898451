#pragma once
// Windows Media (ASF) headers: the attribute store shared with the ID3 reader, and the light header walk
// the Windows Media decoders use for title, author, protection, length and bit rate.
#include <cstddef>
#include <cstdint>

#include "metadata/media_item.h"
#include "pluginapi/records.h"

namespace orv {

// ASF attribute data types.
inline constexpr int kAsfString = 0, kAsfBytes = 1, kAsfBool = 2, kAsfDword = 3, kAsfQword = 4, kAsfWord = 5,
                     kAsfGuid = 6;

// Stores one attribute (name, value of `length` bytes of ASF data type `type`) by the attribute-name
// table; `fileOffset` is where the value lies in the file (pictures are kept as references to it).
// E_FAIL for a null name, a value of the wrong size for its type, or an unknown type.
HRESULT StoreAsfAttribute(MediaItem* item, const char16_t* name, const std::uint8_t* value, int type,
                          std::size_t length, std::int64_t fileOffset);

inline constexpr std::size_t kAsfHeaderTextChars = 128;

// Title and author (into buffers of kAsfHeaderTextChars characters), the protected flag, the length in
// ms and the maximum bit rate; every out argument may be null. 1 when a content description with a title
// or author was found, else 0.
int ReadAsfHeader(ReaderRecord* reader, const char16_t* source, char16_t* title, char16_t* author,
                  std::int32_t* isProtected, std::int32_t* lengthMs, std::int32_t* maxBitRate);
// The same walk under the name the WMA decoder calls.
int ParseAsfHeader(ReaderRecord* reader, const char16_t* source, char16_t* title, char16_t* author,
                   std::int32_t* isProtected, std::int32_t* lengthMs, std::int32_t* maxBitRate);

}  // namespace orv
