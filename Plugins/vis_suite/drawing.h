#pragma once
// Drawing helpers the visualizations share: the DC a render draws with, solid fills and lines in one
// colour, memory DCs and DIB sections.
#include <cstdint>
#include <span>

#include "platform/gdi/gdi.h"
#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace vis_suite {

// The module's DC, or the parent window's for the call (released at the end of the scope).
class RenderDc {
 public:
  explicit RenderDc(const orv::VisModule& module);
  ~RenderDc();
  RenderDc(const RenderDc&) = delete;
  RenderDc& operator=(const RenderDc&) = delete;
  plat::gdi::HDC get() const { return dc_; }

 private:
  plat::gdi::HDC dc_ = nullptr;
  void* window_ = nullptr;
};

// A memory DC holding `bitmap`, put back and deleted at the end of the scope.
class MemoryDc {
 public:
  MemoryDc(plat::gdi::HDC like, plat::gdi::HBITMAP bitmap);
  ~MemoryDc();
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  plat::gdi::HDC get() const { return dc_; }

 private:
  plat::gdi::HDC dc_ = nullptr;
  plat::gdi::HGDIOBJ old_ = nullptr;
};

// The channels a render reads: the host names channelCount, the records hold two.
inline int ReadableChannels(const orv::VisModule& module) { return module.channelCount < 2 ? module.channelCount : 2; }

void FillSolid(plat::gdi::HDC dc, int left, int top, int right, int bottom, plat::gdi::COLORREF color);
void DrawLine(plat::gdi::HDC dc, std::span<const plat::ui::POINT> points, plat::gdi::COLORREF color);

// Visits the pixels of a polyline as a 1-pixel pen draws it, each segment without its end point.
template <typename Plot>
void WalkPolyline(std::span<const plat::ui::POINT> points, Plot plot) {
  for (std::size_t k = 1; k < points.size(); ++k) {
    int x = points[k - 1].x, y = points[k - 1].y;
    const int x1 = points[k].x, y1 = points[k].y;
    const int dx = x < x1 ? x1 - x : x - x1, dy = y < y1 ? y - y1 : y1 - y, sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    int err = dx + dy;
    while (x != x1 || y != y1) {
      plot(x, y);
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }
}

// A top-down 24-bit DIB section of width x height; null (and no bits) when it cannot be made.
plat::gdi::HBITMAP CreateDib24(int width, int height, std::uint8_t** bits, int* stride);

}  // namespace vis_suite
