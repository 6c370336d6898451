/*
 * Draws one bitmap, held as a handle in the window's GWL_USERDATA slot, scaled into the client
 * area. WM_USER and WM_DESTROY change that slot and delete what it held, while painting only reads
 * it. The white comes from WM_ERASEBKGND and the picture from WM_PAINT, which asks FitPreviewRect
 * where to put it.
 */
#include "foundation/skin_preview.h"

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;
namespace gdi = plat::gdi;

namespace {

gdi::HBITMAP HeldBitmap(ui::HWND window) {
  return reinterpret_cast<gdi::HBITMAP>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
}

void Paint(ui::HWND window) {
  ui::PAINTSTRUCT paint;
  gdi::HDC dc = ui::BeginPaint(window, &paint);
  gdi::HBITMAP bitmap = HeldBitmap(window);
  gdi::BITMAP info{};
  if (dc && bitmap && gdi::GetObject(bitmap, sizeof info, &info) != 0) {
    ui::RECT client;
    ui::GetClientRect(window, &client);
    const ui::RECT target = FitPreviewRect(client, info.bmWidth, info.bmHeight);
    // A very flat bitmap can round to nothing: 1000x1 in an area 200 wide gives height 200 * 1 /
    // 1000 = 0, and there is nothing to draw.
    if (target.right > target.left && target.bottom > target.top) {
      gdi::HDC source = gdi::CreateCompatibleDC(dc);
      gdi::HGDIOBJ old = gdi::SelectObject(source, bitmap);
      gdi::StretchBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, source, 0,
                      0, info.bmWidth, info.bmHeight, gdi::SRCCOPY);
      // The bitmap must leave the memory DC before that goes: GDI does not delete a bitmap that is
      // still selected, and the window deletes this one later.
      gdi::SelectObject(source, old);
      gdi::DeleteDC(source);
    }
  }
  // Runs even when nothing was drawn, since each BeginPaint needs its EndPaint.
  ui::EndPaint(window, &paint);
}

}  // namespace

ui::RECT FitPreviewRect(const ui::RECT& area, int bitmapWidth, int bitmapHeight) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  const int cx = area.left + width / 2, cy = area.top + height / 2;
  if (width <= 0 || height <= 0 || bitmapWidth <= 0 || bitmapHeight <= 0) return {cx, cy, cx, cy};
  // Width-bound unless that makes it too tall; 64-bit products keep large bitmaps exact.
  int fitWidth = width;
  // A 400x100 bitmap in a 200x100 area gets height 50 and top 25; a 100x100 one would get 200, so
  // it is bound by height instead and becomes 100x100 at left 50.
  int fitHeight = static_cast<int>(static_cast<int64_t>(width) * bitmapHeight / bitmapWidth);
  if (fitHeight > height) {
    fitHeight = height;
    fitWidth = static_cast<int>(static_cast<int64_t>(height) * bitmapWidth / bitmapHeight);
  }
  const int left = area.left + (width - fitWidth) / 2, top = area.top + (height - fitHeight) / 2;
  return {left, top, left + fitWidth, top + fitHeight};
}

ui::LRESULT SkinPreviewProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_USER: {
      gdi::HBITMAP old = HeldBitmap(window);
      ui::SetWindowLongPtr(window, ui::GWL_USERDATA, lParam);
      // Sending the bitmap already held must not delete it, as the slot still refers to it.
      if (old && old != reinterpret_cast<gdi::HBITMAP>(lParam)) gdi::DeleteObject(old);
      return 0;
    }
    case ui::WM_PAINT: Paint(window); return 0;
    case ui::WM_ERASEBKGND: {
      ui::RECT client;
      ui::GetClientRect(window, &client);
      gdi::FillRect(reinterpret_cast<gdi::HDC>(wParam), &client,
                    static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::WHITE_BRUSH)));
      return 1;
    }
    // A new size moves and rescales the whole picture, so everything is erased and redrawn, not
    // just the uncovered strip.
    case ui::WM_SIZE: ui::InvalidateRect(window, nullptr, true); return 0;
    case ui::WM_DESTROY:
      if (gdi::HBITMAP held = HeldBitmap(window)) {
        ui::SetWindowLongPtr(window, ui::GWL_USERDATA, 0);
        gdi::DeleteObject(held);
      }
      return 0;
    default: return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace orv
