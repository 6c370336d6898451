#pragma once
// The blit engine shared by the raster calls, icons and image lists.
#include "platform/gdi/internal.h"

namespace plat::gdi::detail {

// Pixels to read from: a surface, the colour table its indexes resolve through, the background colour
// that colour-to-monochrome conversion compares with, and where logical (0, 0) lies on the surface.
struct SourceView {
  std::shared_ptr<Surface> surface;
  const std::vector<COLORREF>* table = nullptr;
  COLORREF bk = RGB(255, 255, 255);
  POINT offset;
};
SourceView ViewOf(const DcObj& dc);

// Draws the logical rectangle (x, y, w, h) of `dst` from the source rectangle (stretching and mirroring
// as the extents say) through `mask` (1 bit, at mx, my; mask bit 1 selects the low operation of rop4)
// leaving out source pixels of colour `key`.
bool RasterOp(DcObj& dst, int x, int y, int w, int h, const SourceView* src, int sx, int sy, int sw, int sh,
              const Surface* mask, int mx, int my, uint32_t rop4, const COLORREF* key);

}  // namespace plat::gdi::detail
