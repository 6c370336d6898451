#pragma once
// Inside the font engine: the faces that rasterise glyphs, and what the engine keeps per font.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/text/font.h"

namespace plat::gdi::text {

// A rendered glyph. The mask's top-left lies (left, top) from the pen position on the baseline, in
// screen directions (y grows downwards); the mask is width bytes a row.
struct Glyph {
  int advance = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;
};

// What a glyph is asked for. rotation -1 asks only for the advance (no mask is made); every glyph has
// its advance along the baseline, the same at every rotation.
struct GlyphRequest {
  int em = 0;
  int rotation = 0;
  bool antialiased = true;
  char32_t codePoint = 0;
};

// Faces by number; the number is part of every glyph cache key.
enum FaceId : uint8_t {
  kBoxFace = 0,
  kSans,
  kSansBold,
  kSansOblique,
  kSansBoldOblique,
  kMono,
  kMonoBold,
  kMonoOblique,
  kMonoBoldOblique,
  kFaceCount
};

struct Font::Internal {
  FontSpec spec;
  FaceId face = kBoxFace;
  int em = 0;        // pixels per em
  int rotation = 0;  // escapement in tenths of a degree, 0..3599
  FontMetrics metrics;
  LineMetrics underline;
  LineMetrics strikeout;
};

class Face {
 public:
  virtual ~Face() = default;
  // False when the face's file cannot be loaded.
  virtual bool Available() = 0;
  // Sets em, metrics (apart from the requested style fields), underline and strikeout for spec's height.
  virtual void Scale(const FontSpec& spec, Font::Internal& font) = 0;
  virtual Glyph Render(const GlyphRequest& request) = 0;
};

Face& GetFace(FaceId id);

// Sets em, tmHeight, tmAscent, tmDescent and tmInternalLeading for a LOGFONT height, for a face whose em,
// ascent and descent measure the given units. A positive height becomes the cell height exactly (unless
// clamped).
void ScaleCell(int height, int emUnits, int ascentUnits, int descentUnits, Font::Internal& font);

// a * b / d rounded half up, for non-negative operands.
inline int ScaleRound(int64_t a, int64_t b, int64_t d) { return static_cast<int>((a * b + d / 2) / d); }

// Escapement as cosine and sine, exact at multiples of 90 degrees.
struct Rotation {
  explicit Rotation(int tenths);
  double c = 1;
  double s = 0;
  bool axisAligned = true;
  // Text space (u along the baseline, v downwards across it) to screen offsets.
  double X(double u, double v) const { return u * c + v * s; }
  double Y(double u, double v) const { return -u * s + v * c; }
};

// The box [u0, u1) x [v0, v1) of text space, rotated, as a mask whose placement is relative to the
// origin of text space. Coverage is sampled on samples x samples points a pixel.
Glyph RotatedBoxMask(double u0, double v0, double u1, double v1, const Rotation& rotation, int samples);

}  // namespace plat::gdi::text
