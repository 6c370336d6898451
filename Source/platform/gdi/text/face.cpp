/*
 * Holds the arithmetic for sizing a font and drawing rotated boxes. ScaleCell turns a requested
 * height into an em and cell metrics. Rotation supplies the cosine and sine with which
 * RotatedBoxMask maps a box to the screen and tests each sample back in text space.
 */
#include "platform/gdi/text/face.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plat::gdi::text {

// A negative height is the em itself, a positive one the whole cell, and 0 the default em. With
// units 4, 4 and 1, height 20 gives em 16, ascent 16 and descent 4.
void ScaleCell(int height, int emUnits, int ascentUnits, int descentUnits, Font::Internal& font) {
  const int64_t cellUnits = ascentUnits + descentUnits;
  int64_t em = kDefaultEmHeight;
  if (height < 0) {
    em = -static_cast<int64_t>(height);
  } else if (height > 0) {
    em = (static_cast<int64_t>(height) * emUnits + cellUnits / 2) / cellUnits;
  }
  const bool clamped = em < 1 || em > kMaxEmHeight;
  font.em = static_cast<int>(std::clamp<int64_t>(em, 1, kMaxEmHeight));
  FontMetrics& m = font.metrics;
  if (height > 0 && !clamped) {
    m.tmAscent = ScaleRound(height, ascentUnits, cellUnits);
    // Subtracting, rather than rounding separately, makes ascent and descent add up to exactly the
    // requested height.
    m.tmDescent = height - m.tmAscent;
  } else {
    m.tmAscent = ScaleRound(font.em, ascentUnits, emUnits);
    m.tmDescent = ScaleRound(font.em, descentUnits, emUnits);
  }
  m.tmHeight = m.tmAscent + m.tmDescent;
  m.tmInternalLeading = std::max(0, m.tmHeight - font.em);
}

Rotation::Rotation(int tenths) {
  // Adding a full turn brings negative angles into range: -900 becomes 2700.
  tenths = ((tenths % 3600) + 3600) % 3600;
  switch (tenths) {
    // Quarter turns get exact values, since computed cosines can miss 0 slightly, and return
    // before axisAligned is cleared.
    case 0: c = 1, s = 0; return;
    case 900: c = 0, s = 1; return;
    case 1800: c = -1, s = 0; return;
    case 2700: c = 0, s = -1; return;
  }
  const double radians = tenths * M_PI / 1800.0;
  c = std::cos(radians);
  s = std::sin(radians);
  axisAligned = false;
}

Glyph RotatedBoxMask(double u0, double v0, double u1, double v1, const Rotation& r, int samples) {
  Glyph mask;
  if (u1 <= u0 || v1 <= v0) return mask;
  const double xs[] = {r.X(u0, v0), r.X(u1, v0), r.X(u0, v1), r.X(u1, v1)};
  const double ys[] = {r.Y(u0, v0), r.Y(u1, v0), r.Y(u0, v1), r.Y(u1, v1)};
  const int left = static_cast<int>(std::floor(*std::min_element(xs, xs + 4)));
  const int top = static_cast<int>(std::floor(*std::min_element(ys, ys + 4)));
  const int right = static_cast<int>(std::ceil(*std::max_element(xs, xs + 4)));
  const int bottom = static_cast<int>(std::ceil(*std::max_element(ys, ys + 4)));
  mask.left = left;
  mask.top = top;
  mask.width = right - left;
  mask.height = bottom - top;
  mask.coverage.assign(static_cast<size_t>(mask.width) * mask.height, 0);
  const int total = samples * samples;
  for (int py = 0; py < mask.height; ++py) {
    for (int px = 0; px < mask.width; ++px) {
      int inside = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          // Screen to text space is the inverse rotation.
          const double x = left + px + (sx + 0.5) / samples;
          const double y = top + py + (sy + 0.5) / samples;
          const double u = x * r.c - y * r.s;
          const double v = x * r.s + y * r.c;
          // The half-open test keeps boxes that share an edge from both counting the same sample.
          if (u >= u0 && u < u1 && v >= v0 && v < v1) ++inside;
        }
      }
      // Coverage is the share of samples inside: 8 of 16 gives 127, and one sample per pixel gives
      // only 0 or 255.
      mask.coverage[static_cast<size_t>(py) * mask.width + px] = static_cast<uint8_t>(inside * 255 / total);
    }
  }
  return mask;
}

}  // namespace plat::gdi::text
