// The built-in test face: metrics are simple functions of the em, and every visible character is a box
// one pixel narrower than its advance, standing on the baseline and as tall as the em. Blanks and
// control characters are empty. Nothing here depends on a font file, so tests get exact numbers.
#include <algorithm>

#include "platform/gdi/text/face.h"
#include "platform/text/case.h"

namespace plat::gdi::text {
namespace {

// In its own units the em is 4, the ascent 4 and the descent 1.
constexpr int kEmUnits = 4;
constexpr int kAscentUnits = 4;
constexpr int kDescentUnits = 1;

int Advance(int em) { return std::max(1, (em + 1) / 2); }

bool IsBlank(char32_t cp) { return cp <= 0x20 || (cp < 0x10000 && ::plat::text::IsSpace(static_cast<char16_t>(cp))); }

class BoxFace final : public Face {
 public:
  bool Available() override { return true; }

  void Scale(const FontSpec& spec, Font::Internal& font) override {
    ScaleCell(spec.height, kEmUnits, kAscentUnits, kDescentUnits, font);
    FontMetrics& m = font.metrics;
    m.tmExternalLeading = 0;
    m.tmAveCharWidth = m.tmMaxCharWidth = Advance(font.em);
    m.tmFirstChar = 0x20;
    m.tmLastChar = 0xFFFF;
    m.tmDefaultChar = 0x20;
    m.tmBreakChar = 0x20;
    m.tmPitchAndFamily = FF_MODERN;
    const int thickness = std::max(1, font.em / 8);
    font.underline = {1, thickness};
    font.strikeout = {-font.em / 3, thickness};
  }

  Glyph Render(const GlyphRequest& request) override {
    const int advance = Advance(request.em);
    Glyph glyph;
    if (request.rotation >= 0 && !IsBlank(request.codePoint)) {
      glyph = RotatedBoxMask(0, -request.em, advance - 1, 0, Rotation(request.rotation), 1);
    }
    glyph.advance = advance;
    return glyph;
  }
};

}  // namespace

Face& BoxFaceInstance() {
  static BoxFace face;
  return face;
}

}  // namespace plat::gdi::text
