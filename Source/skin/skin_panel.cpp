// The panel element: paints and routes the mouse to its nested skin.
#include "skin/skin_panel.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/paint.h"
#include "skin/skin_group.h"

namespace orv {

namespace gdi = plat::gdi;
namespace ui = plat::ui;

// Shows one skin inside a rectangle of another. The rectangle places the nested skin, which does
// the drawing and gets the mouse first; the owner is notified around the painting and of mouse
// messages the nested skin leaves. Visibility lives both in the panel's own flag and in the
// owner's record of its visible panel, so SetVisible updates the two together.
SkinPanel::SkinPanel(Skin* owner, const std::u16string& packagePath, const std::u16string& scriptName)
    : SkinElement(owner),
      nested_(owner ? owner->GetWindow() : nullptr, owner ? owner->GetInstance() : nullptr) {
  // The link comes first: it tells the nested skin how deep it lies, which bounds a script naming itself.
  nested_.SetParentPanel(this);
  if (!scriptName.empty()) nested_.LoadScript(packagePath, scriptName);
}

void SkinPanel::Paint(HWND window, gdi::HDC dc) {
  if (!skin_ || !dc) return;
  POINT origin;
  // Saves the caller's origin and zeroes it in one call, so the two notifications before the
  // nested paint get the DC at 0, 0.
  gdi::SetViewportOrgEx(dc, 0, 0, &origin);
  const WPARAM dcWord = reinterpret_cast<WPARAM>(dc);
  skin_->NotifyWindow(this, WMU_PANEL_PREPAINT, dcWord, false);
  if (skin_->NotifyWindow(this, WMU_SKIN_CUSTOM_PAINT, dcWord, false) == 0) {
    // With x_ at 20 and a caller's origin of 5, the nested skin's x 0 lands on 25.
    gdi::SetViewportOrgEx(dc, x_ + origin.x, y_ + origin.y, nullptr);
    nested_.PaintRect(RECT{0, 0, width_, height_}, window, dc);
    gdi::SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    skin_->NotifyWindow(this, WMU_PANEL_POSTPAINT, dcWord, false);
  } else {
    // The window painted the panel; the elements after it still draw at the caller's origin.
    gdi::SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
  }
}

void SkinPanel::Scale(int32_t xNum, int32_t yNum, int32_t den) {
  if (den == 0) return;
  x_ = ScaleSkinValue(x_, xNum, den);
  width_ = ScaleSkinValue(width_, xNum, den);
  y_ = ScaleSkinValue(y_, yNum, den);
  height_ = ScaleSkinValue(height_, yNum, den);
  region_.Scale(xNum, yNum, den);
  nested_.Scale(false, xNum, yNum, den);
}

LRESULT SkinPanel::HandleMessage(HWND window, UINT message, WPARAM, LPARAM lParam) {
  UINT unhandled = 0;
  switch (message) {
    case WMU_ELEMENT_GETKIND: return AnswerSkinKind(lParam, kSkinKindPanel);
    case ui::WM_MOUSEMOVE: unhandled = WMU_PANEL_MOUSEMOVE; break;
    case ui::WM_LBUTTONDOWN: unhandled = WMU_PANEL_LBUTTONDOWN; break;
    case ui::WM_LBUTTONUP: unhandled = WMU_PANEL_LBUTTONUP; break;
    default: return 0;
  }
  // The mouse position arrives in lParam but goes to the owner as the notification's WPARAM.
  if (!nested_.HandleWindowMessage(window, message, 0, lParam, true) && skin_)
    skin_->NotifyWindow(this, unhandled, static_cast<WPARAM>(lParam), true);
  return 0;
}

void SkinPanel::SetVisible(bool visible) {
  visible_ = visible;
  if (!skin_) return;
  if (visible) {
    skin_->SetVisiblePanel(this);
    Invalidate();
    return;
  }
  // Another panel may have become the visible one since; hiding this one must not clear that
  // record.
  if (skin_->GetVisiblePanel() == this) skin_->SetVisiblePanel(nullptr);
  if (HWND window = skin_->GetWindow()) {
    const RECT area = skin_->ToWindowRect(RECT{x_, y_, x_ + width_, y_ + height_});
    ui::InvalidateRect(window, &area, false);
  }
}

void SkinPanel::SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height) {
  x_ = x, y_ = y, width_ = width, height_ = height;
  // The region takes edges, not sizes: x 10 and width 100 give a right edge of 110.
  region_.SetRect(RECT{x, y, x + width, y + height});
}

}  // namespace orv
