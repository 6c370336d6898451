// Raster operations: the blit engine behind BitBlt, StretchBlt, MaskBlt, PatBlt and TransparentImage,
// ScrollDC, GradientFill, AlphaBlend and single pixels.
#include <algorithm>
#include <cstring>

#include "platform/gdi/raster.h"

namespace plat::gdi {

using namespace detail;

namespace detail {

// Reads n raw pixel values, one per uint32_t, without any colour conversion. Nothing is clipped
// here: the caller must keep x to x + n and y inside the surface. The 16-bit and 8-bit depths
// index the row directly; other depths go pixel by pixel through GetRaw.
void ReadRawRow(const Surface& s, int y, int x, int n, uint32_t* out) {
  const uint8_t* row = s.Row(y);
  switch (s.bpp()) {
    case 16: {
      const auto* p = reinterpret_cast<const uint16_t*>(row) + x;
      for (int i = 0; i < n; ++i) out[i] = p[i];
      return;
    }
    case 8:
      for (int i = 0; i < n; ++i) out[i] = row[x + i];
      return;
    default:
      for (int i = 0; i < n; ++i) out[i] = s.GetRaw(x + i, y);
  }
}

// The counterpart of ReadRawRow, with the same duty on the caller to stay inside the surface.
// Values are cut to the pixel width at 16 and 8 bits, so higher bits are lost there.
void WriteRawRow(Surface& s, int y, int x, int n, const uint32_t* in) {
  uint8_t* row = s.Row(y);
  switch (s.bpp()) {
    case 16: {
      auto* p = reinterpret_cast<uint16_t*>(row) + x;
      for (int i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(in[i]);
      return;
    }
    case 8:
      for (int i = 0; i < n; ++i) row[x + i] = static_cast<uint8_t>(in[i]);
      return;
    default:
      for (int i = 0; i < n; ++i) s.SetRaw(x + i, y, in[i]);
  }
}

// The shared pointer keeps the surface alive for as long as the view exists, while the colour
// table is a plain pointer that the view does not own. The offset turns logical coordinates into
// surface ones: with origin 10 and viewport origin 5, logical column 3 is surface column 18.
SourceView ViewOf(const DcObj& dc) {
  SourceView v;
  v.surface = dc.TargetShared();
  v.table = dc.Table();
  v.bk = dc.state.bk;
  v.offset = POINT{dc.origin.x + dc.state.viewportOrg.x, dc.origin.y + dc.state.viewportOrg.y};
  return v;
}

}  // namespace detail

namespace {

// 32 bits need their own case because shifting a 32-bit value by 32 is undefined. For 16 bits the
// result is 0xFFFF.
uint32_t PixelMask(int bpp) { return bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }

// The three-operand raster operation `code` (its truth table over P=0xF0, S=0xCC, D=0xAA), bitwise.
inline uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0xCC: return s;
    case 0xAA: return d;
    case 0xF0: return p;
    case 0x33: return ~s;
    case 0x55: return ~d;
    case 0xEE: return s | d;
    case 0x88: return s & d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0xC0: return p & s;
    case 0x44: return s & ~d;
    case 0x11: return ~(s | d);
    case 0xBB: return ~s | d;
    // Bit i of the code is the result for P = bit 2, S = bit 1 and D = bit 0 of i, so each set bit
    // adds one AND term. For 0xC0, bits 6 and 7 give P&S&~D and P&S&D, which together are P&S. The
    // cases above are shortcuts to the same results.
    default: {
      uint32_t r = 0;
      for (int i = 0; i < 8; ++i) {
        if (!((code >> i) & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
      }
      return r;
    }
  }
}

// An operand matters if flipping it changes some result, so each test compares the half of the
// truth table where it is 1 with the half where it is 0. For 0xCC the source halves are 0x33 and
// 0, so the source is used; for 0xF0 both are 0x30, so it is not.
bool UsesSource(uint8_t c) { return ((c >> 2) & 0x33) != (c & 0x33); }
bool UsesPattern(uint8_t c) { return ((c >> 4) & 0x0F) != (c & 0x0F); }
bool UsesDest(uint8_t c) { return ((c >> 1) & 0x55) != (c & 0x55); }

// Raw source pixels to raw destination pixels, with the monochrome rules.
class Converter {
 public:
  // Picks the conversion once, so that Run has no choice to make per pixel. The tables are kept as
  // pointers and must outlive the converter.
  Converter(const Surface& src, const std::vector<COLORREF>* srcTable, COLORREF srcBk, const Surface& dst,
            const std::vector<COLORREF>* dstTable, COLORREF dstText, COLORREF dstBk)
      : srcFormat_(src.format()),
        dstFormat_(dst.format()),
        srcTable_(srcTable),
        dstTable_(dstTable) {
    const bool srcMono = src.bpp() == 1, dstMono = dst.bpp() == 1;
    if (srcMono && dstMono) {
      mode_ = Mode::Same;
    } else if (srcMono) {
      // Set bits take the destination's background colour and clear bits its text colour.
      mode_ = Mode::MonoToColor;
      one_ = ColorToRaw(dstFormat_, dstBk, dstTable);
      zero_ = ColorToRaw(dstFormat_, dstText, dstTable);
    } else if (dstMono) {
      // A pixel becomes 1 where it equals the source's background colour in raw form, and 0
      // elsewhere.
      mode_ = Mode::ColorToMono;
      srcBkRaw_ = ColorToRaw(srcFormat_, srcBk, srcTable);
    } else if (srcFormat_ == dstFormat_ && (src.bpp() > 8 || (srcTable && dstTable && *srcTable == *dstTable))) {
      mode_ = Mode::Same;
    } else {
      mode_ = Mode::General;
    }
  }

  // True when raw values can be copied unchanged, which the fast paths of RasterOp depend on.
  bool Identity() const { return mode_ == Mode::Same; }

  void Run(const uint32_t* in, uint32_t* out, int n) {
    switch (mode_) {
      case Mode::Same: std::copy(in, in + n, out); return;
      case Mode::MonoToColor:
        for (int i = 0; i < n; ++i) out[i] = in[i] ? one_ : zero_;
        return;
      case Mode::ColorToMono:
        for (int i = 0; i < n; ++i) out[i] = in[i] == srcBkRaw_ ? 1 : 0;
        return;
      case Mode::General:
        for (int i = 0; i < n; ++i) {
          // Remembers the last conversion, so a run of equal pixels converts once. The memory
          // lasts across rows, which holds because formats and tables stay fixed for the
          // converter's life. haveLast_ is needed since 0 is a valid raw value.
          if (!haveLast_ || in[i] != lastIn_) {
            lastIn_ = in[i];
            lastOut_ = ColorToRaw(dstFormat_, RawToColor(srcFormat_, in[i], srcTable_), dstTable_);
            haveLast_ = true;
          }
          out[i] = lastOut_;
        }
        return;
    }
  }

 private:
  enum class Mode { Same, MonoToColor, ColorToMono, General };
  Mode mode_ = Mode::Same;
  PixelFormat srcFormat_, dstFormat_;
  const std::vector<COLORREF>* srcTable_;
  const std::vector<COLORREF>* dstTable_;
  uint32_t one_ = 1, zero_ = 0, srcBkRaw_ = 0;
  bool haveLast_ = false;
  uint32_t lastIn_ = 0, lastOut_ = 0;
};

// Column (or row) i of a destination extent of n maps to source index Map(i) of an extent of m.
inline int MapIndex(int i, int n, int m, bool flip) {
  // The product is taken in 64 bits and the division rounds down, so i below n gives an index
  // below m. Two source columns stretched to four give 0, 0, 1, 1, or 1, 1, 0, 0 when mirrored.
  const int j = static_cast<int>(static_cast<int64_t>(i) * m / n);
  return flip ? m - 1 - j : j;
}

}  // namespace

namespace detail {

// The common engine: it checks the arguments, removes negative extents, finds the usable part of
// the source, then walks the clip rectangles row by row. Each row takes one of three routes: a
// byte copy, a 16-bit copy-or-keep loop, or the general route that gathers operands and applies
// Rop3. It returns false for a needed but absent source or for numbers out of range, and true when
// there is simply nothing to draw.
bool RasterOp(DcObj& dst, int x, int y, int w, int h, const SourceView* src, int sx, int sy, int sw, int sh,
              const Surface* mask, int mx, int my, uint32_t rop4, const COLORREF* key) {
  // Bits 16 to 23 hold the operation for set mask bits and bits 24 to 31 the one for clear bits.
  // 0xAACC0020 copies the source where the mask is set and keeps the destination elsewhere.
  // Without a mask the top byte is ignored.
  const uint8_t fore = static_cast<uint8_t>(rop4 >> 16);
  const uint8_t back = mask ? static_cast<uint8_t>(rop4 >> 24) : fore;
  const bool needS = UsesSource(fore) || UsesSource(back);
  const bool needP = UsesPattern(fore) || UsesPattern(back);
  // A mask or a key asks for the destination too, because pixels left out by the key are restored
  // from dRow in the general route.
  const bool needD = UsesDest(fore) || UsesDest(back) || mask || key;
  if (needS && (!src || !src->surface)) return false;
  if (w == 0 || h == 0) return true;
  // Without a source the extents are made equal, so the call counts neither as a stretch nor as a
  // mirror.
  if (!needS) sw = w, sh = h;
  if (sw == 0 || sh == 0) return true;
  // No surface is this large: such a call draws nothing, and its sums would leave 32 bits.
  constexpr int64_t kFarthest = int64_t{1} << 28, kWidest = int64_t{1} << 20;
  for (const int64_t place : {int64_t{x}, int64_t{y}, int64_t{sx}, int64_t{sy}, int64_t{mx}, int64_t{my}})
    if (place < -kFarthest || place > kFarthest) return false;
  for (const int64_t extent : {int64_t{w}, int64_t{h}, int64_t{sw}, int64_t{sh}})
    if (extent < -kWidest || extent > kWidest) return false;

  // Negative extents cover [x + w, x); opposite signs of a pair mirror.
  const bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);
  // The mirror flags had to be taken first, since these lines erase the signs. x = 10 with w = -4
  // becomes x = 6 with w = 4.
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  if (sw < 0) sx += sw, sw = -sw;
  if (sh < 0) sy += sh, sh = -sh;
  const bool stretch = sw != w || sh != h || flipX || flipY;

  Surface* srcSurface = needS ? src->surface.get() : nullptr;
  Canvas canvas(dst, srcSurface);
  Surface& d = canvas.surface();
  const RECT D{dst.ToX(x), dst.ToY(y), dst.ToX(x) + w, dst.ToY(y) + h};
  const int S0x = needS ? sx + src->offset.x : 0, S0y = needS ? sy + src->offset.y : 0;

  // Reading and writing one surface: read from a copy taken first.
  std::shared_ptr<Surface> snapshot;
  const Surface* from = srcSurface;
  // Rows are written from the top down, so a downward move within one surface would otherwise read
  // rows it had already overwritten.
  if (srcSurface == &d) {
    snapshot = CopySurface(d);
    from = snapshot.get();
  }
  const int fromX = S0x, fromY = S0y;
  // Source pixels outside the source surface are left out.
  const int validX0 = needS ? std::max(0, -fromX) : 0;
  const int validX1 = needS ? std::min(sw, from->width() - fromX) : sw;
  const int validY0 = needS ? std::max(0, -fromY) : 0;
  const int validY1 = needS ? std::min(sh, from->height() - fromY) : sh;
  if (needS && (validX0 >= validX1 || validY0 >= validY1)) return true;

  std::optional<Converter> convert;
  if (needS) convert.emplace(*from, src->table, src->bk, d, dst.Table(), dst.state.text, dst.state.bk);
  const Paint pattern = needP ? canvas.FromBrush(dst.state.brush.get()) : Paint{};
  if (needP && pattern.kind == PaintKind::None && (fore != 0xAA || back != 0xAA)) {
    // A null brush paints nothing where the pattern matters.
    if (!needS) return true;
  }
  // Rop3 works on 32 bits, and a complement sets bits above the pixel: inverting the 16-bit value
  // 0x001F gives 0xFFFFFFE0, which the mask cuts to 0xFFE0.
  const uint32_t pixelMask = PixelMask(d.bpp());
  // The key is compared in the source's raw format, before conversion. Colours that share one raw
  // value there therefore all match it.
  const uint32_t keyRaw = key && needS ? ColorToRaw(from->format(), *key, src->table) : 0;

  // Fast path: plain copies between equal formats.
  const bool plainCopy =
      fore == 0xCC && back == 0xCC && !key && !stretch && needS && convert->Identity() && d.bpp() >= 8;
  // This is 0 below 8 bits per pixel, which is why the plain copy demands at least 8.
  const int bytesPerPixel = d.bpp() / 8;
  // Copies that only take the source or keep the destination, per pixel, between 16-bit surfaces.
  const bool copyOrKeep = needS && !plainCopy && d.bpp() == 16 && convert->Identity() &&
                          (fore == 0xCC || fore == 0xAA) && (back == 0xCC || back == 0xAA);

  // Maps columns over the full destination width, before clipping, so each clip rectangle can look
  // up its part with i0.
  std::vector<int> mapX(w);
  for (int i = 0; i < w; ++i) mapX[i] = MapIndex(i, w, sw, flipX);
  // srcRaw and srcConv are indexed by source column. The other rows are indexed from the left edge
  // of the clipped part.
  std::vector<uint32_t> srcRaw(needS ? sw : 0), srcConv(needS ? sw : 0), sRow(w), pRow(w), dRow(w), out(w);
  std::vector<uint8_t> skip(w);
  // cachedRow stays valid from one clip rectangle to the next because the cached row covers the
  // whole valid source width. lastRow is trusted only after the first row of a part, since a
  // previous rectangle may have covered other columns.
  int cachedRow = -1, lastRow = -1;

  for (const RECT& clip : canvas.clip()) {
    RECT part;
    if (!IntersectRect(&part, D, clip)) continue;
    const int n = part.right - part.left;
    const int i0 = part.left - D.left;
    for (int yy = part.top; yy < part.bottom; ++yy) {
      // Counted from the unclipped top edge, so clipping does not shift which source row is shown.
      const int j = yy - D.top;
      const int srow = needS ? MapIndex(j, h, sh, flipY) : 0;
      if (needS && (srow < validY0 || srow >= validY1)) continue;
      if (plainCopy) {
        // There is no stretch here, so destination and source columns agree and the two ranges can
        // be intersected directly.
        const int a = std::max(i0, validX0), b = std::min(i0 + n, validX1);
        if (a >= b) continue;
        std::memmove(d.Row(yy) + static_cast<size_t>(D.left + a) * bytesPerPixel,
                     from->Row(fromY + srow) + static_cast<size_t>(fromX + a) * bytesPerPixel,
                     static_cast<size_t>(b - a) * bytesPerPixel);
        continue;
      }
      if (copyOrKeep) {
        // 16-bit copies through a mask, a colour key or a stretch, straight between the rows.
        const auto* srcRow = reinterpret_cast<const uint16_t*>(from->Row(fromY + srow)) + fromX;
        auto* dstRow = reinterpret_cast<uint16_t*>(d.Row(yy)) + part.left;
        const int mrow = my + j;
        const uint8_t* maskRow = mask && mrow >= 0 && mrow < mask->height() ? mask->Row(mrow) : nullptr;
        // Without a mask both codes are equal, and since the source is needed they must be 0xCC
        // here, so this branch is a pure copy.
        if (!mask && !key) {
          // A stretch: rows that come from the same source row repeat the row above.
          if (yy > part.top && srow == lastRow) {
            std::memcpy(dstRow, reinterpret_cast<const uint16_t*>(d.Row(yy - 1)) + part.left,
                        2 * static_cast<size_t>(n));
            continue;
          }
          lastRow = srow;
          for (int i = 0; i < n; ++i) {
            const int col = mapX[i0 + i];
            if (col >= validX0 && col < validX1) dstRow[i] = srcRow[col];
          }
          continue;
        }
        const int m0 = mx + i0;
        // These conditions prove once for the row that all its mask and source columns are in
        // range, so the loop needs no test per pixel.
        if (mask && !key && !stretch && maskRow && fore == 0xAA && back == 0xCC && m0 >= 0 && m0 + n <= mask->width() &&
            i0 >= validX0 && i0 + n <= validX1) {
          // The skin's masked image: copy where the mask bit is clear.
          for (int i = 0; i < n; ++i) {
            const int m = m0 + i;
            // Mask bits run from the high bit down: column 10 is bit 0x20 of byte 1.
            if (!(maskRow[m >> 3] & (0x80 >> (m & 7)))) dstRow[i] = srcRow[i0 + i];
          }
          continue;
        }
        for (int i = 0; i < n; ++i) {
          const int col = mapX[i0 + i];
          if (col < validX0 || col >= validX1) continue;
          const uint16_t v = srcRow[col];
          if (key && v == keyRaw) continue;
          if (mask) {
            const int mcol = mx + i0 + i;
            // A position outside the mask counts as a clear bit and so takes the back operation.
            // The general route below follows the same rule.
            const bool bit =
                maskRow && mcol >= 0 && mcol < mask->width() && ((maskRow[mcol >> 3] >> (7 - (mcol & 7))) & 1);
            if ((bit ? fore : back) != 0xCC) continue;
          }
          dstRow[i] = v;
        }
        continue;
      }
      if (needS) {
        // A vertical stretch asks for the same source row several times; it is read and converted
        // once.
        if (srow != cachedRow) {
          ReadRawRow(*from, fromY + srow, fromX + validX0, validX1 - validX0, srcRaw.data() + validX0);
          convert->Run(srcRaw.data() + validX0, srcConv.data() + validX0, validX1 - validX0);
          cachedRow = srow;
        }
        for (int i = 0; i < n; ++i) {
          const int col = mapX[i0 + i];
          const bool inside = col >= validX0 && col < validX1;
          // The range test comes first, so srcRaw is not read for a column outside it. The key
          // looks at the raw value, not the converted one.
          skip[i] = !inside || (key && srcRaw[col] == keyRaw);
          sRow[i] = inside ? srcConv[col] : 0;
        }
      } else {
        std::fill(skip.begin(), skip.begin() + n, 0);
      }
      if (needP) {
        if (pattern.kind == PaintKind::Pattern) {
          // The remainder of a negative number is negative in C++, so the height is added and the
          // remainder taken again. With yy = 2, origin 5 and height 8, -3 becomes pattern row 5.
          const int py = ((yy - pattern.org.y) % pattern.ph + pattern.ph) % pattern.ph;
          for (int i = 0; i < n; ++i) {
            const int px = ((part.left + i - pattern.org.x) % pattern.pw + pattern.pw) % pattern.pw;
            pRow[i] = pattern.pattern[static_cast<size_t>(py) * pattern.pw + px];
          }
        } else {
          std::fill(pRow.begin(), pRow.begin() + n, pattern.raw);
        }
      }
      if (needD) ReadRawRow(d, yy, part.left, n, dRow.data());
      if (mask) {
        const int mrow = my + j;
        for (int i = 0; i < n; ++i) {
          const int mcol = mx + i0 + i;
          const bool bit =
              mrow >= 0 && mrow < mask->height() && mcol >= 0 && mcol < mask->width() && mask->GetRaw(mcol, mrow) != 0;
          out[i] = Rop3(bit ? fore : back, pRow[i], sRow[i], dRow[i]) & pixelMask;
        }
      } else {
        for (int i = 0; i < n; ++i) out[i] = Rop3(fore, pRow[i], sRow[i], dRow[i]) & pixelMask;
      }
      // The whole row is written back below, so skipped pixels must first get their old values.
      if (needD)
        for (int i = 0; i < n; ++i)
          if (skip[i]) out[i] = dRow[i];
      // dRow was not filled in this case, so each skipped pixel is fetched on its own and a row
      // without any costs no extra read.
      if (needS && !needD) {
        // Keep destination pixels whose source lies outside the source surface.
        for (int i = 0; i < n; ++i)
          if (skip[i]) {
            ReadRawRow(d, yy, part.left + i, 1, &dRow[i]);
            out[i] = dRow[i];
          }
      }
      WriteRawRow(d, yy, part.left, n, out.data());
    }
  }
  return true;
}

}  // namespace detail

namespace {

// Turns handles into objects and holds them by shared pointer until RasterOp returns. A null
// source is allowed here and is refused later if the operation needs one; a source handle that
// does not resolve fails at once.
bool Blit(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, HBITMAP maskHandle, int mx,
          int my, uint32_t rop4, const COLORREF* key) {
  auto d = GetDc(dest);
  if (!d) return false;
  std::optional<SourceView> view;
  std::shared_ptr<DcObj> s;
  if (src) {
    s = GetDc(src);
    if (!s) return false;
    view = ViewOf(*s);
  }
  std::shared_ptr<BitmapObj> mask;
  if (maskHandle) {
    mask = GetBitmap(maskHandle);
    // RasterOp tests mask bits directly in the row bytes, so other depths cannot serve as a mask.
    if (!mask || mask->surface->bpp() != 1) return false;
  }
  // The mask is read without its lock: masks are bitmaps the caller owns and does not draw into meanwhile.
  return RasterOp(*d, x, y, w, h, view ? &*view : nullptr, sx, sy, sw, sh, mask ? mask->surface.get() : nullptr, mx, my,
                  rop4, key);
}

}  // namespace

// The source handle is dropped when the operation does not use it, so an invalid one cannot make a
// pure fill fail.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, uint32_t rop) {
  const uint8_t code = static_cast<uint8_t>(rop >> 16);
  return Blit(dest, x, y, width, height, UsesSource(code) ? src : nullptr, srcX, srcY, width, height, nullptr, 0, 0,
              rop, nullptr);
}

// Extents may be negative, and RasterOp mirrors an axis whose two extents differ in sign. The
// source handle is dropped under the same condition as in BitBlt.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                uint32_t rop) {
  const uint8_t code = static_cast<uint8_t>(rop >> 16);
  return Blit(dest, x, y, width, height, UsesSource(code) ? src : nullptr, srcX, srcY, srcWidth, srcHeight, nullptr, 0,
              0, rop, nullptr);
}

bool MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, HBITMAP mask, int maskX,
             int maskY, uint32_t rop4) {
  // Without a mask the foreground operation applies everywhere: 0xAACC0020 is reduced to
  // 0x00CC0020, a plain copy.
  if (!mask) return BitBlt(dest, x, y, width, height, src, srcX, srcY, rop4 & 0x00FFFFFF);
  return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, mask, maskX, maskY, rop4, nullptr);
}

bool PatBlt(HDC dest, int x, int y, int width, int height, uint32_t rop) {
  const uint8_t code = static_cast<uint8_t>(rop >> 16);
  // There is no source to read, so an operation such as SRCCOPY is refused while PATCOPY passes.
  if (UsesSource(code)) return false;
  return Blit(dest, x, y, width, height, nullptr, 0, 0, width, height, nullptr, 0, 0, rop, nullptr);
}

bool TransparentImage(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                      int srcHeight, COLORREF transparent) {
  // Negative extents are refused, so this call does not mirror, unlike StretchBlt.
  if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return false;
  // Drops the top byte, leaving just the three colour channels for the comparison.
  const COLORREF key = transparent & 0xFFFFFF;
  return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, nullptr, 0, 0, SRCCOPY, &key);
}

// Works out by region arithmetic which pixels can move and which are left to repaint, then copies
// the first group. Scrolling a fully visible area of rows 0 to 99 by dy = -10 fills rows 0 to 89
// and reports 90 to 99 as uncovered. If nothing can move, the whole target is reported.
bool ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect) {
  auto dc = GetDc(hdc);
  if (!dc) return false;
  const int ox = dc->origin.x + dc->state.viewportOrg.x, oy = dc->origin.y + dc->state.viewportOrg.y;
  Region visible = dc->Clip();
  visible.Offset(-ox, -oy);  // logical coordinates from here
  const RECT area = scroll ? Normalized(*scroll) : visible.Bounds();
  Region target = Region::FromRect(clip ? Normalized(*clip) : area);
  target.Intersect(visible);
  Region moved = Region::FromRect(area);
  // The area is cut to the visible region before the shift, so pixels whose source is hidden are
  // not copied and end up in the uncovered region.
  moved.Intersect(visible);
  moved.Offset(dx, dy);
  moved.Intersect(target);
  Region uncovered = target;
  uncovered.Subtract(moved);

  if (!moved.Empty()) {
    // Copy only into what the move fills: a temporary clip of the moved area.
    const std::optional<Region> savedClip = dc->state.clip;
    Region device = moved;
    // The viewport origin alone is added back, whereas the shift to logical coordinates above
    // removed the DC's origin as well.
    device.Offset(dc->state.viewportOrg.x, dc->state.viewportOrg.y);
    dc->state.clip = std::move(device);
    const SourceView view = ViewOf(*dc);
    // The full area is passed and the temporary clip limits what is written. Source and
    // destination are the same surface, so RasterOp reads from a snapshot and overlap does no
    // harm.
    RasterOp(*dc, area.left + dx, area.top + dy, area.right - area.left, area.bottom - area.top, &view, area.left,
             area.top, area.right - area.left, area.bottom - area.top, nullptr, 0, 0, SRCCOPY, nullptr);
    // The caller's clip must come back before returning, or later drawing on this DC would stay
    // confined to the moved area.
    dc->state.clip = savedClip;
  }
  if (updateRect) *updateRect = uncovered.Bounds();
  if (update) {
    // Both outputs are in logical coordinates. A handle that does not resolve to a region is
    // ignored and the scroll still succeeds.
    auto r = Get<RegionObj>(update, Kind::Region);
    if (r) r->region = uncovered;
  }
  return true;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  auto dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  Canvas canvas(*dc);
  const int sx = dc->ToX(x), sy = dc->ToY(y);
  // A point outside the visible area gives CLR_INVALID, the same answer as for an invalid DC.
  if (!canvas.Visible(sx, sy)) return CLR_INVALID;
  return RawToColor(canvas.surface().format(), canvas.surface().GetRaw(sx, sy), dc->Table());
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  Canvas canvas(*dc);
  const int sx = dc->ToX(x), sy = dc->ToY(y);
  if (!canvas.Visible(sx, sy)) return CLR_INVALID;
  const uint32_t raw = canvas.Raw(color);
  canvas.surface().SetRaw(sx, sy, raw);
  // Returns the colour as stored, converted back from the raw value, which can differ from the
  // request when the format has fewer colours.
  return RawToColor(canvas.surface().format(), raw, dc->Table());
}

// ---- Gradients and blending ---------------------------------------------------------------------------

bool GradientFill(HDC hdc, const TRIVERTEX* vertices, uint32_t vertexCount, const void* mesh, uint32_t meshCount,
                  uint32_t mode) {
  auto dc = GetDc(hdc);
  if (!dc || !vertices || !mesh) return false;
  if (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V) return false;
  const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
  // All indices are checked before the first rectangle is drawn, so a bad mesh leaves the surface
  // untouched.
  for (uint32_t m = 0; m < meshCount; ++m)
    if (rects[m].UpperLeft >= vertexCount || rects[m].LowerRight >= vertexCount) return false;
  Canvas canvas(*dc);
  Surface& s = canvas.surface();
  const std::vector<COLORREF>* table = dc->Table();
  const bool alpha = s.bpp() == 32;
  for (uint32_t m = 0; m < meshCount; ++m) {
    TRIVERTEX a = vertices[rects[m].UpperLeft], b = vertices[rects[m].LowerRight];
    const bool horizontal = mode == GRADIENT_FILL_RECT_H;
    // The colours run from the vertex at the lower coordinate to the other.
    if ((horizontal && a.x > b.x) || (!horizontal && a.y > b.y)) std::swap(a, b);
    // The swap orders the vertices along the gradient axis alone; the other axis may still be
    // reversed and is put right here.
    const RECT logical = Normalized({a.x, a.y, b.x, b.y});
    const RECT R{dc->ToX(logical.left), dc->ToY(logical.top), dc->ToX(logical.right), dc->ToY(logical.bottom)};
    const int extent = horizontal ? R.right - R.left : R.bottom - R.top;
    // Besides skipping empty rectangles, this keeps the divisor in lerp above zero.
    if (extent <= 0) continue;
    // Interpolates 16-bit channels and keeps the high byte. From 0 to 0xFF00 over 4 steps the
    // values are 0, 63, 127 and 191: the end colour itself is not reached, because i stays below
    // extent.
    auto lerp = [&](uint16_t c0, uint16_t c1, int i) {
      return static_cast<uint32_t>((c0 + (static_cast<int64_t>(c1) - c0) * i / extent) >> 8);
    };
    auto rawAt = [&](int i) {
      uint32_t raw =
          ColorToRaw(s.format(),
                     RGB(static_cast<uint8_t>(lerp(a.Red, b.Red, i)), static_cast<uint8_t>(lerp(a.Green, b.Green, i)),
                         static_cast<uint8_t>(lerp(a.Blue, b.Blue, i))),
                     table);
      // On 32-bit surfaces the top byte is replaced with the interpolated vertex alpha.
      if (alpha) raw = (raw & 0x00FFFFFF) | (lerp(a.Alpha, b.Alpha, i) << 24);
      return raw;
    };
    Paint p;
    p.kind = PaintKind::Solid;
    if (horizontal) {
      // The colours depend on the column alone, so one row is computed and reused for all rows and
      // clip rectangles. The copy starts at the clipped column's offset to keep the gradient in
      // place.
      std::vector<uint32_t> row(extent);
      for (int i = 0; i < extent; ++i) row[i] = rawAt(i);
      for (const RECT& clip : canvas.clip()) {
        RECT part;
        if (!IntersectRect(&part, R, clip)) continue;
        for (int y = part.top; y < part.bottom; ++y)
          WriteRawRow(s, y, part.left, part.right - part.left, row.data() + (part.left - R.left));
      }
    } else {
      // Each row of a vertical gradient has a single colour, so it is drawn as one solid span.
      for (int i = 0; i < extent; ++i) {
        p.raw = rawAt(i);
        canvas.Span(R.top + i, R.left, R.right, p);
      }
    }
  }
  return true;
}

bool AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                BLENDFUNCTION blend) {
  auto d = GetDc(dest);
  auto sdc = GetDc(src);
  if (!d || !sdc || blend.BlendOp != AC_SRC_OVER) return false;
  if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return false;
  if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0) return true;
  const SourceView view = ViewOf(*sdc);
  const Surface& ss = *view.surface;
  const int S0x = srcX + view.offset.x, S0y = srcY + view.offset.y;
  // The source rectangle must lie wholly inside the surface, whereas RasterOp leaves out the
  // pixels beyond it. This lets the loop below read without range tests.
  if (S0x < 0 || S0y < 0 || S0x + srcWidth > ss.width() || S0y + srcHeight > ss.height()) return false;
  const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
  // Per-pixel alpha comes from the top byte of the raw value, which only a 32-bit source has.
  if (perPixel && ss.bpp() != 32) return false;
  std::shared_ptr<Surface> snapshot;
  Canvas canvas(*d, const_cast<Surface*>(&ss));
  Surface& ds = canvas.surface();
  const Surface* from = &ss;
  // Blending a surface onto itself would otherwise read pixels that are already blended.
  if (&ss == &ds) {
    snapshot = CopySurface(ss);
    from = snapshot.get();
  }
  const std::vector<COLORREF>* dstTable = d->Table();
  const RECT D{d->ToX(x), d->ToY(y), d->ToX(x) + width, d->ToY(y) + height};
  const uint32_t sca = blend.SourceConstantAlpha;
  for (const RECT& clip : canvas.clip()) {
    RECT part;
    if (!IntersectRect(&part, D, clip)) continue;
    for (int yy = part.top; yy < part.bottom; ++yy) {
      // Scaling takes the nearest source pixel by MapIndex, without filtering.
      const int sy = S0y + MapIndex(yy - D.top, height, srcHeight, false);
      for (int xx = part.left; xx < part.right; ++xx) {
        const int sx = S0x + MapIndex(xx - D.left, width, srcWidth, false);
        const uint32_t raw = from->GetRaw(sx, sy);
        const COLORREF sc = RawToColor(from->format(), raw, view.table);
        const COLORREF dc = RawToColor(ds.format(), ds.GetRaw(xx, yy), dstTable);
        uint32_t channels[3];
        const uint32_t sv[3] = {GetRValue(sc), GetGValue(sc), GetBValue(sc)};
        const uint32_t dv[3] = {GetRValue(dc), GetGValue(dc), GetBValue(dc)};
        if (perPixel) {
          // Premultiplied source: dst = src * sca + dst * (1 - srcAlpha * sca).
          const uint32_t a = ((raw >> 24) * sca + 127) / 255;
          // The sum can pass 255 when a source channel is larger than its alpha allows: 255 with
          // alpha 0 over a destination of 255 gives 510, which is held at 255.
          for (int c = 0; c < 3; ++c)
            channels[c] = std::min(255u, (sv[c] * sca + 127) / 255 + (dv[c] * (255 - a) + 127) / 255);
        } else {
          // Both products are summed before one rounded division. Source 200 over 100 with a
          // constant alpha of 128 gives 150; an alpha of 0 keeps the destination colour and 255
          // takes the source.
          for (int c = 0; c < 3; ++c) channels[c] = (sv[c] * sca + dv[c] * (255 - sca) + 127) / 255;
        }
        ds.SetRaw(xx, yy,
                  ColorToRaw(ds.format(),
                             RGB(static_cast<uint8_t>(channels[0]), static_cast<uint8_t>(channels[1]),
                                 static_cast<uint8_t>(channels[2])),
                             dstTable));
      }
    }
  }
  return true;
}

}  // namespace plat::gdi
