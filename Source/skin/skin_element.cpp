// The element model: hit regions, the base element, the factory.
#include "skin/skin_element.h"

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_group.h"
#include "skin/skin_label.h"
#include "skin/skin_panel.h"
#include "skin/skin_slider.h"

namespace orv {

namespace gdi = plat::gdi;

// Walks the edges from points[i - 1] to points[i] and flips the result at each crossing to the
// right of (x, y). For i = 0 both ends are the same point, which the straddle test drops. In the
// square (0,0), (10,0), (10,10), (0,10), (0,0), the point (5,5) crosses the right edge only, so it
// is inside.
bool PointInPolygon(int32_t count, const POINT* points, int32_t x, int32_t y) {
  if (count - 1 < 1 || !points) return false;
  bool inside = false;
  for (int32_t i = 0; i < count; ++i) {
    const POINT& b = points[i];
    const POINT& a = points[i == 0 ? 0 : i - 1];
    // The half-open comparison counts a vertex lying exactly at y for one of two edges passing
    // through it, not for both. It also drops horizontal edges, so d below is not 0.
    if (!((b.y <= y && y < a.y) || (a.y <= y && y < b.y))) continue;
    // 64-bit products: coordinates of large or scaled skins overflow 32 bits.
    const int64_t d = static_cast<int64_t>(a.y) - b.y;
    const int64_t lhs = (static_cast<int64_t>(x) - b.x) * d;
    const int64_t rhs = (static_cast<int64_t>(y) - b.y) * (static_cast<int64_t>(a.x) - b.x);
    // This is x < crossing, multiplied out by d to avoid a rounding division. A negative d turns
    // the comparison round.
    if (d > 0 ? lhs < rhs : lhs > rhs) inside = !inside;
  }
  return inside;
}

// The product is formed before the division, so -7 * 3 / 2 gives -10. A result beyond 32 bits is
// held at the nearest limit instead of wrapping.
int32_t ScaleSkinValue(int32_t value, int32_t num, int32_t den) {
  if (den == 0) return value;
  const int64_t scaled = static_cast<int64_t>(value) * num / den;
  return static_cast<int32_t>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
}

void SkinRegion::SetRect(const RECT& rect) {
  kind_ = kRect;
  rect_ = rect;
  points_.clear();
}

// The old points are cleared before the copy, so `points` must not refer to this region's own
// storage. Null or a count below 1 leaves a polygon without points, which contains nothing.
void SkinRegion::SetPoly(const POINT* points, int32_t count) {
  kind_ = kPoly;
  points_.clear();
  // This empty box stays in place when the early return is taken.
  rect_ = RECT{0, 0, -1, -1};
  if (!points || count <= 0) return;
  points_.assign(points, points + count);
  points_.push_back(points[0]);
  // The real box of the points: a box clamped to 999 would cut polygons of large or scaled skins.
  rect_ = RECT{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const POINT& p : points_) {
    rect_.left = std::min(rect_.left, p.x);
    rect_.top = std::min(rect_.top, p.y);
    rect_.right = std::max(rect_.right, p.x);
    rect_.bottom = std::max(rect_.bottom, p.y);
  }
}

// The right and bottom edges are outside: a rectangle from 5 to 15 accepts x from 5 to 14. The
// default box (0, 0, -1, -1) therefore contains nothing.
bool SkinRegion::Contains(int32_t x, int32_t y) const {
  if (kind_ == kRect) return x >= rect_.left && x < rect_.right && y >= rect_.top && y < rect_.bottom;
  if (kind_ == kPoly) return PointInPolygon(static_cast<int32_t>(points_.size()), points_.data(), x, y);
  return false;
}

// The box is scaled with the same rounding as the points, so with positive factors it still
// encloses them without being computed again.
void SkinRegion::Scale(int32_t xNum, int32_t yNum, int32_t den) {
  if (den == 0) return;
  rect_.left = ScaleSkinValue(rect_.left, xNum, den);
  rect_.right = ScaleSkinValue(rect_.right, xNum, den);
  rect_.top = ScaleSkinValue(rect_.top, yNum, den);
  rect_.bottom = ScaleSkinValue(rect_.bottom, yNum, den);
  for (POINT& p : points_) {
    p.x = ScaleSkinValue(p.x, xNum, den);
    p.y = ScaleSkinValue(p.y, yNum, den);
  }
}

// -1 means not asked yet. ComputeHasMask runs at the first call and its answer is kept, so a
// derived class whose images change must set the cache back to -1 to get a new one.
bool SkinElement::HasMask() {
  if (hasMaskCache_ < 0) hasMaskCache_ = ComputeHasMask() ? 1 : 0;
  return hasMaskCache_ != 0;
}

// WMU_ELEMENT_GETKIND falls to the default here, so an element has a kind only when its own class
// answers that command.
LRESULT SkinElement::HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WMU_ELEMENT_SETHELD:
      held_ = wParam != 0;
      Invalidate();
      return 0;
    case WMU_ELEMENT_QUERY: return 1;
    case WMU_ELEMENT_CLICK: Click(); return 0;
    case WMU_ELEMENT_GETREGIONBOUNDS:
      if (lParam) GetRegionBounds(reinterpret_cast<RECT*>(lParam));
      return 0;
    case WMU_ELEMENT_HITTEST: {
      if (!lParam) return 0;
      // lParam carries the address of a POINT, which must stay valid for the length of the call.
      const POINT* p = reinterpret_cast<const POINT*>(lParam);
      return HitTest(p->x, p->y) ? 1 : 0;
    }
    case WMU_ELEMENT_GETRECT:
      if (lParam) GetRect(reinterpret_cast<RECT*>(lParam));
      return 0;
    // Held by command and pressed by the element's own state both count as held.
    case WMU_ELEMENT_ISHELD: return held_ ? 1 : (IsPressed() ? 1 : 0);
    default: return 0;
  }
}

// A call made after the element was hidden does nothing, so the area has to be invalidated while
// the element still counts as visible.
void SkinElement::Invalidate() {
  if (skin_ && IsVisible()) skin_->InvalidateElement(this);
}

// A name is cut to kMaxName characters before it is stored, and NameEquals compares with the cut
// form.
const std::u16string& SkinElement::SetName(std::u16string_view name) {
  name_.assign(name.substr(0, kMaxName));
  return name_;
}

// Both the nonzero answer and the word must agree; an element that ignores the command returns 0
// and matches no kind. A LABEL2 matches kSkinKindLabel, because SkinLabel answers with that kind
// for both.
bool SkinElement::IsKind(int32_t kind) {
  uint32_t word = 0;
  const LRESULT answer = HandleMessage(nullptr, WMU_ELEMENT_GETKIND, 0, reinterpret_cast<LPARAM>(&word));
  return answer != 0 && word == static_cast<uint32_t>(kind);
}

// One place is kept for the terminator: a size of 4 turns "volume" into "vol".
void SkinElement::GetName(char16_t* buffer, size_t size) const {
  if (!buffer || size == 0) return;
  const size_t n = std::min(name_.size(), size - 1);
  std::copy_n(name_.data(), n, buffer);
  buffer[n] = 0;
}

LRESULT AnswerSkinKind(LPARAM lParam, int32_t kind) {
  if (lParam) *reinterpret_cast<uint32_t*>(lParam) = static_cast<uint32_t>(kind);
  return 1;
}

// Other commands do not go on to the base class, so a group ignores clicks, held state and hit
// tests, and leaves the caller's rectangles untouched.
LRESULT SkinGroup::HandleMessage(HWND, UINT message, WPARAM, LPARAM lParam) {
  return message == WMU_ELEMENT_GETKIND ? AnswerSkinKind(lParam, kSkinKindGroup) : 0;
}

bool SkinImageHasMask(const Skin* skin, int32_t id) { return skin && skin->GetMask(id) != nullptr; }

// Nothing is drawn when no image is cached under the id. The bitmap and the mask are borrowed from
// the skin and are not released here.
void DrawSkinImage(const Skin* skin, gdi::HDC dc, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t sourceX, int32_t sourceY) {
  if (!skin || !dc) return;
  gdi::HBITMAP bitmap = skin->GetBitmap(id);
  if (!bitmap) return;
  gdi::HDC memory = gdi::CreateCompatibleDC(dc);
  if (!memory) return;
  gdi::HGDIOBJ old = gdi::SelectObject(memory, bitmap);
  // Image and mask are read from the same source position, so the mask must have the same layout
  // as its image.
  if (gdi::HBITMAP mask = skin->GetMask(id))
    gdi::MaskBlt(dc, x, y, width, height, memory, sourceX, sourceY, mask, sourceX, sourceY, kSkinMaskRop);
  else
    gdi::BitBlt(dc, x, y, width, height, memory, sourceX, sourceY, gdi::SRCCOPY);
  // The cached bitmap has to leave the memory DC before the DC goes, since GDI does not let a
  // bitmap be selected into two DCs at once.
  gdi::SelectObject(memory, old);
  gdi::DeleteDC(memory);
}

namespace {

POINT PointAt(const SkinElementDescription& d, size_t index) { return POINT{d.Value(index), d.Value(index + 1)}; }

// The range check comes before the allocation and bounds the loops below. With n = 2 the bitmaps
// are values 1 to 4, the placement is 5 to 8 and the source points are 9 to 16.
SkinElement* MakeCountButton(Skin* skin, const SkinElementDescription& d) {
  const int32_t n = d.Value(0);
  if (n < 0 || n > SkinCountButton::kMaxStates) return nullptr;
  auto* button = new SkinCountButton(skin, n);
  button->SetName(d.name);
  std::vector<int32_t> bitmaps;
  for (int32_t i = 0; i < 2 * n; ++i) bitmaps.push_back(d.Value(1 + i));
  button->SetStateBitmaps(bitmaps.data(), 2 * n);
  const size_t place = 1 + 2 * static_cast<size_t>(n);
  button->SetPlacement(d.Value(place), d.Value(place + 1), d.Value(place + 2), d.Value(place + 3));
  std::vector<POINT> sources;
  for (int32_t i = 0; i < 2 * n; ++i) sources.push_back(PointAt(d, place + 4 + 2 * i));
  button->SetSourcePoints(sources.data(), 2 * n);
  button->SetRegion(d.region);
  return button;
}

// SLIDER and RATCHET: the ratchet's edge margin follows the slider's eleven values.
SkinElement* MakeSlider(Skin* skin, const SkinElementDescription& d) {
  // Value 1, the bitmap, is passed on its own, so the geometry skips it: g[0] is value 0, g[1] is
  // value 2 and g[10] is value 11. The ratchet adds value 12.
  const bool ratchet = d.kind == kSkinKindRatchet;
  SkinSlider* slider = ratchet ? new SkinRatchet(skin) : new SkinSlider(skin);
  slider->SetName(d.name);
  slider->SetBitmap(d.Value(1));
  int32_t g[11];
  g[0] = d.Value(0);
  for (size_t i = 1; i < 11; ++i) g[i] = d.Value(i + 1);
  if (ratchet)
    static_cast<SkinRatchet*>(slider)->SetRatchetGeometry(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9],
                                                          g[10], d.Value(12));
  else
    slider->SetGeometry(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10]);
  slider->SetRegion(d.region);
  return slider;
}

// A DIAL's line gives four radii when it has frames, else its shapes with a pen and a fill each.
SkinElement* MakeDial(Skin* skin, const SkinElementDescription& d) {
  const int32_t frameCount = d.Value(6);
  // Value 7 is a radius when there are frames, so it must not be read as a shape count then.
  const int32_t shapeCount = frameCount != 0 ? 0 : d.Value(7);
  // A count larger than the parsed shape regions would make SetShapes read past them, so the line
  // is refused before a dial is allocated.
  if (shapeCount < 0 || shapeCount > SkinDial::kMaxShapes || d.shapes.size() < static_cast<size_t>(shapeCount))
    return nullptr;
  auto* dial = new SkinDial(skin);
  dial->SetName(d.name);
  const bool radii = frameCount != 0;
  dial->SetDialGeometry(d.Value(2), d.Value(3), d.Value(4), d.Value(5), frameCount, radii ? d.Value(7) : 0,
                        radii ? d.Value(8) : 0, radii ? d.Value(9) : 0, radii ? d.Value(10) : 0);
  if (shapeCount > 0) {
    std::vector<int32_t> pens, widths, fills;
    // Three values belong to a shape: shape 0 takes 8, 9 and 10, shape 1 takes 11, 12 and 13.
    for (int32_t k = 0; k < shapeCount; ++k) {
      pens.push_back(d.Value(8 + 3 * static_cast<size_t>(k)));
      widths.push_back(d.Value(9 + 3 * static_cast<size_t>(k)));
      fills.push_back(d.Value(10 + 3 * static_cast<size_t>(k)));
    }
    dial->SetShapes(shapeCount, d.shapes.data(), pens.data(), widths.data(), fills.data());
  } else {
    dial->SetBitmaps(d.Value(0), d.Value(1));
  }
  dial->SetRegion(d.region);
  return dial;
}

}  // namespace

// The caller owns the result and must expect null, also for a COUNTBUTTON or DIAL with a bad
// count. Values the line leaves out are read as 0.
SkinElement* SkinElementFactory(Skin* skin, const SkinElementDescription& d) {
  switch (d.kind) {
    case kSkinKindButton: {
      auto* button = new SkinButton(skin);
      button->SetName(d.name);
      button->SetBitmaps(d.Value(0), d.Value(1));
      button->SetRegion(d.region);
      button->SetGeometry(d.Value(2), d.Value(3), d.Value(4), d.Value(5), d.Value(6), d.Value(7), d.Value(8),
                          d.Value(9));
      return button;
    }
    case kSkinKindOnOff: {
      auto* button = new SkinOnOff(skin);
      button->SetName(d.name);
      button->SetStateBitmaps(d.Value(0), d.Value(1), d.Value(2), d.Value(3));
      button->SetStateGeometry(d.Value(4), d.Value(5), d.Value(6), d.Value(7), PointAt(d, 8), PointAt(d, 10),
                               PointAt(d, 12), PointAt(d, 14));
      button->SetRegion(d.region);
      return button;
    }
    case kSkinKindSlider:
    case kSkinKindRatchet: return MakeSlider(skin, d);
    case kSkinKindDial: return MakeDial(skin, d);
    case kSkinKindLabel:
    case kSkinKindLabel2: return MakeSkinLabel(skin, d);
    case kSkinKindCountButton: return MakeCountButton(skin, d);
    case kSkinKindGroup: {
      // A group gets neither name nor region; its default region contains no point.
      auto* group = new SkinGroup(skin);
      group->SetGroupNumber(d.Value(0));
      return group;
    }
    case kSkinKindPanel: {
      const std::u16string path = skin ? skin->GetPath() : std::u16string();
      auto* panel = new SkinPanel(skin, path, d.text);
      panel->SetName(d.name);
      panel->SetGeometry(d.Value(0), d.Value(1), d.Value(2), d.Value(3));
      panel->SetVisible(d.Value(4) != 0);
      // The offset goes to the nested skin, not to the panel, so the nested skin must exist as
      // soon as the panel is constructed.
      panel->GetNestedSkin()->SetOffset(d.Value(5), d.Value(6));
      return panel;
    }
    // Sliders, labels, ratchets and dials come with the value controls.
    default: return nullptr;
  }
}

// With no values, sizes and image ids come out as 0. A LABEL takes its size from the default
// region, -1 by -1, which its Paint skips.
SkinElement* CreateSkinElementOfKind(Skin* skin, int32_t kind) {
  SkinElementDescription description;
  description.kind = kind;
  return SkinElementFactory(skin, description);
}

// The virtual destructor makes this right for every kind, and null is allowed.
void DeleteSkinElement(SkinElement* element) { delete element; }

}  // namespace orv
