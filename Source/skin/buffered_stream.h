#pragma once
// A stream that wraps another with a 32 KB buffer for reads and writes, so that decoders reading a few
// bytes at a time cost the wrapped stream one read per 32 KB.
#include "metadata/stream.h"

namespace orv {

inline constexpr IID kIID_BufferedStream = {
    0x13A9878B, 0xA87B, 0x45B2, {0x8E, 0xBA, 0x70, 0xBC, 0x83, 0xBB, 0xDE, 0x4D}};
inline constexpr uint32_t kBufferedStreamSize = 32768;

// S_OK with a new stream holding a reference to `inner`; E_POINTER for a null argument, E_OUTOFMEMORY.
HRESULT CreateBufferedStream(Stream* inner, Stream** out);

}  // namespace orv
