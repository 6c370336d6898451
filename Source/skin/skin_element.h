#pragma once
// The controls of a skin: a polymorphic element with a kind, a control name, a hit region and its own
// images. Elements report taps as WMU_SKIN_* messages to the skin's window and take WMU_ELEMENT_* commands
// through HandleMessage; they never call the player.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/core_messages.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace orv {

class Skin;

using plat::ui::HWND;
using plat::ui::LPARAM;
using plat::ui::LRESULT;
using plat::ui::POINT;
using plat::ui::RECT;
using plat::ui::UINT;
using plat::ui::WPARAM;

// Element kinds, as WMU_ELEMENT_GETKIND answers them (4 makes no element).
enum SkinElementKind : int32_t {
  kSkinKindButton = 2,
  kSkinKindOnOff = 3,
  kSkinKindSlider = 5,
  kSkinKindLabel = 6,
  kSkinKindLabel2 = 7,
  kSkinKindCountButton = 8,
  kSkinKindGroup = 9,
  kSkinKindRatchet = 10,
  kSkinKindPanel = 11,
  kSkinKindDial = 12,
};

// Element commands.
inline constexpr UINT WMU_ELEMENT_GETKIND = 1024;
inline constexpr UINT WMU_ELEMENT_SETVALUE = 1230;
inline constexpr UINT WMU_ELEMENT_GETVALUE = 1231;
inline constexpr UINT WMU_ELEMENT_SETTEXT = 1234;
inline constexpr UINT WMU_ELEMENT_GETTEXTSPACE = 1239;
inline constexpr UINT WMU_ELEMENT_MEASURETEXT = 1240;
inline constexpr UINT WMU_ELEMENT_GETALPHABET = 1241;
inline constexpr UINT WMU_ELEMENT_GETGLYPHCOUNT = 1242;
inline constexpr UINT WMU_ELEMENT_GETCHAR = 1243;
inline constexpr UINT WMU_ELEMENT_GETORIENTATION = 1244;
inline constexpr UINT WMU_ELEMENT_SETHELD = 2025;
inline constexpr UINT WMU_ELEMENT_QUERY = 2026;
inline constexpr UINT WMU_ELEMENT_CLICK = 2027;
inline constexpr UINT WMU_ELEMENT_GETREGIONBOUNDS = 2028;
inline constexpr UINT WMU_ELEMENT_HITTEST = 2029;
inline constexpr UINT WMU_ELEMENT_GETRECT = 2030;
inline constexpr UINT WMU_ELEMENT_ISHELD = 2031;

// Notifications to the skin's window; lParam is always the element. WMU_SKIN_CLICKED (1225),
// WMU_SKIN_TOGGLED (1228) and WMU_SKIN_LABELCLICKED (1235) come with the core's messages.
inline constexpr UINT WMU_SKIN_VALUECHANGING = 1226;
inline constexpr UINT WMU_SKIN_VALUECHANGED = 1227;
inline constexpr UINT WMU_SKIN_NOTIFY = 1229;
inline constexpr UINT WMU_SKIN_DIALWRAPPED = 1233;
inline constexpr UINT WMU_SKIN_PRESSED = 1238;
inline constexpr UINT WMU_PANEL_LBUTTONDOWN = 1245;
inline constexpr UINT WMU_PANEL_MOUSEMOVE = 1246;
inline constexpr UINT WMU_PANEL_LBUTTONUP = 1247;
inline constexpr UINT WMU_PANEL_PREPAINT = 1248;
inline constexpr UINT WMU_SKIN_CUSTOM_PAINT = 1249;
inline constexpr UINT WMU_PANEL_POSTPAINT = 1250;

// The crossing-parity test; `count` includes the closing point.
bool PointInPolygon(int32_t count, const POINT* points, int32_t x, int32_t y);

// A hit region: a rectangle, or a polygon with its bounding box.
class SkinRegion {
 public:
  enum Kind : int32_t { kRect = 1, kPoly = 2 };
  // The largest polygon a skin script may give.
  static constexpr int32_t kMaxScriptPoints = 32;

  SkinRegion() = default;  // RECT (0, 0, -1, -1)

  void SetRect(const RECT& rect);
  // Stores n + 1 points (the first again at the end) and computes the bounding box.
  void SetPoly(const POINT* points, int32_t count);
  bool Contains(int32_t x, int32_t y) const;
  void Scale(int32_t xNum, int32_t yNum, int32_t den);

  Kind kind() const { return kind_; }
  const RECT& bounds() const { return rect_; }
  const std::vector<POINT>& points() const { return points_; }

 private:
  Kind kind_ = kRect;
  RECT rect_{0, 0, -1, -1};
  std::vector<POINT> points_;
};

// What the script reader parsed for one element line. `values` holds the line's numeric fields in the
// script's order, with the name, the REGION, a PANEL's script file name and a DIAL's shape regions taken
// out (they are in `name`, `region`, `text` and `shapes`); SLIDER and RATCHET orientation words stand in
// their place as 1 (horizontal) or 2 (vertical). A COUNTBUTTON always starts with its state count (4 for
// the 30-field form). Fields a line does not give are 0.
//   BUTTON       up, down, x, y, width, height, upSourceX, upSourceY, downSourceX, downSourceY
//   ONOFF        offUp, offDown, onUp, onDown, x, y, width, height, then the source x/y of offUp, offDown,
//                onUp, onDown
//   COUNTBUTTON  n, 2n bitmaps (per state up, down), x, y, width, height, 4n sources (per state up x/y, down x/y)
//   SLIDER       orientation, bitmap, frameCount, frameStep, x, y, width, height, thumbWidth, thumbHeight,
//                pressedThumbWidth, pressedThumbHeight
//   RATCHET      the twelve SLIDER values, edgeMargin
//   DIAL         face, draggedFace, minAngle, maxAngle, low, high, frameCount, then r0..r3 when frameCount is
//                nonzero, else shapeCount and per shape penColour, penWidth, fillColour
//   LABEL        background, alphabetOrFont, alignment
//   LABEL2       background, alphabetOrFont, x, y, width, height, sourceX, sourceY
//   GROUP        number
//   PANEL        x, y, width, height, visible, offsetX, offsetY (script file name in `text`)
struct SkinElementDescription {
  int32_t kind = 0;
  std::u16string name;
  std::u16string text;
  SkinRegion region;
  std::vector<int32_t> values;
  std::vector<SkinRegion> shapes;

  // The value at `index`, 0 past the end.
  int32_t Value(size_t index) const { return index < values.size() ? values[index] : 0; }
};

class SkinElement {
 public:
  static constexpr size_t kMaxName = 259;

  explicit SkinElement(Skin* skin) : skin_(skin) {}
  virtual ~SkinElement() = default;
  SkinElement(const SkinElement&) = delete;
  SkinElement& operator=(const SkinElement&) = delete;

  virtual void Paint(HWND window, plat::gdi::HDC dc) { (void)window, (void)dc; }
  virtual void Scale(int32_t xNum, int32_t yNum, int32_t den) = 0;
  virtual bool HitTest(int32_t x, int32_t y) { return region_.Contains(x, y); }
  virtual bool HasMask();
  virtual void SetGroup(int32_t group) { group_ = group; }
  virtual int32_t GetGroup() { return group_; }
  // The element commands 2025-2031; 0 for anything else.
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual void SetRegion(const SkinRegion& region) { region_ = region; }
  virtual void SetVisible(bool visible) { visible_ = visible; }
  virtual bool IsVisible() { return visible_; }
  virtual void GetRect(RECT* rect) = 0;
  virtual void GetRegionBounds(RECT* rect) { *rect = region_.bounds(); }
  virtual void Click() {}
  virtual bool IsPressed() { return false; }
  // Repaints the element's area through its skin when it is visible.
  virtual void Invalidate();
  virtual const std::u16string& SetName(std::u16string_view name);
  virtual bool ComputeHasMask() { return false; }

  // Sends WMU_ELEMENT_GETKIND and compares.
  bool IsKind(int32_t kind);
  bool NameEquals(std::u16string_view name) const { return name_ == name; }
  // Copies at most size - 1 characters and terminates; nothing for size 0.
  void GetName(char16_t* buffer, size_t size) const;
  const std::u16string& Name() const { return name_; }
  Skin* GetSkin() const { return skin_; }
  bool IsHeld() const { return held_; }
  const SkinRegion& Region() const { return region_; }

 protected:
  SkinRegion region_;
  int32_t group_ = -1;
  bool visible_ = true;
  std::u16string name_;
  Skin* skin_ = nullptr;
  bool held_ = false;
  int32_t hasMaskCache_ = -1;
};

// Makes one element for `skin` from a parsed line; null for kinds that make no element.
SkinElement* SkinElementFactory(Skin* skin, const SkinElementDescription& description);
// An element made from a description that holds only the kind.
SkinElement* CreateSkinElementOfKind(Skin* skin, int32_t kind);
void DeleteSkinElement(SkinElement* element);

// MaskBlt's ROP4 for skin images: copy where the mask is 0, keep the destination where it is 1.
inline constexpr uint32_t kSkinMaskRop = 0xCCAA0029;
// value * num / den in 64 bits, truncated toward zero; the value unchanged when den is 0.
int32_t ScaleSkinValue(int32_t value, int32_t num, int32_t den);
// Draws the image cached under `id` at (x, y, width, height) from (sourceX, sourceY): through the mask
// cached under the same id when there is one (white mask pixels stay transparent), else copied.
void DrawSkinImage(const Skin* skin, plat::gdi::HDC dc, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t sourceX, int32_t sourceY);
// Whether a mask is cached under `id`.
bool SkinImageHasMask(const Skin* skin, int32_t id);

}  // namespace orv
