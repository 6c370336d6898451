#pragma once
// The font engine under the drawing layer: fonts described as a LOGFONT describes them, their TEXTMETRIC
// numbers, measuring as GetTextExtentExPoint measures, and rendering a run of text into 8-bit coverage
// masks that a device context blends into its surface. Faces come from DejaVu through FreeType; the face
// name "OrvantoTest" selects a built-in face whose every glyph is a box, for tests that need exact numbers.
//
// Every call is safe from any thread. Rendered glyphs are kept in one process-wide cache, so a redraw
// does not rasterise again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::gdi::text {

struct TextRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const TextRect&, const TextRect&) = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// lfPitchAndFamily bits that choose a face.
inline constexpr uint8_t FIXED_PITCH = 1;
inline constexpr uint8_t FF_MODERN = 0x30;

// The face name of the built-in box face.
inline constexpr std::u16string_view kTestFaceName = u"OrvantoTest";

struct FontSpec {
  std::u16string face;
  // As lfHeight: negative = character (em) height in pixels, positive = cell height (ascent + descent),
  // 0 = the default (an em of kDefaultEmHeight pixels).
  int height = 0;
  int weight = 400;  // 100..900; 0 counts as 400
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  int escapement = 0;  // tenths of a degree, counter-clockwise
  uint8_t pitchAndFamily = 0;
  bool antialiased = true;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

inline constexpr int kDefaultEmHeight = 12;
// Larger heights are clamped to this em, so that a skin asking for a huge font cannot make the engine
// allocate gigabytes of glyph masks.
inline constexpr int kMaxEmHeight = 1024;

// TEXTMETRIC's fields, with its names and meanings.
struct FontMetrics {
  int tmHeight = 0;
  int tmAscent = 0;
  int tmDescent = 0;
  int tmInternalLeading = 0;
  int tmExternalLeading = 0;
  int tmAveCharWidth = 0;
  int tmMaxCharWidth = 0;
  int tmWeight = 0;
  int tmOverhang = 0;
  int tmDigitizedAspectX = 96;
  int tmDigitizedAspectY = 96;
  char16_t tmFirstChar = 0;
  char16_t tmLastChar = 0;
  char16_t tmDefaultChar = 0;
  char16_t tmBreakChar = 0;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
};

// Where a decoration line lies: `offset` pixels below the baseline (negative = above), `thickness` thick.
struct LineMetrics {
  int offset = 0;
  int thickness = 1;
};

class Font {
 public:
  struct Internal;  // what the engine keeps per font
  explicit Font(std::unique_ptr<const Internal> internal);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The description as given (what GetObject answers).
  const FontSpec& spec() const;
  const Internal& internal() const { return *internal_; }

 private:
  std::unique_ptr<const Internal> internal_;
};

// Never null: a face that cannot be loaded falls back to DejaVu Sans, and when no DejaVu file can be
// loaded at all to the built-in box face (with a line in the debug output).
std::shared_ptr<const Font> OpenFont(const FontSpec& spec);

FontMetrics GetMetrics(const Font& font);
LineMetrics GetUnderline(const Font& font);
LineMetrics GetStrikeout(const Font& font);

// GetTextExtentExPoint: the extent of the whole text (cx along the baseline, cy = tmHeight). With `fit`,
// the count of UTF-16 units whose cumulative extent is at most maxExtent. With `partialExtents`, the
// cumulative extent after each unit for the whole text (a surrogate pair's extent is counted at its
// first unit). Escapement does not change extents. Characters are not kerned.
Size Measure(const Font& font, std::u16string_view text, int maxExtent = 0, int* fit = nullptr,
             std::vector<int>* partialExtents = nullptr);

// A glyph's coverage, already placed: pixel (x + i, y + j) is covered by coverage[j * pitch + i]
// (0..255). The pointer is valid only during the call.
struct CoverageMask {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int pitch = 0;
  const uint8_t* coverage = nullptr;
};

class CoverageSink {
 public:
  virtual ~CoverageSink() = default;
  virtual void Mask(const CoverageMask& mask) = 0;
  // Underline and strike-out lines of a run whose escapement is a multiple of 90 degrees; at other
  // angles the lines come as masks.
  virtual void Fill(const TextRect& rect) = 0;
};

// Draws text with the top-left of its cell at (x, y), as TextOut with TA_TOP | TA_LEFT: the baseline runs
// from there along the font's escapement. Answers the extent as Measure does.
Size RenderRun(const Font& font, std::u16string_view text, int x, int y, CoverageSink& sink);

struct GlyphCacheStats {
  uint64_t rasterised = 0;  // glyphs rasterised since the process started
  size_t entries = 0;
  size_t bytes = 0;
  size_t limit = 0;
};
inline constexpr size_t kDefaultGlyphCacheBytes = 4 << 20;

GlyphCacheStats GetGlyphCacheStats();
// Changes the memory bound (0 restores the default); the least recently used glyphs go first. For tests.
void SetGlyphCacheLimit(size_t bytes);
// Forgets every cached glyph. For tests and benchmarks.
void ClearGlyphCache();

}  // namespace plat::gdi::text
