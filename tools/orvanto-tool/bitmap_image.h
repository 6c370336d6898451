#pragma once
// A bitmap's pixels as the PNG writer takes them.
#include "platform/gdi/png.h"
#include "platform/gdi/types.h"

namespace tool {

plat::gdi::RgbImage ReadBitmap(plat::gdi::HBITMAP bitmap);

}  // namespace tool
