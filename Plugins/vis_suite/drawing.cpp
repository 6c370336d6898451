/*
 * Wraps the GDI calls the visualizations draw with, so that each handle is given back where it was
 * taken. The two DC classes acquire in the constructor and undo it in the destructor, while the
 * free functions create a brush or pen, use it and delete it in one call. CreateDib24 is the
 * exception: its bitmap passes to the caller.
 */
#include "vis_suite/drawing.h"

namespace vis_suite {

namespace gdi = plat::gdi;

RenderDc::RenderDc(const orv::VisModule& module) : dc_(module.dc) {
  if (!dc_ && module.hwndParent) {
    // Set only for a DC taken here, so the destructor does not release the module's own.
    window_ = module.hwndParent;
    dc_ = gdi::GetDC(window_);
  }
}

RenderDc::~RenderDc() {
  if (window_ && dc_) gdi::ReleaseDC(window_, dc_);
}

MemoryDc::MemoryDc(gdi::HDC like, gdi::HBITMAP bitmap) : dc_(gdi::CreateCompatibleDC(like)) {
  if (dc_ && bitmap) old_ = gdi::SelectObject(dc_, bitmap);
}

MemoryDc::~MemoryDc() {
  if (!dc_) return;
  if (old_) gdi::SelectObject(dc_, old_);
  gdi::DeleteDC(dc_);
}

void FillSolid(gdi::HDC dc, int left, int top, int right, int bottom, gdi::COLORREF color) {
  if (right <= left || bottom <= top) return;
  gdi::HBRUSH brush = gdi::CreateSolidBrush(color);
  const plat::ui::RECT r{left, top, right, bottom};
  gdi::FillRect(dc, &r, brush);
  gdi::DeleteObject(brush);
}

void DrawLine(gdi::HDC dc, std::span<const plat::ui::POINT> points, gdi::COLORREF color) {
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, color);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, pen);
  gdi::Polyline(dc, points.data(), static_cast<int>(points.size()));
  // The pen must leave the DC before it can be deleted.
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(pen);
}

gdi::HBITMAP CreateDib24(int width, int height, std::uint8_t** bits, int* stride) {
  *bits = nullptr;
  *stride = 0;
  if (width <= 0 || height <= 0) return nullptr;
  gdi::BITMAPINFO info{};
  info.bmiHeader.biWidth = width;
  // A negative height makes row 0 the top one.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  void* pixels = nullptr;
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bitmap || !pixels) {
    if (bitmap) gdi::DeleteObject(bitmap);
    return nullptr;
  }
  gdi::BITMAP bm{};
  // Rows are padded to 4 bytes, so the stride is read back: width 5 needs 15 bytes but takes 16.
  gdi::GetObject(bitmap, sizeof bm, &bm);
  *bits = static_cast<std::uint8_t*>(pixels);
  *stride = bm.bmWidthBytes;
  return bitmap;
}

}  // namespace vis_suite
