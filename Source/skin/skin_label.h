#pragma once
// LABEL and LABEL2: a text over a background, drawn glyph by glyph from a bitmap alphabet or with a
// TrueType font; a text wider than its room scrolls as a marquee ring (text, separator, text again) that
// the finger can also drag. LABEL2 gives its place and background source explicitly.
#include <cstdint>
#include <string>
#include <string_view>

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
};

}  // namespace orv
