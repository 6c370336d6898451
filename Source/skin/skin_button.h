#pragma once
// The pressable elements: BUTTON, ONOFF (two states) and COUNTBUTTON (up to 11 states). They share the
// press tracking of SkinButton and differ in their images and in what a click does.
#include <array>
#include <cstdint>

#include "skin/skin_element.h"

namespace orv {

class SkinButton : public SkinElement {
 public:
  explicit SkinButton(Skin* skin) : SkinElement(skin) {}

  void Paint(HWND window, plat::gdi::HDC dc) override;
  void Scale(int32_t xNum, int32_t yNum, int32_t den) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void GetRect(RECT* rect) override { *rect = RECT{x_, y_, x_ + width_, y_ + height_}; }
  // Posts WMU_SKIN_CLICKED.
  void Click() override;
  bool IsPressed() override { return pressed_; }
  bool ComputeHasMask() override;

  void SetBitmaps(int32_t up, int32_t down) { upBitmap_ = up, downBitmap_ = down; }
  void SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height, int32_t upSourceX, int32_t upSourceY,
                   int32_t downSourceX, int32_t downSourceY);
  // The finger was lifted outside the button.
  virtual void CancelPress() {}

  POINT GetPosition() const { return POINT{x_, y_}; }
  POINT GetSize() const { return POINT{width_, height_}; }
  bool IsTapped() const { return tapped_; }

 protected:
  virtual int32_t Kind() const { return kSkinKindButton; }
  void Post(UINT message, WPARAM wParam);
  void DrawImage(plat::gdi::HDC dc, int32_t id, POINT source) const;

  bool pressed_ = false;
  bool tapped_ = false;
  int32_t downBitmap_ = 0;
  int32_t upBitmap_ = 0;
  POINT downSource_;
  POINT upSource_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t x_ = 0;
  int32_t y_ = 0;
};

class SkinOnOff : public SkinButton {
 public:
  explicit SkinOnOff(Skin* skin) : SkinButton(skin) {}

  void Paint(HWND window, plat::gdi::HDC dc) override;
  void Scale(int32_t xNum, int32_t yNum, int32_t den) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void Click() override { Toggle(); }
  bool ComputeHasMask() override;
  void CancelPress() override { stateSetDuringPress_ = false; }

  // Flips the state unless the player set it during this press, then posts WMU_SKIN_TOGGLED.
  void Toggle();
  void SetStateBitmaps(int32_t offUp, int32_t offDown, int32_t onUp, int32_t onDown);
  void SetStateGeometry(int32_t x, int32_t y, int32_t width, int32_t height, POINT offUp, POINT offDown, POINT onUp,
                        POINT onDown);
  // The player mirrors its own state; while the finger is down the release will report it unflipped.
  void SetState(int32_t state);
  int32_t GetState() const { return state_; }
  bool IsStateSetDuringPress() const { return stateSetDuringPress_; }

 protected:
  int32_t Kind() const override { return kSkinKindOnOff; }

 private:
  int32_t state_ = 0;
  bool stateSetDuringPress_ = false;
  int32_t onDownBitmap_ = 0;
  int32_t onUpBitmap_ = 0;
  int32_t offDownBitmap_ = 0;
  int32_t offUpBitmap_ = 0;
  POINT onDownSource_;
  POINT onUpSource_;
  POINT offDownSource_;
  POINT offUpSource_;
};

class SkinCountButton : public SkinButton {
 public:
  static constexpr int32_t kMaxStates = 11;

  // The count is held to 0..kMaxStates.
  SkinCountButton(Skin* skin, int32_t count);

  void Paint(HWND window, plat::gdi::HDC dc) override;
  void Scale(int32_t xNum, int32_t yNum, int32_t den) override;
  bool ComputeHasMask() override;

  // Per state its up and its down image; at most 2 x count are taken.
  void SetStateBitmaps(const int32_t* ids, int32_t count);
  void SetPlacement(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetSourcePoints(const POINT* points, int32_t count);
  // False for a state outside 0..count-1; the same state repaints nothing.
  bool SetState(int32_t state);
  int32_t GetState() const { return current_; }
  int32_t GetCount() const { return count_; }

 protected:
  int32_t Kind() const override { return kSkinKindCountButton; }

 private:
  int32_t current_ = 0;
  int32_t count_ = 0;
  std::array<int32_t, 2 * kMaxStates> stateBitmaps_{};
  std::array<POINT, 2 * kMaxStates> sourcePoints_{};
};

}  // namespace orv
