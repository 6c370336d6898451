// Painting a skin: the background, all elements, a rectangle, and the repaint of one element.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"
#include "skin/skin.h"
#include "skin/skin_panel.h"

namespace orv {

namespace gdi = plat::gdi;
namespace ui = plat::ui;

namespace {

// Shared by all skins and not deleted here; while it is null, ComposeRect paints straight to the
// target.
gdi::HBITMAP offscreenBitmap = nullptr;

bool Intersects(const RECT& a, const RECT& b) {
  // Right and bottom edges lie outside a rectangle, so two that merely touch, one ending at 10 and
  // the other starting at 10, do not intersect.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

RECT PanelRect(SkinPanel* panel) {
  RECT rect;
  panel->GetRect(&rect);
  return rect;
}

}  // namespace

void SetSkinOffscreenBitmap(gdi::HBITMAP bitmap) { offscreenBitmap = bitmap; }
gdi::HBITMAP GetSkinOffscreenBitmap() { return offscreenBitmap; }

void Skin::ToSkinCoords(int32_t* x, int32_t* y) const {
  *x -= scrollX_;
  *y -= scrollY_;
  // Only one level is taken off: the point is expected in the coordinates of the skin that owns
  // the panel. With a scroll of 10 and a panel at 50, x = 100 becomes 40.
  if (parentPanel_) {
    const RECT panel = PanelRect(parentPanel_);
    *x -= panel.left;
    *y -= panel.top;
  }
}

POINT Skin::PointToSkin(POINT point) const {
  ToSkinCoords(&point.x, &point.y);
  return point;
}

POINT Skin::WindowOrigin() const {
  POINT origin{scrollX_, scrollY_};
  if (parentPanel_) {
    const RECT panel = PanelRect(parentPanel_);
    origin.x += panel.left;
    origin.y += panel.top;
    // Climbs through the owners until a skin without a parent panel: a scroll of 5 in a panel at
    // 40, whose owner is scrolled by 10, gives 55.
    if (const Skin* owner = parentPanel_->GetSkin()) {
      const POINT outer = owner->WindowOrigin();
      origin.x += outer.x;
      origin.y += outer.y;
    }
  }
  return origin;
}

void Skin::SetViewportOrigin(HDC dc) const {
  const POINT origin = WindowOrigin();
  // Sets the origin outright instead of adding to it, which is why the sum over all levels is
  // needed.
  gdi::SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
}

RECT Skin::ToWindowRect(const RECT& rect) const {
  const POINT origin = WindowOrigin();
  return RECT{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
}

void Skin::PaintBackground(HWND window, HDC dc, const RECT& rect) {
  HBITMAP background = GetBackgroundBitmap();
  gdi::BITMAP b;
  // GetObject returns the size it filled, so anything else means the handle is no bitmap. abs()
  // accepts a height of either sign.
  const bool usable = background && gdi::GetObject(background, sizeof b, &b) == static_cast<int>(sizeof b) &&
                      b.bmWidth >= 2 && std::abs(b.bmHeight) >= 2;
  if (!usable) {
    ui::SendMessage(window, ui::WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    return;
  }
  if (!parentPanel_) {
    // Around a skin placed inside a larger window (fitted to another shape) the window shows black.
    const RECT inside{std::max(rect.left, 0), std::max(rect.top, 0), std::min<int32_t>(rect.right, b.bmWidth),
                      std::min<int32_t>(rect.bottom, std::abs(b.bmHeight))};
    // The inner call gets a rectangle already cut to the bitmap, so it finds nothing to trim and
    // goes on to the copy. With an 800 wide bitmap, -20 to 820 is filled black and then 0 to 800
    // is painted.
    if (inside.left != rect.left || inside.top != rect.top || inside.right != rect.right || inside.bottom != rect.bottom) {
      gdi::FillRect(dc, &rect, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH)));
      if (inside.left >= inside.right || inside.top >= inside.bottom) return;
      PaintBackground(window, dc, inside);
      return;
    }
  }
  HDC memory = gdi::CreateCompatibleDC(dc);
  if (!memory) return;
  gdi::HGDIOBJ old = gdi::SelectObject(memory, background);
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  // The offset picks the part of the background a nested skin shows (0 for a top-level skin).
  const int32_t sourceX = rect.left + offsetX_;
  const int32_t sourceY = rect.top + offsetY_;
  HBITMAP mask = GetMask(backgroundId_);
  // Only a nested skin is painted through its mask; a top-level skin is copied whole even if it
  // has one.
  if (mask && parentPanel_)
    gdi::MaskBlt(dc, rect.left, rect.top, width, height, memory, sourceX, sourceY, mask, sourceX, sourceY,
                 kSkinMaskRop);
  else
    gdi::BitBlt(dc, rect.left, rect.top, width, height, memory, sourceX, sourceY, gdi::SRCCOPY);
  // A bitmap can be selected into only one DC at a time, so it has to be taken out for the next
  // paint to use it.
  gdi::SelectObject(memory, old);
  gdi::DeleteDC(memory);
}

void Skin::PaintAll(HWND window, HDC dc) {
  RECT client;
  if (!ui::GetClientRect(window, &client)) client = RECT{};
  // The client in skin coordinates: a skin placed off the window's corner still covers the whole window.
  if (!parentPanel_) client = RECT{client.left - scrollX_, client.top - scrollY_, client.right - scrollX_,
                                   client.bottom - scrollY_};
  // The rectangle is in skin coordinates, so the caller must have set the viewport origin of `dc`.
  // Elements follow in list order, later ones over earlier ones.
  PaintBackground(window, dc, client);
  for (SkinElement* element : elements_)
    if (element->IsVisible()) element->Paint(window, dc);
}

void Skin::PaintRect(const RECT& rect, HWND window, HDC dc) {
  PaintBackground(window, dc, rect);
  for (SkinElement* element : elements_) {
    if (!element->IsVisible()) continue;
    RECT area;
    element->GetRect(&area);
    // Paint is not told the rectangle, so an element that overlaps it is drawn whole; any limit
    // has to come from the DC's clipping.
    if (Intersects(area, rect)) element->Paint(window, dc);
  }
}

void Skin::ComposeRect(const RECT& rect, HDC dc) {
  HBITMAP offscreen = GetSkinOffscreenBitmap();
  HDC memory = offscreen ? gdi::CreateCompatibleDC(dc) : nullptr;
  if (!memory) {
    PaintRect(rect, window_, dc);
    return;
  }
  gdi::HGDIOBJ old = gdi::SelectObject(memory, offscreen);
  // Gives the memory DC the window's origin, so the same coordinates serve as source and target of
  // the copy below.
  SetViewportOrigin(memory);
  PaintRect(rect, window_, memory);
  gdi::BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory, rect.left, rect.top,
              gdi::SRCCOPY);
  gdi::SelectObject(memory, old);
  gdi::DeleteDC(memory);
}

void Skin::InvalidateElement(SkinElement* element) {
  if (!element || !window_ || !element->IsVisible()) return;
  // Painting suspended, or a hidden panel, at any level outwards stops the repaint, since the
  // element would not be showing.
  for (const Skin* skin = this; skin; skin = skin->parentPanel_ ? skin->parentPanel_->GetSkin() : nullptr) {
    if (skin->paintingSuspended_) return;
    if (skin->parentPanel_ && !skin->parentPanel_->IsVisible()) return;
  }
  RECT rect;
  element->GetRect(&rect);
  if (GetPragmaValue(8) != 0) {
    // InvalidateRect takes window coordinates, while the element's rectangle is in skin
    // coordinates.
    const RECT area = ToWindowRect(rect);
    ui::InvalidateRect(window_, &area, false);
    return;
  }
  HDC dc = ui::GetDC(window_);
  if (!dc) return;
  // Must precede RectVisible and ExcludeClipRect, which both read their rectangles relative to
  // this origin.
  SetViewportOrigin(dc);
  if (gdi::RectVisible(dc, &rect)) {
    // An open panel is never painted over.
    if (visiblePanel_ && visiblePanel_ != element) {
      const RECT panel = PanelRect(visiblePanel_);
      gdi::ExcludeClipRect(dc, panel.left, panel.top, panel.right, panel.bottom);
    }
    // Without a mask the element is painted directly over itself. Otherwise the background and the
    // overlapping elements are put together first and reach the window in one copy.
    if (!element->HasMask() && GetPragmaValue(9) == 0)
      element->Paint(window_, dc);
    else
      ComposeRect(rect, dc);
  }
  ui::ReleaseDC(window_, dc);
}

// Visibility is not asked, so a hidden element with a non-empty rectangle counts too.
bool Skin::HasElementArea(std::u16string_view name) const {
  SkinElement* element = FindElementByName(name);
  if (!element) return false;
  RECT rect;
  element->GetRect(&rect);
  return rect.right > rect.left && rect.bottom > rect.top;
}

}  // namespace orv
