#pragma once
// The elements that carry a position: SLIDER (a track with a thumb, or a filling bar), RATCHET (a slider
// whose drag reports steps, for endless wheels) and DIAL (turned by the finger's angle around its centre,
// drawn from a bitmap or from vector shapes). A value travels as a pixel position along the track with
// the track length; the receiver scales it to its own range.
#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/gdi/types.h"
#include "skin/skin_element.h"

namespace orv {

// "No value": nothing is drawn for the thumb and input is ignored.
inline constexpr int32_t kSkinNoValue = -65536;

// ---- CORDIC in 16.16 fixed point (no floating point on the drag and paint paths) ----------------------

// The vector (x, y) turned by `angle` (16.16 degrees, counter-clockwise for x right and y up).
void CordicRotate(int64_t* x, int64_t* y, int64_t angle);
// The magnitude and the angle (16.16 degrees, -180..180) of (x, y).
void CordicVector(int64_t x, int64_t y, int64_t* magnitude, int64_t* angle);

// A point about `centre` in whole pixels and whole degrees clockwise from straight up (0..359).
struct SkinPolar {
  int32_t radius = 0;
  int32_t angle = 0;
};
SkinPolar SkinPointToPolar(POINT centre, int32_t x, int32_t y);
POINT SkinPolarToPoint(POINT centre, int32_t radius, int32_t angle);

// ---- SLIDER -------------------------------------------------------------------------------------------

class SkinSlider : public SkinElement {
 public:
  static constexpr int32_t kHorizontal = 1;
  static constexpr int32_t kVertical = 2;

  explicit SkinSlider(Skin* skin) : SkinElement(skin) {}

  void Paint(HWND window, plat::gdi::HDC dc) override;
  void Scale(int32_t xNum, int32_t yNum, int32_t den) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Also fixes the track; the value becomes 0.
  void SetRegion(const SkinRegion& region) override;
  void GetRect(RECT* rect) override { *rect = RECT{x_, y_, x_ + width_, y_ + height_}; }
  bool ComputeHasMask() override;

  void SetBitmap(int32_t id) { bitmap_ = id; }
  void SetGeometry(int32_t orientation, int32_t frameCount, int32_t frameStep, int32_t x, int32_t y, int32_t width,
                   int32_t height, int32_t thumbWidth, int32_t thumbHeight, int32_t pressedThumbWidth,
                   int32_t pressedThumbHeight);
  int32_t GetOrientation() const { return orientation_; }

  // Places the thumb at a coordinate along the axis (kSkinNoValue clears); whether the shown position
  // changed (the preview's with `preview` set).
  bool SetPosition(int32_t pos, bool preview);

  bool HasValue() const { return offset_ != kSkinNoValue; }
  int32_t GetOffset() const { return offset_; }
  int32_t GetFrameIndex() const { return frameIndex_; }
  int32_t GetPreviewOffset() const { return previewOffset_; }
  int32_t GetPreviewIndex() const { return previewIndex_; }
  int32_t GetTrackStart() const { return trackStart_; }
  int32_t GetTrackEnd() const { return trackEnd_; }
  bool IsDragging() const { return dragging_; }

 protected:
  virtual int32_t Kind() const { return kSkinKindSlider; }
  bool IsHorizontal() const { return orientation_ == kHorizontal; }
  int32_t TrackLength() const {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{trackEnd_} - trackStart_, INT32_MIN, INT32_MAX));
  }
  // The coordinate of a mouse message along the slider's axis.
  int32_t AxisCoordinate(LPARAM lParam) const;
  // Position in the low 16 bits, track length in the high 16 bits.
  WPARAM ValueWord(int32_t offset) const;
  void Post(UINT message, WPARAM wParam);

  int32_t bitmap_ = 0;
  int32_t orientation_ = kHorizontal;
  int32_t frameCount_ = 0;
  int32_t frameStep_ = 0;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t thumbWidth_ = 0;
  int32_t thumbHeight_ = 0;
  int32_t pressedThumbWidth_ = 0;
  int32_t pressedThumbHeight_ = 0;
  int32_t frameIndex_ = 0;
  int32_t offset_ = 0;
  int32_t previewIndex_ = 0;
  int32_t previewOffset_ = 0;
  int32_t trackStart_ = 0;
  int32_t trackEnd_ = 0;
  bool dragging_ = false;
  float unitScale_ = -1.0f;

 private:
  LRESULT HandleSetValue(uint32_t value, uint32_t maximum);
  void DrawStrip(plat::gdi::HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                 int32_t sourceY) const;
};

// ---- RATCHET ------------------------------------------------------------------------------------------

class SkinRatchet : public SkinSlider {
 public:
  explicit SkinRatchet(Skin* skin) : SkinSlider(skin) {}

  void Scale(int32_t xNum, int32_t yNum, int32_t den) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  void SetRatchetGeometry(int32_t orientation, int32_t frameCount, int32_t frameStep, int32_t x, int32_t y,
                          int32_t width, int32_t height, int32_t thumbWidth, int32_t thumbHeight,
                          int32_t pressedThumbWidth, int32_t pressedThumbHeight, int32_t edgeMargin);
  // Half the system's small-icon size along the axis, at least 2: smaller moves report nothing.
  int32_t StepThreshold() const;
  int32_t GetEdgeState() const { return edgeState_; }

 protected:
  int32_t Kind() const override { return kSkinKindRatchet; }

 private:
  LRESULT Move(int32_t coordinate);

  int32_t edgeMargin_ = 0;
  int32_t edgeState_ = 0;
  int32_t anchor_ = 0;
  int32_t lastPos_ = 0;
  bool stepped_ = false;
};

// ---- DIAL ---------------------------------------------------------------------------------------------

class SkinDial : public SkinElement {
 public:
  static constexpr int32_t kMaxShapes = 5;
  // A dial drawn from shapes turns smoothly: a frame every fifth of a degree.
  static constexpr int32_t kVectorFrames = 1800;

  explicit SkinDial(Skin* skin) : SkinElement(skin) {}
  ~SkinDial() override;

  void Paint(HWND window, plat::gdi::HDC dc) override;
  void Scale(int32_t xNum, int32_t yNum, int32_t den) override;
  bool HasMask() override { return true; }
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // The value becomes 0.
  void SetRegion(const SkinRegion& region) override;
  void GetRect(RECT* rect) override { *rect = region_.bounds(); }

  void SetBitmaps(int32_t face, int32_t draggedFace) { faceBitmap_ = face, draggedFaceBitmap_ = draggedFace; }
  // Vector mode with `count` shapes, each with its own pen and brush (colour -1: none); the dial then has
  // kVectorFrames frames. A count outside 0..kMaxShapes is refused (false) and changes nothing.
  bool SetShapes(int32_t count, const SkinRegion* shapes, const int32_t* penColours, const int32_t* penWidths,
                 const int32_t* fillColours);
  void SetDialGeometry(int32_t minAngle, int32_t maxAngle, int32_t low, int32_t high, int32_t frameCount, int32_t r0,
                       int32_t r1, int32_t r2, int32_t r3);
  // Commits v, held to low..high, and shows it at once.
  void SetValue(int32_t value);
  int32_t GetValue() const;

  // Places the dial at an angle (kSkinNoValue clears); whether the shown frame changed (the preview's
  // with `preview` set).
  bool SetPosition(int32_t angle, bool preview);

  bool HasValue() const { return offset_ != kSkinNoValue; }
  int32_t GetOffset() const { return offset_; }
  int32_t GetFrameIndex() const { return frameIndex_; }
  int32_t GetPreviewIndex() const { return previewIndex_; }
  int32_t GetPreviewOffset() const { return previewOffset_; }
  int32_t GetFrameCount() const { return frameCount_; }
  int32_t GetShapeCount() const { return shapeCount_; }
  bool IsDragging() const { return dragging_; }
  POINT Centre() const;

 private:
  int32_t Range() const {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{high_} - low_, INT32_MIN, INT32_MAX));
  }
  // The frame of an offset: offset x frameCount / range, 0 for an empty range, within 0..frameCount - 1.
  int32_t FrameOf(int32_t offset) const;
  // The angle at which an offset lies (minAngle for an empty range).
  int32_t AngleOf(int32_t offset) const;
  int32_t ShownFrame() const { return dragging_ && HasValue() ? previewIndex_ : frameIndex_; }
  WPARAM ValueWord(int32_t offset) const;
  LRESULT Send(UINT message, WPARAM wParam);
  LRESULT Move(LPARAM lParam);
  void RepaintIf(bool repaint) {
    if (repaint) Invalidate();
  }
  void PaintShapes(plat::gdi::HDC dc, int32_t theta) const;
  void PaintFace(plat::gdi::HDC dc, int32_t theta, int32_t theta0, int32_t theta1) const;
  void MakePen(int32_t index, int32_t width);
  void DeleteTools();

  int32_t faceBitmap_ = 0;
  int32_t draggedFaceBitmap_ = 0;
  int32_t minAngle_ = 0;
  int32_t maxAngle_ = 0;
  int32_t r0_ = 0, r1_ = 0, r2_ = 0, r3_ = 0;
  int32_t frameIndex_ = 0;
  int32_t offset_ = 0;
  int32_t previewIndex_ = 0;
  int32_t previewOffset_ = 0;
  int32_t low_ = 0;
  int32_t high_ = 0;
  int32_t frameCount_ = 0;
  bool dragging_ = false;
  // This press pointed at an angle (a finger on the very centre points nowhere).
  bool pointed_ = false;
  float unitScale_ = -1.0f;
  int32_t shapeCount_ = 0;
  std::array<SkinRegion, kMaxShapes> shapes_;
  std::array<plat::gdi::HPEN, kMaxShapes> pens_{};
  std::array<plat::gdi::HBRUSH, kMaxShapes> brushes_{};
  // Kept to make the pens again at a new scale.
  std::array<int32_t, kMaxShapes> penColours_{};
  std::array<int32_t, kMaxShapes> penWidths_{};
};

}  // namespace orv
