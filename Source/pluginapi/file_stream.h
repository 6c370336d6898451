#pragma once
// The suite's file streams: a Stream over a file descriptor the stream owns, either the whole file
// (read/write) or a read-only window of it (a picture embedded in a media file). Both answer
// kIID_FileStreamImpl besides IUnknown and IStream, so a holder can tell its own streams apart.
// HOSTMSG_LOAD_IMAGE with IMAGEREQ_SCALED_DECODER reads its first source as a Stream of this kind (or any
// other Stream).
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace orv {

// {4ABDB8C0-CDFE-11D1-A7DE-DABB1EC0FFEE}
inline constexpr IID kIID_FileStreamImpl = {
    0x4ABDB8C0, 0xCDFE, 0x11D1, {0xA7, 0xDE, 0xDA, 0xBB, 0x1E, 0xC0, 0xFF, 0xEE}};

// The descriptor value no stream is made from.
inline constexpr int kInvalidFileDescriptor = -1;

}  // namespace orv
