// TEST-ONLY STAND-IN for SkinLabel's code, built only while Source/skin/skin_label.cpp is not in the tree
// (tests/CMakeLists.txt): it keeps the text and answers the label commands the skin view uses, measuring
// every character as 6 pixels. Remove it once the label code is merged.
#include <string>
#include <string_view>

#include "skin/skin_group.h"
#include "skin/skin_label.h"

namespace orv {

SkinLabel::SkinLabel(Skin* skin) : SkinElement(skin) {}
SkinLabel::~SkinLabel() = default;

void SkinLabel::Paint(HWND, plat::gdi::HDC) {}
void SkinLabel::Scale(int32_t, int32_t, int32_t) {}
void SkinLabel::GetRect(RECT* rect) { *rect = region_.bounds(); }
void SkinLabel::Click() {}
void SkinLabel::SetAllowGdiText(bool) {}
void SkinLabel::SetAlphabet(int32_t) {}
void SkinLabel::SetBackgroundBitmap(int32_t) {}
void SkinLabel::SetText(std::u16string_view text, bool skipIfSame) {
  text = text.substr(0, kMaxText);
  if (skipIfSame && text == text_) return;
  text_.assign(text);
}
int32_t SkinLabel::GetTextLength() const { return static_cast<int32_t>(text_.size()); }
void SkinLabel::ScrollStep() {}
void SkinLabel::Tick() {}
void SkinLabel::ResetMarquee() {}
void SkinLabel::SetSeparator(std::u16string_view) {}
int32_t SkinLabel::GetGlyphOrder() const { return 0; }
void SkinLabel::SetGeometry(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void SkinLabel::SetAlignment(int32_t) {}

LRESULT SkinLabel::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WMU_ELEMENT_GETKIND: return AnswerSkinKind(lParam, kSkinKindLabel);
    case WMU_ELEMENT_SETTEXT: SetText(lParam ? reinterpret_cast<const char16_t*>(lParam) : u"", true); return 0;
    case WMU_ELEMENT_GETTEXTSPACE: return region_.bounds().right - region_.bounds().left;
    case WMU_ELEMENT_MEASURETEXT:
      return lParam ? 6 * static_cast<LRESULT>(std::u16string_view(reinterpret_cast<const char16_t*>(lParam)).size())
                    : 0;
    default: return SkinElement::HandleMessage(window, message, wParam, lParam);
  }
}

}  // namespace orv
