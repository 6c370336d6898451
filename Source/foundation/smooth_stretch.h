#pragma once
// Area-averaging reduction of DIB sections, for the skin's pictures and the images the core scales for
// plug-ins.
#include <cstdint>

#include "platform/gdi/types.h"

namespace orv {

// Area-averaging reduction between DIB sections (16 or 24 bits; a 24-bit source may shrink into a
// 16-bit destination), at most 8 times in each direction. 0 when the case is not its own.
int SmoothShrinkBlt(plat::gdi::HBITMAP dest, int x, int y, int width, int height, plat::gdi::HBITMAP src, int srcX,
                    int srcY, int srcWidth, int srcHeight);
// SRCCOPY with `smooth` tries the shrink on the bitmaps selected in the DCs, else StretchBlt.
bool SmoothStretchBlt(bool smooth, plat::gdi::HDC dest, int x, int y, int width, int height, plat::gdi::HDC src,
                      int srcX, int srcY, int srcWidth, int srcHeight, uint32_t rop);

}  // namespace orv
