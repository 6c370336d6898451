#pragma once
// One loaded skin: its elements in painting order, its background, transparency colour, the file it came
// from and its ten pragma values. Images and fonts live in the process-wide UICache, so a skin and its
// panels share ids. Used from the UI thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "skin/skin_element.h"

namespace orv {

class SkinPanel;

// One line of the bitmap composition table: `target` is rebuilt at width x height from a stretched copy of
// itself with the source rectangles of `source` pasted over it.
struct SkinComposition {
  static constexpr size_t kMaxName = 63;
  static constexpr size_t kMaxRects = 64;
  struct Piece {
    RECT source;
    RECT destination;
  };
  std::u16string target;
  std::u16string source;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Piece> pieces;
};

class Skin {
 public:
  using HBITMAP = plat::gdi::HBITMAP;
  using HDC = plat::gdi::HDC;
  using HFONT = plat::gdi::HFONT;
  using COLORREF = plat::gdi::COLORREF;

  static constexpr size_t kMaxPath = 259;
  static constexpr int32_t kPragmaCount = 10;
  // Panels nest at most this deep, so a panel script that names itself (or a cycle) ends.
  static constexpr int32_t kMaxPanelDepth = 8;

  // A nonzero `instance` becomes the module the program's resources are loaded from.
  Skin(HWND window, void* instance);
  ~Skin();
  Skin(const Skin&) = delete;
  Skin& operator=(const Skin&) = delete;

  // A zip package loads its "script.txt"; a skin definition is converted. Anything else fails. On failure
  // the skin holds no elements.
  bool LoadFile(const std::u16string& path);
  bool LoadScript(const std::u16string& packagePath, const std::u16string& scriptName);
  void DeleteElements();
  // A text member of the skin's package, else the file of that name in the program folder.
  std::optional<std::u16string> LoadPackageTextFile(std::u16string_view fileName) const;
  const std::u16string& GetPath() const { return path_; }
  void SetPath(std::u16string_view path);

  // The skin takes the element; `word` is not read.
  void AddElement(SkinElement* element, int32_t word);
  void AddElementToCurrentGroup(SkinElement* element) { AddElement(element, -1); }
  SkinElement* FindElement(int32_t kind, std::u16string_view name) const;
  SkinElement* FindElementByName(std::u16string_view name) const;
  SkinElement* GetElement(int32_t index) const;
  SkinElement* GetElementOfKind(int32_t kind, int32_t index) const;
  int32_t GetElementCount() const { return static_cast<int32_t>(elements_.size()); }

  // Forwarded to the UICache with the same arguments.
  void AddBitmap(HBITMAP* bitmap, int32_t id, std::u16string_view fileName);
  void AddMask(HBITMAP* bitmap, int32_t id, std::u16string_view fileName);
  bool AddAlphabet(HBITMAP* bitmap, int32_t id, int32_t glyphWidth, int32_t glyphHeight, int32_t charset,
                   int32_t rotation, std::u16string_view fileName);
  void AddFont(int32_t id, std::u16string_view face, int32_t height, int32_t weight, int32_t angle, COLORREF colour);
  HBITMAP GetBitmap(int32_t id) const;
  HBITMAP GetMask(int32_t id) const;
  HBITMAP GetAlphabetBitmap(int32_t id) const;
  const int32_t* GetGlyphWidths(int32_t id) const;
  const int32_t* GetGlyphOffsets(int32_t id) const;
  int32_t GetAlphabetCharset(int32_t id) const;
  int32_t GetAlphabetRotation(int32_t id) const;
  COLORREF GetTextColour(int32_t id) const;
  bool HasFont(int32_t id) const;
  HFONT GetFont(HDC dc, int32_t id) const;
  HBITMAP GetBackgroundBitmap() const;

  void SetBackground(int32_t id) { backgroundId_ = id; }
  int32_t GetBackgroundId() const { return backgroundId_; }
  void SetTransparencyColour(int32_t red, int32_t green, int32_t blue);
  void GetTransparencyColour(int32_t* red, int32_t* green, int32_t* blue) const;
  void SetOffset(int32_t x, int32_t y) { offsetX_ = x, offsetY_ = y; }
  void SetScrollOrigin(int32_t x, int32_t y) { scrollX_ = x, scrollY_ = y; }
  int32_t GetScrollX() const { return scrollX_; }
  int32_t GetScrollY() const { return scrollY_; }
  // 0 for n outside 1..10; setting one outside is ignored.
  int32_t GetPragmaValue(int32_t n) const;
  void SetPragmaValue(int32_t n, int32_t value);
  HWND GetWindow() const { return window_; }
  SkinPanel* GetParentPanel() const { return parentPanel_; }
  void SetParentPanel(SkinPanel* panel) { parentPanel_ = panel; }
  SkinPanel* GetVisiblePanel() const { return visiblePanel_; }
  void SetVisiblePanel(SkinPanel* panel) { visiblePanel_ = panel; }
  bool IsAnimated() const { return animated_; }
  bool IsPaintingSuspended() const { return paintingSuspended_; }
  void SetPaintingSuspended(bool suspended) { paintingSuspended_ = suspended; }
  void* GetInstance() const { return instance_; }

  // Posts (answer 0) or sends the notification with the element as lParam.
  LRESULT NotifyWindow(SkinElement* element, UINT message, WPARAM wParam, bool post);
  void ComposeBitmap(const SkinComposition& record, int32_t repeat);
  void Scale(bool scaleImages, int32_t xNum, int32_t yNum, int32_t den);

  // Mouse routing to the elements and WM_PAINT; whether the message was handled.
  bool HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool usePaintStruct);

  // Window coordinates to skin coordinates: minus the scroll origin and a nested skin's panel position.
  void ToSkinCoords(int32_t* x, int32_t* y) const;
  POINT PointToSkin(POINT point) const;
  void SetViewportOrigin(HDC dc) const;
  // A rectangle of this skin in its window's client coordinates.
  RECT ToWindowRect(const RECT& rect) const;
  // How many panels this skin lies inside: 0 for the top-level skin.
  int32_t GetPanelDepth() const;
  void PaintBackground(HWND window, HDC dc, const RECT& rect);
  void PaintAll(HWND window, HDC dc);
  void PaintRect(const RECT& rect, HWND window, HDC dc);
  void InvalidateElement(SkinElement* element);
  bool HasElementArea(std::u16string_view name) const;
  // One step of the frame animation (animation labels and slide-show groups) in an animated skin:
  // `state` 0 stopped, 1 playing, 2 paused.
  void AnimateFrames(int32_t state);

 private:
  // Where this skin's (0, 0) lies in its window's client area.
  POINT WindowOrigin() const;
  void RouteMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam, int32_t x, int32_t y);
  // Repaints `rect` from the background up, through the off-screen bitmap when the window keeps one.
  void ComposeRect(const RECT& rect, HDC dc);

  int32_t backgroundId_ = -1;
  int32_t offsetX_ = 0;
  int32_t offsetY_ = 0;
  std::vector<SkinElement*> elements_;
  // The group number of the last GROUP element in `elements_`; -1 before any.
  int32_t currentGroup_ = -1;
  bool animated_ = false;
  HWND window_ = nullptr;
  void* instance_ = nullptr;
  SkinPanel* parentPanel_ = nullptr;
  SkinPanel* visiblePanel_ = nullptr;
  bool paintingSuspended_ = false;
  int32_t transparencyRed_ = 255;
  int32_t transparencyGreen_ = 17;
  int32_t transparencyBlue_ = 231;
  std::u16string path_;
  int32_t capturedIndex_ = -1;
  std::array<int32_t, kPragmaCount> pragma_{};
  int32_t scrollX_ = 0;
  int32_t scrollY_ = 0;
};

// The main window's off-screen bitmap of its own size, where masked elements are composed before they
// reach the screen; null when the window keeps none.
void SetSkinOffscreenBitmap(plat::gdi::HBITMAP bitmap);
plat::gdi::HBITMAP GetSkinOffscreenBitmap();

}  // namespace orv
