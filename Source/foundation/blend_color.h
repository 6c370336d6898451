#pragma once
// Mixing two colours, shared by the list control and the playlist's colour scheme.
#include <cstdint>

#include "platform/gdi/types.h"

namespace orv {

// b mixed into a with weight w/256, channel by channel and truncating; w 0 gives a unchanged.
plat::gdi::COLORREF BlendColor(plat::gdi::COLORREF a, plat::gdi::COLORREF b, uint32_t w);

}  // namespace orv
