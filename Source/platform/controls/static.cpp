/*
 * Shows text, an icon or a bitmap, chosen from the low style bits each time the window paints.
 * StaticProc offers a message to the shared font handler first; setting text or an image then only
 * stores it and invalidates, and the drawing happens later in Paint. The image handle lives in the
 * window's extra bytes, where the set and get messages and Paint share it.
 */
#include "platform/controls/static.h"

#include "platform/controls/control_base.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/registry.h"
#include "platform/device/device.h"
#include "platform/gdi/text/draw_text.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

// The icon or bitmap, in the pointer-sized slot after the font.
constexpr int kImageSlot = internal::kFirstWord;

uint32_t Kind(ui::HWND w) { return static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_STYLE)) & SS_TYPEMASK; }

void* Image(ui::HWND w) { return reinterpret_cast<void*>(ui::GetWindowLongPtr(w, kImageSlot)); }

// Hands back the previous handle so the caller can dispose of it; nothing here deletes an image.
void* SetImage(ui::HWND w, void* image) {
  void* previous = reinterpret_cast<void*>(ui::SetWindowLongPtr(w, kImageSlot, reinterpret_cast<ui::LONG_PTR>(image)));
  ui::InvalidateRect(w, nullptr, true);
  return previous;
}

// Top left, or centred with SS_CENTERIMAGE.
ui::POINT ImageOrigin(ui::HWND w, const ui::RECT& client, int width, int height) {
  if (!(ui::GetWindowLong(w, ui::GWL_STYLE) & SS_CENTERIMAGE)) return {0, 0};
  // A 32 by 32 icon in a 100 by 40 client lands at (34, 4). An image larger than the client gets a
  // negative origin and is cut on both sides.
  return {(client.right - width) / 2, (client.bottom - height) / 2};
}

void Paint(ui::HWND w, gdi::HDC dc) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  gdi::HBRUSH brush = internal::StaticColors(w, dc);
  // WM_ERASEBKGND draws nothing, so the whole client is filled here, even when there turns out to
  // be no image.
  gdi::FillRect(dc, &client, brush);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  const uint32_t style = static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_STYLE));
  const uint32_t kind = style & SS_TYPEMASK;
  if (kind == SS_ICON) {
    if (auto icon = static_cast<gdi::HICON>(Image(w))) {
      const int size = device::GetSystemMetrics(device::SM_CXICON);
      const ui::POINT at = ImageOrigin(w, client, size, size);
      gdi::DrawIconEx(dc, at.x, at.y, icon, 0, 0, 0, nullptr, gdi::DI_NORMAL);
    }
    return;
  }
  if (kind == SS_BITMAP) {
    auto bitmap = static_cast<gdi::HBITMAP>(Image(w));
    gdi::BITMAP info;
    // A missing bitmap, or a handle GetObject rejects, leaves just the background.
    if (bitmap == nullptr || gdi::GetObject(bitmap, sizeof info, &info) == 0) return;
    gdi::HDC source = gdi::CreateCompatibleDC(dc);
    gdi::HGDIOBJ old = gdi::SelectObject(source, bitmap);
    const ui::POINT at = ImageOrigin(w, client, info.bmWidth, info.bmHeight);
    gdi::BitBlt(dc, at.x, at.y, info.bmWidth, info.bmHeight, source, 0, 0, gdi::SRCCOPY);
    // GDI lets a bitmap be selected into one DC at a time, so it is swapped out before the DC goes
    // and stays usable by its owner.
    gdi::SelectObject(source, old);
    gdi::DeleteDC(source);
    return;
  }
  uint32_t format = kind == SS_CENTER ? gdi::DT_CENTER : kind == SS_RIGHT ? gdi::DT_RIGHT : gdi::DT_LEFT;
  if (kind != SS_LEFTNOWORDWRAP) format |= gdi::DT_WORDBREAK;
  if (style & SS_NOPREFIX) format |= gdi::DT_NOPREFIX;
  // DrawText centres vertically only in single-line mode, so word wrap has to go.
  if (style & SS_CENTERIMAGE) format = (format & ~gdi::DT_WORDBREAK) | gdi::DT_VCENTER | gdi::DT_SINGLELINE;
  const std::u16string text = ui::GetWindowTextString(w);
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
}

ui::LRESULT StaticProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  ui::LRESULT result = 0;
  if (internal::HandleFont(w, m, wp, lp, &result)) return result;
  switch (m) {
    case ui::WM_PAINT: return internal::PaintClient(w, Paint);
    case ui::WM_ERASEBKGND: return 1;  // the paint fills the background with the parent's brush
    case ui::WM_SETTEXT:
      // Store the text first, so that the repaint reads the new one.
      result = ui::DefWindowProc(w, m, wp, lp);
      ui::InvalidateRect(w, nullptr, true);
      return result;
    case ui::WM_ENABLE: ui::InvalidateRect(w, nullptr, true); return 0;
    case STM_SETICON: return reinterpret_cast<ui::LRESULT>(SetImage(w, reinterpret_cast<void*>(wp)));
    // Answers 0 for other kinds, so a bitmap is not handed out as an icon.
    case STM_GETICON: return Kind(w) == SS_ICON ? reinterpret_cast<ui::LRESULT>(Image(w)) : 0;
    // The handle comes in lParam here but in wParam for STM_SETICON. The image type in wParam
    // isn't looked at: the window's style decides how the handle is drawn.
    case STM_SETIMAGE: return reinterpret_cast<ui::LRESULT>(SetImage(w, reinterpret_cast<void*>(lp)));
    case STM_GETIMAGE: return reinterpret_cast<ui::LRESULT>(Image(w));
    default: return ui::DefWindowProc(w, m, wp, lp);
  }
}

}  // namespace

namespace internal {
// The two extra words make room for the pointer-sized handle at kImageSlot.
bool RegisterStatic() { return RegisterControl(WC_STATIC, StaticProc, 2); }
}  // namespace internal

}  // namespace plat::controls
