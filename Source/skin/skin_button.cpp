// Press tracking and images of the button family.
#include "skin/skin_button.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/ui/types.h"
#include "skin/skin.h"
#include "skin/skin_group.h"

namespace orv {

namespace ui = plat::ui;

namespace {

void ScalePoint(POINT* p, int32_t xNum, int32_t yNum, int32_t den) {
  p->x = ScaleSkinValue(p->x, xNum, den);
  p->y = ScaleSkinValue(p->y, yNum, den);
}

}  // namespace

// Sends the message on behalf of this element through the owning skin; a button without a skin
// reports nothing.
void SkinButton::Post(UINT message, WPARAM wParam) {
  if (skin_) skin_->NotifyWindow(this, message, wParam, true);
}

void SkinButton::DrawImage(plat::gdi::HDC dc, int32_t id, POINT source) const {
  DrawSkinImage(skin_, dc, id, x_, y_, width_, height_, source.x, source.y);
}

// The pressed image shows while the finger is on the button or while the inherited held_ flag is
// set.
void SkinButton::Paint(HWND, plat::gdi::HDC dc) {
  if (pressed_ || held_)
    DrawImage(dc, downBitmap_, downSource_);
  else
    DrawImage(dc, upBitmap_, upSource_);
}

// The source offsets are scaled with the rectangle, so they keep their place in images scaled by
// the same factor. A zero denominator leaves everything as it was.
void SkinButton::Scale(int32_t xNum, int32_t yNum, int32_t den) {
  if (den == 0) return;
  ScalePoint(&upSource_, xNum, yNum, den);
  ScalePoint(&downSource_, xNum, yNum, den);
  width_ = ScaleSkinValue(width_, xNum, den);
  height_ = ScaleSkinValue(height_, yNum, den);
  x_ = ScaleSkinValue(x_, xNum, den);
  y_ = ScaleSkinValue(y_, yNum, den);
  region_.Scale(xNum, yNum, den);
}

LRESULT SkinButton::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Answered before lParam is taken apart, because for this message it does not carry finger
  // coordinates.
  if (message == WMU_ELEMENT_GETKIND) return AnswerSkinKind(lParam, Kind());
  const bool wasPressed = pressed_;
  const int32_t x = ui::LOWORD(static_cast<uintptr_t>(lParam));
  const int32_t y = ui::HIWORD(static_cast<uintptr_t>(lParam));
  switch (message) {
    case ui::WM_LBUTTONDOWN:
      tapped_ = true;
      pressed_ = true;
      // The low bit of wParam says whether the button is now pressed; 0x10000 is added when the
      // finger has just gone down or is lifted inside. A plain tap thus posts 0x10001 and then
      // 0x10000, while sliding out and back in posts 0 and then 1.
      if (!wasPressed) Post(WMU_SKIN_PRESSED, 0x10001);
      break;
    case ui::WM_MOUSEMOVE: {
      const bool inside = HitTest(x, y);
      if (!inside && pressed_) {
        pressed_ = false;
        Post(WMU_SKIN_PRESSED, 0);
      } else if (inside && !pressed_) {
        pressed_ = true;
        Post(WMU_SKIN_PRESSED, 1);
      }
      break;
    }
    case ui::WM_LBUTTONUP:
      // Cleared before Click, so a state the player sets from here on no longer counts as set
      // during the press.
      tapped_ = false;
      if (!HitTest(x, y)) {
        if (pressed_) {
          pressed_ = false;
          Post(WMU_SKIN_PRESSED, 0);
        }
        CancelPress();
      } else {
        if (pressed_) {
          pressed_ = false;
          Post(WMU_SKIN_PRESSED, 0x10000);
        }
        // Depends only on where the finger is lifted: a press that slid out and came back still
        // clicks, even if no move message reported the return.
        Click();
      }
      break;
    default: break;
  }
  // Only a changed look repaints and ends the handling here; a move that stays inside the button,
  // for example, goes on to the base class.
  if (pressed_ != wasPressed) {
    Invalidate();
    return 1;
  }
  return SkinElement::HandleMessage(window, message, wParam, lParam);
}

void SkinButton::Click() { Post(WMU_SKIN_CLICKED, 0); }

bool SkinButton::ComputeHasMask() { return SkinImageHasMask(skin_, upBitmap_) || SkinImageHasMask(skin_, downBitmap_); }

void SkinButton::SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height, int32_t upSourceX, int32_t upSourceY,
                             int32_t downSourceX, int32_t downSourceY) {
  x_ = x, y_ = y, width_ = width, height_ = height;
  upSource_ = POINT{upSourceX, upSourceY};
  downSource_ = POINT{downSourceX, downSourceY};
}

void SkinOnOff::Paint(HWND, plat::gdi::HDC dc) {
  // Once the player has set the state during a press, the new resting image shows even though the
  // finger is still down.
  if (!stateSetDuringPress_ && (pressed_ || held_)) {
    if (state_)
      DrawImage(dc, onDownBitmap_, onDownSource_);
    else
      DrawImage(dc, offDownBitmap_, offDownSource_);
  } else if (state_) {
    DrawImage(dc, onUpBitmap_, onUpSource_);
  } else {
    DrawImage(dc, offUpBitmap_, offUpSource_);
  }
}

void SkinOnOff::Scale(int32_t xNum, int32_t yNum, int32_t den) {
  if (den == 0) return;
  for (POINT* p : {&onDownSource_, &onUpSource_, &offDownSource_, &offUpSource_}) ScalePoint(p, xNum, yNum, den);
  // The base class scales the shared rectangle; scaling it here as well would apply the factor
  // twice.
  SkinButton::Scale(xNum, yNum, den);
}

LRESULT SkinOnOff::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The base class runs first because its release handling calls Toggle, which still needs
  // stateSetDuringPress_.
  const LRESULT answer = SkinButton::HandleMessage(window, message, wParam, lParam);
  // A state the player set during a press holds for that press only; left set, later taps would
  // report without toggling.
  if (message == ui::WM_LBUTTONUP) stateSetDuringPress_ = false;
  return answer;
}

void SkinOnOff::Toggle() {
  // The flip works because state_ is only ever 0 or 1. If the player set it to 1 during the press,
  // the release posts 1 instead of turning it back to 0.
  if (!stateSetDuringPress_) state_ ^= 1;
  Post(WMU_SKIN_TOGGLED, static_cast<WPARAM>(state_));
}

bool SkinOnOff::ComputeHasMask() {
  return SkinImageHasMask(skin_, onDownBitmap_) || SkinImageHasMask(skin_, onUpBitmap_) ||
         SkinImageHasMask(skin_, offDownBitmap_) || SkinImageHasMask(skin_, offUpBitmap_);
}

void SkinOnOff::SetStateBitmaps(int32_t offUp, int32_t offDown, int32_t onUp, int32_t onDown) {
  offUpBitmap_ = offUp, offDownBitmap_ = offDown, onUpBitmap_ = onUp, onDownBitmap_ = onDown;
}

void SkinOnOff::SetStateGeometry(int32_t x, int32_t y, int32_t width, int32_t height, POINT offUp, POINT offDown,
                                 POINT onUp, POINT onDown) {
  x_ = x, y_ = y, width_ = width, height_ = height;
  offUpSource_ = offUp, offDownSource_ = offDown, onUpSource_ = onUp, onDownSource_ = onDown;
}

void SkinOnOff::SetState(int32_t state) {
  // Done before the values are compared, so even an unchanged state marks the press and keeps the
  // release from flipping it. The calling thread is blocked during the wait.
  if (tapped_) {
    Invalidate();
    // Lets the pressed look reach the screen before the new resting look replaces it.
    std::this_thread::sleep_for(std::chrono::milliseconds(17));
    stateSetDuringPress_ = true;
  }
  const int32_t value = state != 0 ? 1 : 0;
  if (value != state_) {
    state_ = value;
    Invalidate();
  }
}

SkinCountButton::SkinCountButton(Skin* skin, int32_t count)
    : SkinButton(skin),
      count_(std::clamp(count, 0, kMaxStates)) {}

void SkinCountButton::Paint(HWND, plat::gdi::HDC dc) {
  // Images lie in pairs, up before down: state 3 uses entry 6 at rest and entry 7 while pressed.
  const size_t i = 2 * static_cast<size_t>(current_) + ((pressed_ || held_) ? 1 : 0);
  if (i < stateBitmaps_.size()) DrawImage(dc, stateBitmaps_[i], sourcePoints_[i]);
}

void SkinCountButton::Scale(int32_t xNum, int32_t yNum, int32_t den) {
  if (den == 0) return;
  for (POINT& p : sourcePoints_) ScalePoint(&p, xNum, yNum, den);
  SkinButton::Scale(xNum, yNum, den);
}

bool SkinCountButton::ComputeHasMask() {
  for (int32_t i = 0; i < 2 * count_; ++i)
    if (SkinImageHasMask(skin_, stateBitmaps_[i])) return true;
  return false;
}

void SkinCountButton::SetStateBitmaps(const int32_t* ids, int32_t count) {
  // Surplus ids are dropped, a shorter list leaves the remaining entries untouched, and a null
  // list changes nothing.
  const int32_t n = std::min(count, 2 * count_);
  for (int32_t i = 0; ids && i < n; ++i) stateBitmaps_[i] = ids[i];
}

void SkinCountButton::SetPlacement(int32_t x, int32_t y, int32_t width, int32_t height) {
  x_ = x, y_ = y, width_ = width, height_ = height;
}

void SkinCountButton::SetSourcePoints(const POINT* points, int32_t count) {
  // Same limits as SetStateBitmaps; entry i here is the source point for bitmap i there, so both
  // lists must use the same order.
  const int32_t n = std::min(count, 2 * count_);
  for (int32_t i = 0; points && i < n; ++i) sourcePoints_[i] = points[i];
}

bool SkinCountButton::SetState(int32_t state) {
  if (state < 0 || state >= count_) return false;
  if (state == current_) return true;
  current_ = state;
  Invalidate();
  return true;
}

}  // namespace orv
