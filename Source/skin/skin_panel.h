#pragma once
// PANEL: a whole nested skin shown inside a rectangle of its owner skin (the equalizer panel is the
// common case), loaded from its own script in the owner's package.
#include <cstdint>
#include <string>

#include "skin/skin.h"
#include "skin/skin_element.h"

namespace orv {

class SkinPanel : public SkinElement {
 public:
  // Loads `scriptName` of `packagePath` into the nested skin; an empty name loads nothing.
  SkinPanel(Skin* owner, const std::u16string& packagePath, const std::u16string& scriptName);
  ~SkinPanel() override = default;

  void Paint(HWND window, plat::gdi::HDC dc) override;
  void Scale(int32_t xNum, int32_t yNum, int32_t den) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Showing makes it the owner's open panel and repaints it; hiding only invalidates its area.
  void SetVisible(bool visible) override;
  bool IsVisible() override { return visible_; }
  void GetRect(RECT* rect) override { *rect = RECT{x_, y_, x_ + width_, y_ + height_}; }

  // Also makes the region that rectangle.
  void SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height);
  Skin* GetNestedSkin() { return &nested_; }

 private:
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  Skin nested_;
};

}  // namespace orv
