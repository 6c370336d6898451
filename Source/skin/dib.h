#pragma once
// The bitmap toolbox under the image loaders and the skin engine: a BMP reader over any byte source,
// DIB sections in the display's form and resizing (the area-averaging shrink is foundation/smooth_stretch.h,
// the colour shift of skin recolouring foundation/colour_adjust.h).
#include <cstdint>

#include "foundation/colour_adjust.h"
#include "foundation/smooth_stretch.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace orv {

using plat::gdi::COLORREF;
using plat::gdi::HBITMAP;
using plat::gdi::HDC;

// The BMP reader's byte source. Open answers kDibInvalidHandle on failure; Read answers nonzero on success
// (*read may then be short at the end of the data); Seek moves by a signed 32-bit distance from the
// start (origin 0) or the current position (1) and answers the new position, kDibSeekFailed on failure.
using DibHandle = intptr_t;
inline constexpr DibHandle kDibInvalidHandle = -1;
inline constexpr uint32_t kDibSeekFailed = 0xFFFFFFFFu;
struct DibSourceCallbacks {
  DibHandle (*Open)(const void* nameOrSource);
  int (*Read)(DibHandle handle, void* buffer, uint32_t count, uint32_t* read, void* reserved);
  uint32_t (*Seek)(DibHandle handle, int32_t distance, int32_t* high, uint32_t origin);
  void (*Close)(DibHandle handle);
};

// The table over files: `nameOrSource` is a null-terminated UTF-16 path.
const DibSourceCallbacks& FileDibSource();

// A new DIB section from a BMP: 16 bits for 16-bit files, 24 bits for every other depth, rows in the
// file's order. Without callbacks `name` is a path and the platform's loader is tried first. 0 when the
// data is not a BMP the reader takes, is cut short or exceeds the size limits; nothing is left behind.
HBITMAP LoadDibFile(const void* name, const DibSourceCallbacks* callbacks = nullptr);

// Limits of what the reader accepts.
inline constexpr int32_t kMaxDibSide = 16384;
inline constexpr int64_t kMaxDibPixels = int64_t{1} << 25;

// A top-down DIB section in the form of the display that `dc` draws on.
HBITMAP CreateCompatibleDib(HDC dc, int width, int height);

// The bitmap at the requested size: the same handle when it already has it, else a new display-form
// section (the old one is deleted). The old one is kept when no new one can be made.
HBITMAP ResizeBitmap(bool smooth, plat::ui::HWND window, HBITMAP bitmap, int width, int height);

}  // namespace orv
