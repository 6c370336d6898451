#pragma once
// The drawing layer's test scene: blits, shapes, gradients, text, icons and image lists on one screen.
// The golden-image test and `orvanto-tool render-test` draw it.
#include "platform/gdi/types.h"

namespace plat::gdi {

// Draws over the whole of (0, 0, width, height) of the DC, laid out for 240x320 and scaled.
void DrawTestScene(HDC dc, int width, int height);

}  // namespace plat::gdi
