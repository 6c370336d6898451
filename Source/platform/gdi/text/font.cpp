/*
 * Turns a font description into a face with scaled metrics, then measures or draws runs of UTF-16
 * text with it. Measure and RenderRun both go through Shape, which decodes the text and fetches
 * its glyphs from the cache in one batch, and then walk the characters adding up advances.
 * Measuring asks for advances only; drawing asks for masks at the font's rotation and hands them
 * to the caller's sink. A font's state is fixed once OpenFont has built it, and nothing here keeps
 * state between calls.
 */
#include "platform/gdi/text/font.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/debug/debug.h"
#include "platform/gdi/text/face.h"
#include "platform/gdi/text/glyph_cache.h"
#include "platform/text/case.h"

namespace plat::gdi::text {
namespace {

using ::plat::text::EqualsNoCase;

// TEXTMETRIC reports style flags as 255.
constexpr uint8_t kFlagOn = 255;

// The test name wins over pitch and style; a name that is not matched here gets the sans faces
// unless the pitch bits ask for fixed.
FaceId ChooseFace(const FontSpec& spec) {
  if (EqualsNoCase(spec.face, kTestFaceName)) return kBoxFace;
  const bool mono = EqualsNoCase(spec.face, u"Courier New") || EqualsNoCase(spec.face, u"DejaVu Sans Mono") ||
                    (spec.pitchAndFamily & 3) == FIXED_PITCH;
  // Relies on the order of FaceId: regular, bold, oblique, bold oblique within each family. Weight
  // 700 with italic gives 3, so a mono font becomes 5 + 3 = kMonoBoldOblique.
  const int style = (spec.weight >= 600 ? 1 : 0) + (spec.italic ? 2 : 0);
  return static_cast<FaceId>((mono ? kMono : kSans) + style);
}

// A code point and the UTF-16 units it came from.
struct Char {
  char32_t codePoint;
  size_t unit;
};

std::vector<Char> Decode(std::u16string_view text) {
  std::vector<Char> chars;
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, recorded at the
      // index of its first unit.
      chars.push_back({0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), i});
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      chars.push_back({0xFFFD, i});  // a lone surrogate
    } else {
      chars.push_back({c, i});
    }
  }
  return chars;
}

// The rotation is passed apart from the font so that measuring can ask for -1; fonts that differ
// only in escapement then share their advance entries.
GlyphKey KeyFor(const Font::Internal& font, int rotation, char32_t codePoint) {
  return {font.face, font.em, rotation, font.spec.antialiased, codePoint};
}

// The glyph of every character of text: with masks at the font's rotation, else only its advance. Each
// distinct character is looked up in the cache once.
struct Shaped {
  std::vector<Char> chars;
  std::vector<const Glyph*> glyphs;
  std::vector<GlyphPtr> held;  // keeps the glyphs alive while the caller uses them
};

Shaped Shape(const Font::Internal& font, std::u16string_view text, bool masks) {
  constexpr uint32_t kNone = ~0u;
  Shaped shaped;
  shaped.chars = Decode(text);
  std::vector<GlyphKey> keys;
  std::vector<uint32_t> slots(shaped.chars.size());
  uint32_t latin[256];
  std::fill(std::begin(latin), std::end(latin), kNone);
  std::unordered_map<char32_t, uint32_t> others;
  for (size_t i = 0; i < shaped.chars.size(); ++i) {
    const char32_t cp = shaped.chars[i].codePoint;
    // A reference, so the number stored below is found again when the character recurs: "abca"
    // makes three keys and the slots 0, 1, 2, 0.
    uint32_t& slot = cp < 256 ? latin[cp] : others.try_emplace(cp, kNone).first->second;
    if (slot == kNone) {
      slot = static_cast<uint32_t>(keys.size());
      keys.push_back(KeyFor(font, masks ? font.rotation : -1, cp));
    }
    slots[i] = slot;
  }
  // held is indexed by the same numbers as keys, so the order of keys must not change after slots
  // are handed out.
  LookupGlyphs(keys, shaped.held);
  shaped.glyphs.resize(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) shaped.glyphs[i] = shaped.held[slots[i]].get();
  return shaped;
}

// Pen positions are whole numbers at right angles, where this is exact.
int Round(double value) { return static_cast<int>(std::floor(value + 0.5)); }

void DrawLine(const Font::Internal& font, const LineMetrics& line, int width, int x, int y, CoverageSink& sink) {
  if (width <= 0) return;
  const Rotation r(font.rotation);
  // Text space starts at the top of the cell, so the baseline lies tmAscent down and the line's
  // offset counts from there.
  const double v0 = font.metrics.tmAscent + line.offset;
  const double v1 = v0 + line.thickness;
  if (r.axisAligned) {
    // Rotation can swap or negate the corners, hence the min and max below. At 90 degrees, with v
    // from 11 to 12 and width 50, the rectangle runs from x + 11 to x + 12 and from y - 50 to y.
    const double xs[] = {r.X(0, v0), r.X(width, v1)};
    const double ys[] = {r.Y(0, v0), r.Y(width, v1)};
    sink.Fill({x + static_cast<int>(std::min(xs[0], xs[1])), y + static_cast<int>(std::min(ys[0], ys[1])),
               x + static_cast<int>(std::max(xs[0], xs[1])), y + static_cast<int>(std::max(ys[0], ys[1]))});
    return;
  }
  // One sample a pixel leaves each pixel either covered or not, to match glyphs drawn without
  // antialiasing.
  const Glyph mask = RotatedBoxMask(0, v0, width, v1, r, font.spec.antialiased ? 4 : 1);
  sink.Mask({x + mask.left, y + mask.top, mask.width, mask.height, mask.width, mask.coverage.data()});
}

}  // namespace

Font::Font(std::unique_ptr<const Internal> internal) : internal_(std::move(internal)) {}
// Defined here because unique_ptr needs the complete Internal to delete it, and font.h only
// declares that type.
Font::~Font() = default;
const FontSpec& Font::spec() const { return internal_->spec; }

std::shared_ptr<const Font> OpenFont(const FontSpec& spec) {
  auto font = std::make_unique<Font::Internal>();
  font->spec = spec;
  font->face = ChooseFace(spec);
  if (!GetFace(font->face).Available()) {
    font->face = GetFace(kSans).Available() ? kSans : kBoxFace;
    if (font->face == kBoxFace) debug::DebugPrintf("fonts: no DejaVu face loads; text uses the built-in face\n");
  }
  // The remainder of a negative number is negative in C++, so a turn is added and reduced again:
  // -900 becomes 2700. The spec keeps the value as given.
  font->rotation = ((spec.escapement % 3600) + 3600) % 3600;
  GetFace(font->face).Scale(spec, *font);
  // Scale leaves the requested style fields alone, so they are filled in from the spec, whichever
  // face was chosen.
  FontMetrics& m = font->metrics;
  m.tmWeight = spec.weight == 0 ? 400 : spec.weight;
  m.tmItalic = spec.italic ? kFlagOn : 0;
  m.tmUnderlined = spec.underline ? kFlagOn : 0;
  m.tmStruckOut = spec.strikeout ? kFlagOn : 0;
  return std::make_shared<const Font>(std::move(font));
}

FontMetrics GetMetrics(const Font& font) { return font.internal().metrics; }
LineMetrics GetUnderline(const Font& font) { return font.internal().underline; }
LineMetrics GetStrikeout(const Font& font) { return font.internal().strikeout; }

Size Measure(const Font& font, std::u16string_view text, int maxExtent, int* fit, std::vector<int>* partialExtents) {
  const Shaped shaped = Shape(font.internal(), text, false);
  if (partialExtents != nullptr) partialExtents->assign(text.size(), 0);
  int extent = 0;
  int fitted = 0;
  size_t next = 0;  // first unit not yet given an extent
  for (size_t i = 0; i < shaped.chars.size(); ++i) {
    extent += shaped.glyphs[i]->advance;
    // Both units of a surrogate pair end at the pair's extent.
    const size_t end = i + 1 < shaped.chars.size() ? shaped.chars[i + 1].unit : text.size();
    for (; next < end; ++next) {
      if (partialExtents != nullptr) (*partialExtents)[next] = extent;
      // Comparing with next keeps the count an unbroken prefix. Advances 5, 5, 5 with maxExtent 12
      // fit two units; a surrogate pair has one extent for both units, so it fits whole or not at
      // all.
      if (extent <= maxExtent && fitted == static_cast<int>(next)) ++fitted;
    }
  }
  if (fit != nullptr) *fit = fitted;
  return {extent, font.internal().metrics.tmHeight};
}

Size RenderRun(const Font& font, std::u16string_view text, int x, int y, CoverageSink& sink) {
  const Font::Internal& f = font.internal();
  const Shaped shaped = Shape(f, text, true);
  const Rotation r(f.rotation);
  const int ascent = f.metrics.tmAscent;
  int pen = 0;  // along the baseline
  for (size_t i = 0; i < shaped.chars.size(); ++i) {
    const Glyph& glyph = *shaped.glyphs[i];
    // A glyph without pixels, such as a space, sends no mask but still moves the pen.
    if (glyph.width > 0 && glyph.height > 0) {
      // Each origin is rounded from the whole pen distance, so rounding errors do not add up along
      // a slanted run.
      const int ox = x + Round(r.X(pen, ascent));
      const int oy = y + Round(r.Y(pen, ascent));
      sink.Mask({ox + glyph.left, oy + glyph.top, glyph.width, glyph.height, glyph.width, glyph.coverage.data()});
    }
    pen += glyph.advance;
  }
  // The lines come after the loop because only then does pen hold the full width; an empty run has
  // width 0 and draws none.
  if (f.spec.underline) DrawLine(f, f.underline, pen, x, y, sink);
  if (f.spec.strikeout) DrawLine(f, f.strikeout, pen, x, y, sink);
  return {pen, f.metrics.tmHeight};
}

}  // namespace plat::gdi::text
