// Text on device contexts: fonts from LOGFONTs, metrics and extents, ExtTextOut, TextOut and DrawText,
// drawn through the font engine's coverage masks.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi/internal.h"
#include "platform/gdi/text/draw_text.h"

namespace plat::gdi {

using namespace detail;

namespace detail {

// Opens the font on first use and keeps it, so later changes to logfont have no effect once font_
// is set. The mutex makes threads that share one font object wait for a single opening and then
// get the same font.
std::shared_ptr<const text::Font> FontObj::Opened() {
  std::lock_guard lock(mutex_);
  if (!font_) {
    text::FontSpec spec;
    const char16_t* face = logfont.lfFaceName;
    // The search ends at the first NUL or after LF_FACESIZE units, so a name that fills the whole
    // array without a terminator is not read past its end.
    spec.face.assign(face, std::find(face, face + LF_FACESIZE, u'\0'));
    spec.height = logfont.lfHeight;
    spec.weight = logfont.lfWeight;
    spec.italic = logfont.lfItalic != 0;
    spec.underline = logfont.lfUnderline != 0;
    spec.strikeout = logfont.lfStrikeOut != 0;
    spec.escapement = logfont.lfEscapement;
    spec.pitchAndFamily = logfont.lfPitchAndFamily;
    spec.antialiased = logfont.lfQuality != NONANTIALIASED_QUALITY;
    font_ = text::OpenFont(spec);
  }
  return font_;
}

}  // namespace detail

namespace {

// A negative count means the text runs up to its NUL; a null pointer gives an empty view whatever
// the count. The view borrows the caller's memory, so it must not outlive the call.
std::u16string_view TextOf(const char16_t* text, int count) {
  if (!text) return {};
  if (count < 0) return std::u16string_view(text);
  return std::u16string_view(text, static_cast<size_t>(count));
}

// Blends coverage masks into a canvas in the text colour, inside the canvas's clip and `limit`.
class Blender final : public text::CoverageSink {
 public:
  // Converts the text colour to the surface's raw form once, so fully covered pixels need no
  // conversion. Canvas and limit are kept by reference and pointer and must outlive the blender.
  Blender(Canvas& canvas, COLORREF color, const RECT* limit, bool antialiased)
      : canvas_(canvas),
        color_(color & 0xFFFFFF),
        solid_(canvas.Raw(color)),
        limit_(limit) {
    const int bpp = canvas.surface().bpp();
    // Below 16 bits per pixel the in-between shades are not computed; Put then turns coverage into
    // a plain yes or no.
    blend_ = antialiased && bpp >= 16;
    table_ = canvas.dc().Table();
  }

  // Paints the part of the mask inside each clip rectangle in turn. A pixel lying in two of them
  // would be blended twice, so the clip's rectangles must not overlap.
  void Mask(const text::CoverageMask& m) override {
    Surface& s = canvas_.surface();
    for (const RECT& clip : canvas_.clip()) {
      RECT part;
      if (!IntersectRect(&part, clip, {m.x, m.y, m.x + m.width, m.y + m.height})) continue;
      if (limit_ && !IntersectRect(&part, part, *limit_)) continue;
      for (int y = part.top; y < part.bottom; ++y) {
        // Shifted back by m.x so that row can be indexed with surface x: with m.x = 10, x = 12
        // reads the third byte of the mask's row.
        const uint8_t* row = m.coverage + static_cast<size_t>(y - m.y) * m.pitch - m.x;
        for (int x = part.left; x < part.right; ++x) Put(s, x, y, row[x]);
      }
    }
  }

  void Fill(const text::TextRect& r) override {
    RECT rect{r.left, r.top, r.right, r.bottom};
    if (limit_ && !IntersectRect(&rect, rect, *limit_)) return;
    Paint p;
    p.kind = PaintKind::Solid;
    p.raw = solid_;
    canvas_.FillRect(rect, p);
  }

 private:
  void Put(Surface& s, int x, int y, uint8_t coverage) {
    if (coverage == 0) return;
    if (coverage == 255 || !blend_) {
      // Without blending, half coverage decides: 127 leaves the pixel alone, 128 sets it.
      if (coverage >= 128) s.SetRaw(x, y, solid_);
      return;
    }
    const COLORREF d = RawToColor(s.format(), s.GetRaw(x, y), table_);
    auto mix = [&](int fg, int bg) {
      // Adding 127 rounds to the nearest value: fg 200 over bg 100 at coverage 64 gives (12800 +
      // 19100 + 127) / 255 = 125. At coverage 255 the text colour would come out unchanged.
      return static_cast<uint8_t>((fg * coverage + bg * (255 - coverage) + 127) / 255);
    };
    s.SetRaw(x, y,
             ColorToRaw(s.format(),
                        RGB(mix(GetRValue(color_), GetRValue(d)), mix(GetGValue(color_), GetGValue(d)),
                            mix(GetBValue(color_), GetBValue(d))),
                        table_));
  }

  Canvas& canvas_;
  COLORREF color_;
  uint32_t solid_;
  const RECT* limit_;
  bool blend_ = true;
  const std::vector<COLORREF>* table_ = nullptr;
};

// The box a run's cell covers, for escapements the background can be filled along (multiples of 90
// degrees); empty otherwise. Surface coordinates.
RECT CellBox(int x, int y, int extent, int height, int escapement) {
  // Brings negative and oversized angles into 0..3599, since % keeps the sign: -900 becomes 2700.
  switch (((escapement % 3600) + 3600) % 3600) {
    case 0: return {x, y, x + extent, y + height};
    // Surface y grows downwards, so a run turned by 900 climbs from y to y - extent and its line
    // height extends to the right.
    case 900: return {x, y - extent, x + height, y};
    case 1800: return {x - extent, y - height, x, y};
    case 2700: return {x - height, y, x, y + extent};
    default: return {};
  }
}

// Draws one run at surface (sx, sy).
void DrawRun(DcObj& dc, Canvas& canvas, const text::Font& font, std::u16string_view text, int sx, int sy,
             const RECT* limit) {
  // The background has to be filled before the glyphs, which blend with whatever pixels they find.
  if (dc.state.bkMode == OPAQUE) {
    const text::Size size = text::Measure(font, text);
    RECT box = CellBox(sx, sy, size.cx, size.cy, font.spec().escapement);
    if (!limit || IntersectRect(&box, box, *limit)) canvas.FillRect(box, canvas.Solid(dc.state.bk));
  }
  Blender blender(canvas, dc.state.text, limit, font.spec().antialiased);
  text::RenderRun(font, text, sx, sy, blender);
}

std::shared_ptr<const text::Font> FontOf(const DcObj& dc) { return dc.state.font->Opened(); }

}  // namespace

// Copies the record and registers the object without opening a font; that waits for the first
// FontObj::Opened.
HFONT CreateFontIndirect(const LOGFONT* font) {
  if (!font) return nullptr;
  auto f = std::make_shared<FontObj>();
  f->logfont = *font;
  return static_cast<HFONT>(Register(std::move(f)));
}

bool GetTextMetrics(HDC hdc, TEXTMETRIC* out) {
  auto dc = GetDc(hdc);
  if (!dc || !out) return false;
  *out = text::GetMetrics(*FontOf(*dc));
  return true;
}

// Negative counts are refused here rather than read as NUL-terminated.
bool GetTextExtentExPoint(HDC hdc, const char16_t* str, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
  auto dc = GetDc(hdc);
  if (!dc || !size || count < 0 || (count > 0 && !str)) return false;
  std::vector<int> extents;
  const std::u16string_view text = TextOf(str, count);
  const text::Size s = text::Measure(*FontOf(*dc), text, fit ? maxExtent : 0, fit, dx ? &extents : nullptr);
  // No capacity is passed in, so the caller's array must have room for every extent Measure
  // returned.
  if (dx) std::copy(extents.begin(), extents.end(), dx);
  *size = SIZE{s.cx, s.cy};
  return true;
}

bool GetTextExtentPoint32(HDC hdc, const char16_t* text, int count, SIZE* size) {
  return GetTextExtentExPoint(hdc, text, count, 0, nullptr, nullptr, size);
}

bool ExtTextOut(HDC hdc, int x, int y, uint32_t options, const RECT* rect, const char16_t* str, uint32_t count,
                const int* dx) {
  auto dc = GetDc(hdc);
  if (!dc || dx || (count > 0 && !str)) return false;
  const auto font = FontOf(*dc);
  Canvas canvas(*dc);
  RECT limit{};
  // ETO_CLIPPED counts only together with a rectangle.
  const bool clipped = rect && (options & ETO_CLIPPED);
  if (rect) {
    const RECT n = Normalized(*rect);
    limit = {dc->ToX(n.left), dc->ToY(n.top), dc->ToX(n.right), dc->ToY(n.bottom)};
    // This fill ignores the background mode and happens even for an empty text, which lets callers
    // use the function to paint a plain rectangle.
    if (options & ETO_OPAQUE) canvas.FillRect(limit, canvas.Solid(dc->state.bk));
  }
  if (count > 0)
    DrawRun(*dc, canvas, *font, std::u16string_view(str, count), dc->ToX(x), dc->ToY(y), clipped ? &limit : nullptr);
  return true;
}

bool TextOut(HDC hdc, int x, int y, const char16_t* text, int count) {
  // Checked before the cast, which would turn -1 into 4294967295 characters.
  if (count < 0) return false;
  return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<uint32_t>(count), nullptr);
}

int DrawText(HDC hdc, const char16_t* str, int count, RECT* rect, uint32_t format) {
  auto dc = GetDc(hdc);
  if (!dc || !rect || (!str && count != 0)) return 0;
  const auto font = FontOf(*dc);
  const text::DrawTextLayout layout = text::LayoutDrawText(
      *font, TextOf(str, count), text::TextRect{rect->left, rect->top, rect->right, rect->bottom}, format);
  // Written back before the early return, so a caller that only measures still gets its rectangle.
  if (format & DT_CALCRECT) *rect = RECT{layout.rect.left, layout.rect.top, layout.rect.right, layout.rect.bottom};
  if (!layout.draw) return layout.height;
  Canvas canvas(*dc);
  const RECT box{dc->ToX(rect->left), dc->ToY(rect->top), dc->ToX(rect->right), dc->ToY(rect->bottom)};
  // The layout is in logical coordinates and is moved by the mapped origin alone, which holds as
  // long as ToX and ToY only shift.
  const int ox = dc->ToX(0), oy = dc->ToY(0);
  for (const text::DrawTextLine& line : layout.lines) {
    DrawRun(*dc, canvas, *font, line.text, line.x + ox, line.y + oy, layout.clip ? &box : nullptr);
    if (line.underlineIndex >= 0) {
      const text::TextRect& u = line.underline;
      RECT r{u.left + ox, u.top + oy, u.right + ox, u.bottom + oy};
      if (!layout.clip || IntersectRect(&r, r, box)) canvas.FillRect(r, canvas.Solid(dc->state.text));
    }
  }
  return layout.height;
}

}  // namespace plat::gdi
