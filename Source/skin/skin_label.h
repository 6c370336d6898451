#pragma once
// LABEL and LABEL2: a text over a background, drawn glyph by glyph from a bitmap alphabet or with a
// TrueType font; a text wider than its room scrolls as a marquee ring (text, separator, text again) that
// the finger can also drag. LABEL2 gives its place and background source explicitly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skin/skin_element.h"

namespace orv {

class SkinLabel : public SkinElement {
 public:
  static constexpr size_t kMaxText = 259;

  explicit SkinLabel(Skin* skin);
  ~SkinLabel() override;

  void Paint(HWND window, plat::gdi::HDC dc) override;
  void Scale(int32_t xNum, int32_t yNum, int32_t den) override;
  bool HasMask() override { return false; }
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void GetRect(RECT* rect) override;
  // Posts WMU_SKIN_LABELCLICKED with wParam 0.
  void Click() override;
  bool IsPressed() override { return false; }
  bool ComputeHasMask() override { return false; }

  virtual void SetAllowGdiText(bool allow);
  // `id` below 1 means no alphabet (the label draws with a font).
  virtual void SetAlphabet(int32_t id);
  virtual void SetBackgroundBitmap(int32_t id);
  // With `skipIfSame` an unchanged text changes nothing (and repaints nothing).
  virtual void SetText(std::u16string_view text, bool skipIfSame);
  virtual int32_t GetTextLength() const;
  // One marquee step; the caller repaints.
  virtual void ScrollStep();
  // The display tick: one step and a repaint when the text scrolls.
  virtual void Tick();
  virtual void ResetMarquee();
  virtual void SetSeparator(std::u16string_view separator);
  // Which of the four glyph orders the alphabet cuts its strip in.
  virtual int32_t GetGlyphOrder() const;

  void SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY);
  // 0..9: horizontal = code % 3, vertical = code / 3; 9 also shrinks a text up to twice too wide.
  void SetAlignment(int32_t code);
  const std::u16string& GetText() const { return text_; }

 protected:
  std::u16string text_;

 private:
  using HBITMAP = plat::gdi::HBITMAP;
  using HDC = plat::gdi::HDC;
  using HFONT = plat::gdi::HFONT;

  // Whether the text is drawn with a TrueType font rather than glyph by glyph.
  bool UsesFont() const;
  int32_t Angle() const;
  int32_t TextSpace() const;
  int32_t MeasureText(std::u16string_view text);
  // The glyph index of `c` in the alphabet's order; text characters also try their upper-case form.
  int32_t MapChar(char16_t c, bool upperCaseFallback) const;
  // Fills the ring from the text and the separator and shows its start.
  void BuildRing();
  // The marquee step itself; `dragged` steps also while the finger holds the text.
  void Step(bool dragged);
  void ShowRingAt(int32_t rotation);
  void HandleDrag(UINT message, LPARAM lParam);
  void FetchImages();
  void DropOffscreen();
  // The registered font, else MadeFont.
  HFONT DrawingFont(HDC dc);
  // The system font as high as the label (as wide when rotated) along the text's angle; kept until the
  // size changes.
  HFONT MadeFont();
  void PaintFontText(HDC dc);
  void PaintGlyphs(HDC dc);

  int32_t textShrunk_ = -1;
  int32_t alphabetId_ = 0;
  int32_t backgroundId_ = 0;
  bool scrollable_ = false;
  int32_t scrollStep_ = 0;
  int32_t glyphHeight_ = 0;
  int32_t alignment_ = 0;
  HBITMAP alphabetBitmap_ = nullptr;
  HBITMAP alphabetMask_ = nullptr;
  HBITMAP backgroundBitmap_ = nullptr;
  HBITMAP backgroundMask_ = nullptr;
  int32_t textX_ = 0;
  int32_t textY_ = 0;
  int32_t sourceX_ = 0;
  int32_t sourceY_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t x_ = 0;
  int32_t y_ = 0;
  std::vector<int32_t> shownGlyphs_;
  // The text's glyph indexes, then the separator's.
  std::vector<int32_t> ringGlyphs_;
  int32_t textLength_ = 0;
  HDC offscreenDc_ = nullptr;
  HBITMAP offscreen_ = nullptr;
  plat::gdi::HGDIOBJ offscreenOld_ = nullptr;
  int32_t offscreenWidth_ = 0;
  int32_t offscreenHeight_ = 0;
  HFONT madeFont_ = nullptr;
  int32_t madeFontSize_ = 0;
  int32_t rotation_ = 0;
  std::u16string separator_ = u" *** ";
  uint32_t allowGdiText_ = 0;
  bool dragging_ = false;
  int32_t dragStart_ = 0;
};

// The factory's LABEL and LABEL2 (by the description's kind).
SkinElement* MakeSkinLabel(Skin* skin, const SkinElementDescription& description);

}  // namespace orv
