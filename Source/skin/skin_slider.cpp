// SLIDER, RATCHET and DIAL: positions along a track or around a centre, their drags and their images.
#include "skin/skin_slider.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/ui/system.h"
#include "platform/ui/types.h"
#include "skin/skin.h"
#include "skin/skin_group.h"

namespace orv {

namespace gdi = plat::gdi;
namespace ui = plat::ui;

namespace {

// Angles and coordinates are held in 16.16 fixed point so that the rotations below need just
// shifts and integer additions; 90 degrees is 5898240.
constexpr int64_t kOne = 65536;  // 1.0 in 16.16
constexpr int64_t kDegrees90 = 90 * kOne;
constexpr int64_t kDegrees180 = 180 * kOne;

// atan(2^-k) in 16.16 degrees for k = -1, 0, 1, ..., 22.
constexpr std::array<int64_t, 24> kArctangents = {4157273, 2949120, 1740967, 919879, 466945, 234379, 117304, 58666,
                                                  29335,   14668,   7334,    3667,   1833,   917,    458,    229,
                                                  115,     57,      29,      14,     7,      4,      2,      1};
// The inverse of the rotations' gain, over 2^15.
constexpr int64_t kInverseGain = 8898;

// Shifts both components together until the larger one lies in 2^27 .. 2^28; the shift to the left.
int32_t Prenormalise(int64_t* x, int64_t* y) {
  // Scaling up first keeps enough low bits for the later steps, which shift by as much as 22. A
  // component of 1.0 (65536, or 2^16) is doubled 11 times to reach 2^27, giving a shift of 11.
  // Both components at 0 would keep the first loop running forever, so callers must return early
  // for that vector.
  int32_t shift = 0;
  const auto larger = [&] { return std::max(std::llabs(*x), std::llabs(*y)); };
  while (larger() < (int64_t{1} << 27)) *x *= 2, *y *= 2, ++shift;
  while (larger() >= (int64_t{1} << 28)) *x >>= 1, *y >>= 1, --shift;
  return shift;
}

// Undoes what the steps did to the length: they stretch it by a fixed gain of about 3.68, and 8898
// / 32768 is about 0.2716, its inverse. Then the shift from Prenormalise is taken back. A negative
// shift multiplies because v may be negative.
int64_t Denormalise(int64_t v, int32_t shift) {
  v = (v >> 15) * kInverseGain;
  return shift >= 0 ? v >> shift : v * (int64_t{1} << -shift);
}

// One step of factor 2^-k (k = -1 for the first): turns (x, y) forward (counter-clockwise) or back.
void Turn(int64_t* x, int64_t* y, int k, bool forward) {
  // Both increments are taken before either component changes, since each needs the other's old
  // value. The first step doubles instead of shifting because a shift by a negative count is
  // undefined.
  const int64_t dx = k < 0 ? *y * 2 : *y >> k;
  const int64_t dy = k < 0 ? *x * 2 : *x >> k;
  if (forward)
    *x -= dx, *y += dy;
  else
    *x += dx, *y -= dy;
}

int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

// The float product of a value and a scale, held to 0 .. limit so that it always fits an int.
int32_t ScaledValue(uint32_t value, float scale, int32_t limit) {
  // With a scale of 2.0 and a limit of 200, a value of 30 gives 60 and a value of 500 gives 1000,
  // held to 200. The bounds are put in order with min and max because clamp needs low <= high even
  // if the limit is negative.
  const double product = static_cast<float>(value) * scale;
  return static_cast<int32_t>(std::clamp<double>(product, std::min(0, limit), std::max(0, limit)));
}

// Packs the position into the low 16 bits and the length into the high 16 bits, so 60 of 200
// becomes 0x00C8003C. Higher bits of either number are lost.
WPARAM PositionWord(int32_t position, int32_t length) {
  return (static_cast<uint32_t>(position) & 0xFFFF) | (static_cast<uint32_t>(length) << 16);
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// kSkinNoValue is a marker and not a distance; scaling it would turn it into an ordinary offset.
int32_t ScaleUnlessNoValue(int32_t v, int32_t num, int32_t den) {
  return v == kSkinNoValue ? v : ScaleSkinValue(v, num, den);
}

}  // namespace

// Rotates the vector in place by `angle`, in 16.16 degrees. Half turns, done by negating both
// components, first bring the angle into -90 .. 90, within what the steps can add up to. Each step
// then turns towards a remaining angle of 0.
void CordicRotate(int64_t* px, int64_t* py, int64_t angle) {
  int64_t x = *px, y = *py;
  if (x == 0 && y == 0) return;
  const int32_t shift = Prenormalise(&x, &y);
  while (angle < -kDegrees90) angle += kDegrees180, x = -x, y = -y;
  while (angle > kDegrees90) angle -= kDegrees180, x = -x, y = -y;
  // Every step is carried out even when the angle is already 0, because kInverseGain is right only
  // for the full set of 24.
  for (int k = -1; k <= 22; ++k) {
    const bool forward = angle >= 0;
    Turn(&x, &y, k, forward);
    angle += forward ? -kArctangents[k + 1] : kArctangents[k + 1];
  }
  *px = Denormalise(x, shift);
  *py = Denormalise(y, shift);
}

// The reverse of CordicRotate: it turns the vector onto the positive x axis and adds up the angle
// this took. What is left in x is then the length times the gain. The zero vector answers 0 for
// both, which also keeps it away from Prenormalise.
void CordicVector(int64_t x, int64_t y, int64_t* magnitude, int64_t* angle) {
  *magnitude = 0;
  *angle = 0;
  if (x == 0 && y == 0) return;
  const int32_t shift = Prenormalise(&x, &y);
  int64_t turned = 0;
  // A vector pointing left is mirrored through the origin and the half turn is counted up front.
  // For (-1, 1) the count starts at 180, the mirrored (1, -1) contributes about -45, and the
  // result is about 135.
  if (x < 0) {
    turned = y >= 0 ? kDegrees180 : -kDegrees180;
    x = -x, y = -y;
  }
  for (int k = -1; k <= 22; ++k) {
    // Towards y = 0: back while above the axis.
    const bool above = y >= 0;
    Turn(&x, &y, k, !above);
    turned += above ? kArctangents[k + 1] : -kArctangents[k + 1];
  }
  *magnitude = Denormalise(x, shift);
  *angle = turned;
}

// Angles here are whole degrees, 0 pointing up and growing clockwise. To get that, the distance
// upwards is passed as x and the distance to the right as y: a point right of the centre gives (0,
// positive), about 90 degrees. Negative results are moved up by 360.
SkinPolar SkinPointToPolar(POINT centre, int32_t x, int32_t y) {
  int64_t magnitude = 0, angle = 0;
  CordicVector((int64_t{centre.y} - y) * kOne, (int64_t{x} - centre.x) * kOne, &magnitude, &angle);
  SkinPolar polar;
  polar.radius = Clamp32(magnitude / kOne);
  polar.angle = static_cast<int32_t>(angle / kOne);
  if (polar.angle < 0) polar.angle += 360;
  return polar;
}

// The inverse of SkinPointToPolar. Taking off 90 degrees converts from "0 is up" to an angle from
// the x axis with y growing downwards, so angle 0 lands above the centre and angle 90 to its
// right. Fractions of a pixel are dropped towards the centre.
POINT SkinPolarToPoint(POINT centre, int32_t radius, int32_t angle) {
  if (radius == 0) return centre;
  int64_t x = int64_t{radius} * kOne, y = 0;
  CordicRotate(&x, &y, (int64_t{angle} - 90) * kOne);
  return POINT{Clamp32(centre.x + x / kOne), Clamp32(centre.y + y / kOne)};
}

// ---- SLIDER -------------------------------------------------------------------------------------------

void SkinSlider::SetGeometry(int32_t orientation, int32_t frameCount, int32_t frameStep, int32_t x, int32_t y,
                             int32_t width, int32_t height, int32_t thumbWidth, int32_t thumbHeight,
                             int32_t pressedThumbWidth, int32_t pressedThumbHeight) {
  // Stores the sizes without working out the track. SetRegion derives the track from the
  // orientation and thumb sizes, so it has to run after this for a change of them to take effect.
  orientation_ = orientation;
  frameCount_ = frameCount;
  frameStep_ = frameStep;
  x_ = x, y_ = y, width_ = width, height_ = height;
  thumbWidth_ = thumbWidth, thumbHeight_ = thumbHeight;
  pressedThumbWidth_ = pressedThumbWidth, pressedThumbHeight_ = pressedThumbHeight;
}

// The track is the range of the thumb's middle, using the larger of the normal and pressed thumbs.
// A horizontal region from 0 to 100 with an 11 pixel thumb gives 5 to 94, which is 89 apart, or
// 100 - 11. Setting a region also puts the value back to the start.
void SkinSlider::SetRegion(const SkinRegion& region) {
  SkinElement::SetRegion(region);
  const RECT& r = region_.bounds();
  const int32_t thumb =
      IsHorizontal() ? std::max(thumbWidth_, pressedThumbWidth_) : std::max(thumbHeight_, pressedThumbHeight_);
  trackStart_ = (IsHorizontal() ? r.left : r.top) + thumb / 2;
  trackEnd_ = (IsHorizontal() ? r.right : r.bottom) - thumb + thumb / 2;
  offset_ = 0;
  frameIndex_ = 0;
}

bool SkinSlider::ComputeHasMask() { return SkinImageHasMask(skin_, bitmap_); }

// Takes a coordinate along the axis, not a value, and stores it as an offset from trackStart_.
// Coordinates beyond either end are held to that end. `preview` selects the drag's own pair of
// fields, leaving the committed offset and frame alone. The answer tells whether the offset
// changed; a change of frame alone does not count.
bool SkinSlider::SetPosition(int32_t pos, bool preview) {
  int32_t offset = 0, frame = 0;
  const int32_t length = TrackLength();
  if (pos == kSkinNoValue) {
    offset = kSkinNoValue;
  } else if (pos < trackStart_) {
    offset = 0;
  } else if (pos > trackEnd_) {
    offset = length;
    frame = std::max(frameCount_ - 1, 0);
  } else {
    // With a length of 89 and 10 frames, offset 44 gives frame 440 / 89 = 4. Offset 89 gives 10,
    // which the next step holds to 9. A frame count of 0 ends at frame 0.
    offset = pos - trackStart_;
    // A track without length has only its first frame.
    frame = length != 0 ? Clamp32(int64_t{offset} * frameCount_ / length) : 0;
    frame = std::max(std::min(frame, frameCount_ - 1), 0);
  }
  int32_t& shownOffset = preview ? previewOffset_ : offset_;
  const bool changed = shownOffset != offset;
  shownOffset = offset;
  (preview ? previewIndex_ : frameIndex_) = frame;
  return changed;
}

// Mouse messages carry x in the low word and y in the high word; the slider needs just the one
// along its track.
int32_t SkinSlider::AxisCoordinate(LPARAM lParam) const {
  const auto word = static_cast<uintptr_t>(lParam);
  return IsHorizontal() ? ui::LOWORD(word) : ui::HIWORD(word);
}

WPARAM SkinSlider::ValueWord(int32_t offset) const { return PositionWord(offset, TrackLength()); }

void SkinSlider::Post(UINT message, WPARAM wParam) {
  if (skin_) skin_->NotifyWindow(this, message, wParam, true);
}

// A maximum of 0 means "no value". Otherwise the value is scaled to the track and moved by
// trackStart_, because SetPosition expects a coordinate. During a drag the preview is what shows,
// so a new value is stored in offset_ but causes no repaint and answers 0.
LRESULT SkinSlider::HandleSetValue(uint32_t value, uint32_t maximum) {
  const auto shown = [this] { return dragging_ && HasValue() ? previewOffset_ : offset_; };
  const int32_t before = shown();
  if (maximum == 0) {
    SetPosition(kSkinNoValue, false);
  } else {
    unitScale_ = static_cast<float>(TrackLength()) / static_cast<float>(maximum);
    SetPosition(trackStart_ + ScaledValue(value, unitScale_, TrackLength()), false);
  }
  if (shown() == before) return 0;
  Invalidate();
  return 1;
}

LRESULT SkinSlider::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WMU_ELEMENT_GETKIND: return AnswerSkinKind(lParam, Kind());
    case WMU_ELEMENT_SETVALUE: return HandleSetValue(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    case WMU_ELEMENT_GETVALUE: return static_cast<LRESULT>(ValueWord(offset_));
    case WMU_ELEMENT_GETORIENTATION: return orientation_;
    // A press goes on as a move, so the preview jumps to the pressed point at once. offset_ keeps
    // the old value until the button is released.
    case ui::WM_LBUTTONDOWN: dragging_ = true; [[fallthrough]];
    case ui::WM_MOUSEMOVE:
      if (!HasValue() || !SetPosition(AxisCoordinate(lParam), true)) return 0;
      Post(WMU_SKIN_VALUECHANGING, ValueWord(previewOffset_));
      Invalidate();
      return 1;
    case ui::WM_LBUTTONUP:
      if (!dragging_) return 0;
      dragging_ = false;
      if (HasValue()) {
        // Commits the preview. It is an offset, so trackStart_ is added to make it the coordinate
        // SetPosition takes.
        SetPosition(trackStart_ + previewOffset_, false);
        previewOffset_ = 0;
        Post(WMU_SKIN_VALUECHANGED, ValueWord(offset_));
      }
      Invalidate();
      return 1;
    default: return SkinElement::HandleMessage(window, message, wParam, lParam);
  }
}

void SkinSlider::DrawStrip(gdi::HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                           int32_t sourceY) const {
  DrawSkinImage(skin_, dc, bitmap_, x, y, width, height, sourceX, sourceY);
}

// The image holds the track frames one after another, stacked downwards for a horizontal slider
// and side by side for a vertical one, frameStep_ apart. The two thumbs follow the last frame. The
// track is drawn first so that the thumb lies on top.
void SkinSlider::Paint(HWND, gdi::HDC dc) {
  const bool preview = dragging_ && HasValue();
  const int32_t offset = preview ? previewOffset_ : offset_;
  const int32_t frame = preview ? previewIndex_ : frameIndex_;
  const bool horizontal = IsHorizontal();
  if (frameCount_ == 2) {
    // A filling bar: the empty track, then the full one up to the value.
    DrawStrip(dc, x_, y_, width_, height_, 0, 0);
    const RECT& r = region_.bounds();
    // The filled part reaches the middle of the thumb, not its edge: with the region at 0,
    // trackStart_ 5 and offset 44 it is 49 pixels long.
    const int32_t fill = offset == kSkinNoValue ? 0 : trackStart_ + offset - (horizontal ? r.left : r.top);
    if (fill > 0) {
      if (horizontal)
        DrawStrip(dc, x_, y_, fill, height_, 0, frameStep_);
      else
        DrawStrip(dc, x_, y_, width_, fill, frameStep_, 0);
    }
  } else {
    const int32_t at = Clamp32(int64_t{frame} * frameStep_);
    DrawStrip(dc, x_, y_, width_, height_, horizontal ? 0 : at, horizontal ? at : 0);
  }
  // Without a value the track is shown with no thumb.
  if (offset == kSkinNoValue) return;
  // With 10 frames of 20 pixels the thumbs start at 200. The pressed thumb lies beside the normal
  // one for a horizontal slider and below it for a vertical one.
  const int32_t thumbs = Clamp32(int64_t{frameCount_} * frameStep_);
  const int32_t x = horizontal ? x_ + offset : x_, y = horizontal ? y_ : y_ + offset;
  if (dragging_ || held_) {
    DrawStrip(dc, x, y, pressedThumbWidth_, pressedThumbHeight_, horizontal ? thumbWidth_ : thumbs,
              horizontal ? thumbs : thumbHeight_);
  } else {
    DrawStrip(dc, x, y, thumbWidth_, thumbHeight_, horizontal ? 0 : thumbs, horizontal ? thumbs : 0);
  }
}

void SkinSlider::Scale(int32_t xNum, int32_t yNum, int32_t den) {
  if (den == 0) return;
  for (int32_t* v : {&x_, &width_, &thumbWidth_, &pressedThumbWidth_}) *v = ScaleSkinValue(*v, xNum, den);
  for (int32_t* v : {&y_, &height_, &thumbHeight_, &pressedThumbHeight_}) *v = ScaleSkinValue(*v, yNum, den);
  // Frames are laid out across the slider's axis, so their step takes the other axis's factor.
  frameStep_ = ScaleSkinValue(frameStep_, IsHorizontal() ? yNum : xNum, den);
  const int32_t axis = IsHorizontal() ? xNum : yNum;
  // The track is scaled in place, and the region below directly, because going through SetRegion
  // would reset the value to the start.
  trackStart_ = ScaleSkinValue(trackStart_, axis, den);
  trackEnd_ = ScaleSkinValue(trackEnd_, axis, den);
  // "No value" stays what it is at every scale.
  offset_ = ScaleUnlessNoValue(offset_, axis, den);
  region_.Scale(xNum, yNum, den);
}

// ---- RATCHET ------------------------------------------------------------------------------------------

void SkinRatchet::SetRatchetGeometry(int32_t orientation, int32_t frameCount, int32_t frameStep, int32_t x, int32_t y,
                                     int32_t width, int32_t height, int32_t thumbWidth, int32_t thumbHeight,
                                     int32_t pressedThumbWidth, int32_t pressedThumbHeight, int32_t edgeMargin) {
  SetGeometry(orientation, frameCount, frameStep, x, y, width, height, thumbWidth, thumbHeight, pressedThumbWidth,
              pressedThumbHeight);
  edgeMargin_ = edgeMargin;
}

void SkinRatchet::Scale(int32_t xNum, int32_t yNum, int32_t den) {
  // The margin is scaled before the base class makes its own check, so a zero divisor has to be
  // caught here too.
  if (den == 0) return;
  edgeMargin_ = ScaleSkinValue(edgeMargin_, IsHorizontal() ? xNum : yNum, den);
  SkinSlider::Scale(xNum, yNum, den);
}

// Half a small icon, so 8 pixels for a 16 pixel icon. The minimum of 2 also keeps the division in
// Move from dividing by zero.
int32_t SkinRatchet::StepThreshold() const {
  return std::max(ui::GetSystemMetrics(IsHorizontal() ? ui::SM_CXSMICON : ui::SM_CYSMICON) / 2, 2);
}

// Works on the distance since the last step, not on the place on the track. Shorter movements
// leave lastPos_ alone, so slow ones add up: with a threshold of 8 and lastPos_ at 100, 105 does
// nothing and 109 steps by one frame.
LRESULT SkinRatchet::Move(int32_t coordinate) {
  const int32_t d = coordinate - lastPos_;
  const int32_t threshold = StepThreshold();
  if (std::abs(d) <= threshold) return 0;
  // edgeState_ is 1 after the stroke ran into the low margin, -1 after the high one, 0 otherwise.
  // Take a track 0 to 200, margin 20, press at 40. Moving to 10 sets 1 and reports -30; coming
  // back to 30 matches the sign of the state and reports -20. A later downward step outside the
  // margin clears the state.
  const int32_t lowLine = trackStart_ + edgeMargin_, highLine = trackEnd_ - edgeMargin_;
  if (coordinate < lowLine && !(anchor_ < lowLine)) {
    if (edgeState_ != -1) edgeState_ = 1;
  } else if (coordinate > highLine && !(anchor_ > highLine)) {
    if (edgeState_ != 1) edgeState_ = -1;
  } else {
    // After a step that enters neither margin afresh, the anchor moves to the middle of the track.
    // A stroke that began inside a margin can thus set the edge state on a later step.
    anchor_ = (trackStart_ + trackEnd_) / 2;
    if (edgeState_ != 0 && Sign(d) != edgeState_) edgeState_ = 0;
  }
  // Back from an end the stroke keeps counting the way it reached it.
  const bool reversed = edgeState_ != 0 && Sign(d) == edgeState_;
  stepped_ = true;
  if (frameCount_ > 0) {
    // The image follows the finger's real direction; the reversal applies just to the posted
    // number. The remainder keeps the sign of the dividend, so from frame 0 one step back gives
    // -1, which the next line turns into the last frame.
    frameIndex_ = (frameIndex_ + d / threshold) % frameCount_;
    if (frameIndex_ < 0) frameIndex_ += frameCount_;
  } else {
    frameIndex_ = 0;
  }
  // The inherited Paint shows previewIndex_ while a drag with a value is under way, so it has to
  // match the stepped frame.
  previewIndex_ = frameIndex_;
  // Unlike a slider's word, this one carries a signed 16-bit distance in the low half and 1 in the
  // high half: -9 is sent as 0x1FFF7.
  Post(WMU_SKIN_VALUECHANGING, (static_cast<uint32_t>(reversed ? -d : d) & 0xFFFF) | 0x10000);
  lastPos_ = coordinate;
  Invalidate();
  return 1;
}

LRESULT SkinRatchet::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case ui::WM_LBUTTONDOWN:
      // A press just marks where the stroke begins. It does not jump to the pointer as a slider
      // does, because a ratchet measures relative movement.
      anchor_ = lastPos_ = AxisCoordinate(lParam);
      dragging_ = true;
      stepped_ = false;
      return 0;
    case ui::WM_MOUSEMOVE: return HasValue() ? Move(AxisCoordinate(lParam)) : 0;
    case ui::WM_LBUTTONUP:
      // A tap that stepped nothing.
      if (!stepped_) Post(WMU_SKIN_VALUECHANGED, ValueWord(offset_));
      edgeState_ = 0;
      dragging_ = false;
      stepped_ = false;
      return 0;
    default: return SkinSlider::HandleMessage(window, message, wParam, lParam);
  }
}

// ---- DIAL ---------------------------------------------------------------------------------------------

SkinDial::~SkinDial() { DeleteTools(); }

// Pointers are cleared after deletion, so this can run again from SetShapes and from the
// destructor without deleting a handle twice.
void SkinDial::DeleteTools() {
  for (int32_t i = 0; i < kMaxShapes; ++i) {
    if (pens_[i]) gdi::DeleteObject(pens_[i]);
    if (brushes_[i]) gdi::DeleteObject(brushes_[i]);
    pens_[i] = nullptr;
    brushes_[i] = nullptr;
  }
}

// Expects penColours_[index] to be set already. A colour of -1 makes a null pen, which draws no
// outline. GDI fixes a pen's width when it is created, so Scale comes here again for each shape.
void SkinDial::MakePen(int32_t index, int32_t width) {
  if (pens_[index]) gdi::DeleteObject(pens_[index]);
  const int32_t colour = penColours_[index];
  pens_[index] = colour == -1 ? gdi::CreatePen(gdi::PS_NULL, 1, 0)
                              : gdi::CreatePen(gdi::PS_SOLID, width, static_cast<gdi::COLORREF>(colour));
}

bool SkinDial::SetShapes(int32_t count, const SkinRegion* shapes, const int32_t* penColours, const int32_t* penWidths,
                         const int32_t* fillColours) {
  // Arguments are checked before anything is deleted, so a refused call leaves the present shapes
  // and tools in place.
  if (count < 0 || count > kMaxShapes || (count > 0 && (!shapes || !penColours || !penWidths || !fillColours)))
    return false;
  DeleteTools();
  for (int32_t i = 0; i < count; ++i) {
    shapes_[i] = shapes[i];
    penColours_[i] = penColours[i];
    penWidths_[i] = penWidths[i];
    MakePen(i, penWidths[i]);
    brushes_[i] = fillColours[i] == -1 ? static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::NULL_BRUSH))
                                       : gdi::CreateSolidBrush(static_cast<gdi::COLORREF>(fillColours[i]));
  }
  shapeCount_ = count;
  // Shapes are turned by calculation and not taken from an image strip, so the frame count is
  // kVectorFrames. SetDialGeometry makes the same choice, which lets the two be called in either
  // order.
  if (count > 0) frameCount_ = kVectorFrames;
  return true;
}

void SkinDial::SetDialGeometry(int32_t minAngle, int32_t maxAngle, int32_t low, int32_t high, int32_t frameCount,
                               int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  minAngle_ = minAngle, maxAngle_ = maxAngle;
  low_ = low, high_ = high;
  frameCount_ = shapeCount_ > 0 ? kVectorFrames : frameCount;
  // These radii serve the bitmap face: PaintFace shifts the face by r1 and draws the pointer from
  // r0 through r2 to its tip at r3.
  r0_ = r0, r1_ = r1, r2_ = r2, r3_ = r3;
  frameIndex_ = offset_ = previewIndex_ = previewOffset_ = 0;
}

void SkinDial::SetRegion(const SkinRegion& region) {
  SkinElement::SetRegion(region);
  offset_ = 0;
  frameIndex_ = 0;
}

POINT SkinDial::Centre() const {
  const RECT& r = region_.bounds();
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// With a range of 100 and 40 frames, offset 25 gives frame 10, and offset 100 gives 40, held to
// 39. An empty range or no frames gives frame 0.
int32_t SkinDial::FrameOf(int32_t offset) const {
  const int32_t frame = Range() != 0 ? Clamp32(int64_t{offset} * frameCount_ / Range()) : 0;
  return std::max(std::min(frame, frameCount_ - 1), 0);
}

// Turns an offset into the angle that SetPosition takes. From 30 to 330 degrees with a range of
// 100, offset 50 is 30 + 50 * 300 / 100 = 180 degrees, and SetPosition leads 180 back to 50.
int32_t SkinDial::AngleOf(int32_t offset) const {
  if (Range() == 0) return minAngle_;
  return Clamp32(minAngle_ + int64_t{offset} * (int64_t{maxAngle_} - minAngle_) / Range());
}

// Takes an angle in degrees. One below the minimum rests at the start and one above the maximum at
// the end, so with limits of 30 and 330 a pointer at 10 gives the start and one at 350 the end.
bool SkinDial::SetPosition(int32_t angle, bool preview) {
  int32_t offset = 0, frame = 0;
  if (angle == kSkinNoValue) {
    offset = kSkinNoValue;
  } else if (angle < minAngle_) {
    offset = 0;
  } else if (angle > maxAngle_) {
    offset = Range();
    frame = std::max(frameCount_ - 1, 0);
  } else {
    // A dial without an angle range rests at its start.
    const int64_t span = int64_t{maxAngle_} - minAngle_;
    offset = span != 0 ? Clamp32((int64_t{angle} - minAngle_) * Range() / span) : 0;
    frame = FrameOf(offset);
  }
  // Unlike the slider, the answer depends on the frame. Movement within one frame still updates
  // the offset but answers false.
  int32_t& shownFrame = preview ? previewIndex_ : frameIndex_;
  const bool changed = shownFrame != frame;
  shownFrame = frame;
  (preview ? previewOffset_ : offset_) = offset;
  return changed;
}

// Sets the offset directly, without the detour through whole degrees that WMU_ELEMENT_SETVALUE
// takes. The preview is set as well, so the new value also shows during a drag. If the limits are
// crossed, low_ wins because it is applied last.
void SkinDial::SetValue(int32_t value) {
  if (value > high_) value = high_;
  if (value < low_) value = low_;
  const int32_t before = frameIndex_;
  offset_ = previewOffset_ = Clamp32(int64_t{value} - low_);
  frameIndex_ = previewIndex_ = FrameOf(offset_);
  RepaintIf(frameIndex_ != before);
}

int32_t SkinDial::GetValue() const { return Clamp32(int64_t{low_} + offset_); }

WPARAM SkinDial::ValueWord(int32_t offset) const { return PositionWord(offset, Range()); }

// Hands back the answer of NotifyWindow, or 0 for a dial without a skin.
LRESULT SkinDial::Send(UINT message, WPARAM wParam) {
  return skin_ ? skin_->NotifyWindow(this, message, wParam, false) : 0;
}

LRESULT SkinDial::Move(LPARAM lParam) {
  if (!dragging_ || !HasValue()) return 0;
  // The signed coordinate macros are needed because a drag can go left of or above the window,
  // where coordinates are negative.
  const SkinPolar polar = SkinPointToPolar(Centre(), ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam));
  // The centre itself has no direction, so a pointer there leaves the dial as it is.
  if (polar.radius == 0) return 0;
  // Set before the frame is compared: even if no new frame shows, there is now a preview that the
  // release may commit.
  pointed_ = true;
  const int32_t o = previewIndex_;
  if (!SetPosition(polar.angle, true)) return 0;
  Send(WMU_SKIN_VALUECHANGING, ValueWord(previewOffset_));
  // A jump between the first and last quarter of the frames is taken as crossing the ends, not as
  // travel through the middle. With 40 frames, going from 3 to 36 sends -1 and from 36 to 3 sends
  // 1.
  const int32_t n = previewIndex_, quarter = frameCount_ / 4, threeQuarters = 3 * frameCount_ / 4;
  if (o < n && o < quarter && n > threeQuarters)
    Send(WMU_SKIN_DIALWRAPPED, static_cast<WPARAM>(-1));
  else if (n < o && o > threeQuarters && n < quarter)
    Send(WMU_SKIN_DIALWRAPPED, 1);
  Invalidate();
  return 1;
}

LRESULT SkinDial::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool facesDiffer = faceBitmap_ != draggedFaceBitmap_;
  switch (message) {
    case WMU_ELEMENT_GETKIND: return AnswerSkinKind(lParam, kSkinKindDial);
    case WMU_ELEMENT_SETVALUE: {
      // The shown frame is compared before and after, so a new value that gives the same picture
      // neither repaints nor answers 1.
      const int32_t before = ShownFrame();
      const auto maximum = static_cast<uint32_t>(lParam);
      if (maximum == 0) {
        SetPosition(kSkinNoValue, false);
      } else {
        unitScale_ = static_cast<float>(Range()) / static_cast<float>(maximum);
        SetPosition(AngleOf(ScaledValue(static_cast<uint32_t>(wParam), unitScale_, Range())), false);
      }
      const bool changed = ShownFrame() != before;
      RepaintIf(changed);
      return changed ? 1 : 0;
    }
    case WMU_ELEMENT_GETVALUE: return static_cast<LRESULT>(ValueWord(offset_));
    case ui::WM_LBUTTONDOWN: {
      dragging_ = true;
      pointed_ = false;
      if (Move(lParam)) return 1;
      // The dragged face shows even when the finger moved nothing.
      RepaintIf(facesDiffer);
      return facesDiffer ? 1 : 0;
    }
    case ui::WM_MOUSEMOVE: return Move(lParam);
    case ui::WM_LBUTTONUP: {
      if (!dragging_) return 0;
      dragging_ = false;
      bool repaint = facesDiffer;
      if (HasValue()) {
        // Remembers the frame on screen. The release needs a repaint if committing leads to
        // another frame or if the dragged face has to give way to the normal one.
        const int32_t previewed = previewIndex_;
        // Without a point there is no preview to commit: the value stays.
        if (pointed_) SetPosition(AngleOf(previewOffset_), false);
        previewOffset_ = 0;
        Send(WMU_SKIN_VALUECHANGED, ValueWord(offset_));
        repaint = repaint || frameIndex_ != previewed;
      }
      RepaintIf(repaint);
      return repaint ? 1 : 0;
    }
    default: return SkinElement::HandleMessage(window, message, wParam, lParam);
  }
}

void SkinDial::Paint(HWND, gdi::HDC dc) {
  const int32_t frame = ShownFrame();
  int32_t theta = 0, half = 0, theta0 = 0, theta1 = 0;
  // A dial without frames shows its rest position.
  if (frameCount_ > 0) {
    // The frames divide a full circle, whatever the angle limits are. With 40 frames, frame 10
    // gives theta 90, half 4, theta0 86 and theta1 3960 / 40 - 4 = 95. Taking theta1 from the next
    // frame keeps the pointer at least a degree or so wide when half is 0.
    theta = Clamp32(int64_t{frame} * 360 / frameCount_);
    half = 180 / frameCount_;
    theta0 = theta - half;
    theta1 = Clamp32((int64_t{frame} * 360 + 360) / frameCount_ - half);
  }
  if (shapeCount_ > 0)
    PaintShapes(dc, theta);
  else
    PaintFace(dc, theta, theta0, theta1);
}

void SkinDial::PaintShapes(gdi::HDC dc, int32_t theta) const {
  const POINT c = Centre();
  std::vector<POINT> points;
  for (int32_t i = 0; i < shapeCount_; ++i) {
    const SkinRegion& shape = shapes_[i];
    points.clear();
    if (shape.kind() == SkinRegion::kRect) {
      const RECT& r = shape.bounds();
      // A turned rectangle no longer fits a RECT, so its corners become a closed polygon.
      points = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
    } else {
      points = shape.points();
    }
    // Shape points lie about the centre; each is turned about it by theta.
    for (POINT& p : points) {
      // The centre is added because SkinPointToPolar measures from it, while shape points are
      // relative to it.
      const SkinPolar polar = SkinPointToPolar(c, p.x + c.x, p.y + c.y);
      p = SkinPolarToPoint(c, polar.radius, polar.angle + theta);
    }
    gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pens_[i]);
    gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brushes_[i]);
    gdi::Polygon(dc, points.data(), static_cast<int>(points.size()));
    // The old objects go back before the method ends because GDI does not delete a pen that is
    // still selected, and Scale or DeleteTools may replace these later.
    gdi::SelectObject(dc, oldBrush);
    gdi::SelectObject(dc, oldPen);
  }
}

void SkinDial::PaintFace(gdi::HDC dc, int32_t theta, int32_t theta0, int32_t theta1) const {
  if (!skin_) return;
  const int32_t faceId = dragging_ ? draggedFaceBitmap_ : faceBitmap_;
  gdi::HBITMAP face = skin_->GetBitmap(faceId);
  gdi::BITMAP faceInfo{};
  if (!face || gdi::GetObject(face, sizeof faceInfo, &faceInfo) != sizeof faceInfo) return;
  const RECT& r = region_.bounds();
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return;
  const POINT c = Centre();
  // The pointer: a hexagon from the inner radius out to the tip, the face shifted away from it.
  const POINT q = SkinPolarToPoint(c, r1_, theta + 180);
  // The offset by which the face is moved, r1_ pixels opposite to theta. The hexagon and the
  // source position below both use it, so the pointer and the face move together.
  const int32_t dx = q.x - c.x, dy = q.y - c.y;
  std::array<POINT, 6> hexagon = {SkinPolarToPoint(c, r0_, theta0), SkinPolarToPoint(c, r2_, theta0),
                                  SkinPolarToPoint(c, r3_, theta),  SkinPolarToPoint(c, r2_, theta1),
                                  SkinPolarToPoint(c, r0_, theta1), POINT{}};
  hexagon[5] = hexagon[0];
  // From window coordinates to those of the mask, whose origin is the element's top left corner.
  for (POINT& p : hexagon) p = POINT{p.x + dx - r.left, p.y + dy - r.top};

  gdi::HBITMAP mask = gdi::CreateBitmap(width, height, 1, 1, nullptr);
  gdi::HDC maskDc = gdi::CreateCompatibleDC(dc);
  gdi::HDC faceDc = gdi::CreateCompatibleDC(dc);
  // Any of the three may have failed, so whichever exist are released before giving up.
  if (!mask || !maskDc || !faceDc) {
    if (mask) gdi::DeleteObject(mask);
    if (maskDc) gdi::DeleteDC(maskDc);
    if (faceDc) gdi::DeleteDC(faceDc);
    return;
  }
  gdi::HGDIOBJ oldMask = gdi::SelectObject(maskDc, mask);
  // The mask starts white and the hexagon is filled black, without an outline because of the null
  // pen. The face's own mask is then combined with OR, so a pixel stays black only where it lies
  // in the hexagon and is black in the face's mask too.
  gdi::PatBlt(maskDc, 0, 0, width, height, gdi::WHITENESS);
  gdi::HGDIOBJ oldPen = gdi::SelectObject(maskDc, gdi::GetStockObject(gdi::NULL_PEN));
  gdi::HGDIOBJ oldBrush = gdi::SelectObject(maskDc, gdi::GetStockObject(gdi::BLACK_BRUSH));
  gdi::Polygon(maskDc, hexagon.data(), static_cast<int>(hexagon.size()));
  gdi::SelectObject(maskDc, oldBrush);
  gdi::SelectObject(maskDc, oldPen);

  // Centres the face on the element and applies the shift. A 100 pixel face in an 80 pixel element
  // with dx 5 is read from 5. A 60 pixel face with dx 0 gives -10, which becomes an inset of 10
  // and a source of 0. The height is taken without its sign.
  int32_t sourceX = (faceInfo.bmWidth - width) / 2 - dx;
  int32_t sourceY = (std::abs(faceInfo.bmHeight) - height) / 2 - dy;
  // Where the face starts inside the element; the mask is read from the same place.
  const int32_t insetX = std::max(-sourceX, 0), insetY = std::max(-sourceY, 0);
  sourceX += insetX, sourceY += insetY;
  if (gdi::HBITMAP faceMask = skin_->GetMask(faceId)) {
    gdi::HDC faceMaskDc = gdi::CreateCompatibleDC(dc);
    if (faceMaskDc) {
      gdi::HGDIOBJ oldFaceMask = gdi::SelectObject(faceMaskDc, faceMask);
      gdi::BitBlt(maskDc, insetX, insetY, width - insetX, height - insetY, faceMaskDc, sourceX, sourceY, gdi::SRCPAINT);
      gdi::SelectObject(faceMaskDc, oldFaceMask);
      gdi::DeleteDC(faceMaskDc);
    }
  }
  // The mask bitmap must leave its device context before it is passed to MaskBlt and later
  // deleted.
  gdi::SelectObject(maskDc, oldMask);
  gdi::HGDIOBJ oldFace = gdi::SelectObject(faceDc, face);
  // The mask covers the whole element, so reading it starts at the insets, while the face starts
  // at its source position.
  gdi::MaskBlt(dc, r.left + insetX, r.top + insetY, width - insetX, height - insetY, faceDc, sourceX, sourceY, mask,
               insetX, insetY, kSkinMaskRop);
  gdi::SelectObject(faceDc, oldFace);
  // The temporary contexts and the mask are released here. The face bitmap comes from the skin and
  // is just deselected.
  gdi::DeleteDC(faceDc);
  gdi::DeleteDC(maskDc);
  gdi::DeleteObject(mask);
}

void SkinDial::Scale(int32_t xNum, int32_t yNum, int32_t den) {
  if (den == 0) return;
  region_.Scale(xNum, yNum, den);
  for (int32_t i = 0; i < shapeCount_; ++i) {
    shapes_[i].Scale(xNum, yNum, den);
    // A new width needs a new pen. The width follows the horizontal factor.
    penWidths_[i] = ScaleSkinValue(penWidths_[i], xNum, den);
    MakePen(i, penWidths_[i]);
  }
  // A radius has no axis of its own, so it takes the mean of the two factors: 2 and 4 give 3.
  // Angles, value limits and offsets are not pixels and stay as they are.
  const int32_t radial = (xNum + yNum) / 2;
  for (int32_t* r : {&r0_, &r1_, &r2_, &r3_}) *r = ScaleSkinValue(*r, radial, den);
}

}  // namespace orv
