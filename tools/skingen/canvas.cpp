/*
 * Rasterises shapes into a floating-point RGB picture and turns the picture, or a 1-bit mask, into
 * the bytes of an image file. A shape is a bounding box plus a closure that tests one point, and
 * shapes combine by wrapping each other's closures. Fill walks the box clipped to the picture,
 * measures each pixel's coverage and blends through Put. Colours stay unrounded until an encoder
 * passes them through Byte. BMP fields are written low byte first and PNG fields high byte first,
 * so each format has its own helpers.
 */
#include "canvas.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace skingen {
namespace {

// Samples per pixel side: 16 points in all, so coverage moves in steps of 1/16.
constexpr int kSamples = 4;
constexpr float kPi = 3.14159265358979f;

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// File header and BITMAPINFOHEADER for a bottom-up picture of `bitCount` bits with `paletteSize` colours.
std::vector<uint8_t> BmpHeader(int width, int height, int bitCount, uint32_t paletteSize, uint32_t imageBytes) {
  std::vector<uint8_t> out;
  // The palette sits between the headers and the pixels: 54 with no palette, 62 with two colours.
  // The caller appends the palette entries itself, straight after this header.
  const uint32_t offset = 14 + 40 + paletteSize * 4;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + imageBytes);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  // A positive height marks the rows as bottom-up, so the callers must write the last row first.
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bitCount));
  Put32(out, 0);
  Put32(out, imageBytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, paletteSize);
  Put32(out, 0);
  return out;
}

// Clamps before narrowing, so an overshoot saturates instead of wrapping: 254.6 gives 255, -3
// gives 0.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Distance from p to the segment ab.
float SegmentDistance(Point p, Point a, Point b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  // A zero-length segment takes t = 0 and measures to a, so a Capsule with equal ends becomes a
  // disc.
  float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  const float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

Colour Hex(uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
          static_cast<float>(rgb & 0xFF)};
}

Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Shape RoundRect(float x, float y, float w, float h, float radius) {
  // Limiting the radius to half the shorter side keeps the clamp bounds below in order; std::clamp
  // is undefined when they are reversed. A 20 x 10 box asked for radius 8 gets 5.
  const float r = std::min({radius, w / 2, h / 2});
  return {x, y, x + w, y + h, [=](float px, float py) {
            if (px < x || py < y || px >= x + w || py >= y + h) return false;
            // Nearest point of the box inset by r, so only corner points are tested against a
            // circle. For a 20 x 10 box at the origin with r = 4, point (1, 1) clamps to (4, 4): 9
            // + 9 exceeds 16, so it is outside.
            const float cx = std::clamp(px, x + r, x + w - r), cy = std::clamp(py, y + r, y + h - r);
            const float dx = px - cx, dy = py - cy;
            return dx * dx + dy * dy <= r * r;
          }};
}

Shape Circle(float cx, float cy, float r) {
  return {cx - r, cy - r, cx + r, cy + r, [=](float px, float py) {
            const float dx = px - cx, dy = py - cy;
            return dx * dx + dy * dy <= r * r;
          }};
}

Shape Polygon(std::vector<Point> points) {
  // Starts inside out so the first point sets all four sides. With no points it stays that way and
  // Fill's loops do not run.
  float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
  for (const Point& p : points) {
    l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
  }
  return {l, t, r, b, [points = std::move(points)](float px, float py) {
            bool in = false;
            for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
              const Point& a = points[i];
              const Point& c = points[j];
              // Even-odd rule: each edge crossed by a ray going right flips the answer, so doubly
              // covered areas become holes. A horizontal edge fails the first test, which keeps
              // the division from seeing zero.
              if ((a.y > py) != (c.y > py) && px < (c.x - a.x) * (py - a.y) / (c.y - a.y) + a.x) in = !in;
            }
            return in;
          }};
}

Shape Capsule(Point a, Point b, float width) {
  const float h = width / 2;
  return {std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + h, std::max(a.y, b.y) + h,
          [=](float px, float py) {
            return SegmentDistance({px, py}, a, b) <= h;
          }};
}

Shape Arc(float cx, float cy, float r, float width, float fromDeg, float toDeg) {
  const float h = width / 2;
  return {cx - r - h, cy - r - h, cx + r + h, cy + r + h, [=](float px, float py) {
            const float dx = px - cx, dy = py - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (std::fabs(d - r) > h) return false;
            float deg = std::atan2(dy, dx) * 180.0f / kPi;
            // atan2 gives -180..180, so an arc past 180 needs a turn added: from 200 to 340, a
            // point straight above the centre has -90, becomes 270 and is inside.
            if (deg < fromDeg) deg += 360.0f;
            return deg >= fromDeg && deg <= toDeg;
          }};
}

Shape Union(std::vector<Shape> shapes) {
  float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
  for (const Shape& s : shapes) {
    l = std::min(l, s.left), t = std::min(t, s.top), r = std::max(r, s.right), b = std::max(b, s.bottom);
  }
  return {l, t, r, b, [shapes = std::move(shapes)](float px, float py) {
            return std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) { return s.inside(px, py); });
          }};
}

Shape Minus(Shape a, Shape b) {
  // Removing b can only shrink a, so a's box still holds the result.
  return {a.left, a.top, a.right, a.bottom,
          [a, b](float px, float py) { return a.inside(px, py) && !b.inside(px, py); }};
}

Shape Outline(const Shape& outer, const Shape& inner) { return Minus(outer, inner); }

void Canvas::Put(int x, int y, Colour c, float alpha) {
  // Pixels outside the picture are dropped here, which lets Paste hang over the edges.
  if (x < 0 || y < 0 || x >= Width() || y >= Height() || alpha <= 0) return;
  Colour& p = Cell(x, y);
  p = Mix(p, c, std::min(alpha, 1.0f));
}

float Canvas::CoverageAt(const Shape& shape, int x, int y) {
  int hits = 0;
  for (int sy = 0; sy < kSamples; ++sy) {
    for (int sx = 0; sx < kSamples; ++sx) {
      // Samples sit at the centres of a 4 x 4 grid: offsets 0.125, 0.375, 0.625 and 0.875.
      if (shape.inside(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples)) ++hits;
    }
  }
  return static_cast<float>(hits) / (kSamples * kSamples);
}

void Canvas::Fill(const Shape& shape, const std::function<Colour(float, float)>& paint) {
  // Rounds the box outward so partly covered edge pixels are visited. Nothing outside the box is
  // painted, whatever the inside test says.
  const int x0 = std::max(0, static_cast<int>(std::floor(shape.left)));
  const int y0 = std::max(0, static_cast<int>(std::floor(shape.top)));
  const int x1 = std::min(Width(), static_cast<int>(std::ceil(shape.right)) + 1);
  const int y1 = std::min(Height(), static_cast<int>(std::ceil(shape.bottom)) + 1);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const float a = CoverageAt(shape, x, y);
      // The paint is asked once, at the pixel's centre; only the coverage is sampled finely.
      if (a > 0) Put(x, y, paint(x + 0.5f, y + 0.5f), a);
    }
  }
}

void Canvas::Fill(const Shape& shape, Colour c) {
  Fill(shape, [c](float, float) { return c; });
}

std::function<Colour(float, float)> Canvas::Vertical(Colour top, Colour bottom, float y0, float y1) {
  // The floor of 1 on the span avoids dividing by zero when y0 equals y1.
  return [=](float, float y) { return Mix(top, bottom, std::clamp((y - y0) / std::max(1.0f, y1 - y0), 0.0f, 1.0f)); };
}

Canvas Canvas::Crop(int x, int y, int w, int h) const {
  Canvas part(w, h, Colour{});
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      // Parts that fall outside the source keep the black fill.
      if (x + i >= 0 && y + j >= 0 && x + i < Width() && y + j < Height()) part.Put(i, j, At(x + i, y + j));
    }
  }
  return part;
}

void Canvas::Paste(const Canvas& part, int x, int y) {
  for (int j = 0; j < part.Height(); ++j) {
    for (int i = 0; i < part.Width(); ++i) Put(x + i, y + j, part.At(i, j));
  }
}

Canvas Canvas::Shrink(int factor) const {
  Canvas out(Width() / factor, Height() / factor, Colour{});
  const float weight = 1.0f / static_cast<float>(factor * factor);
  for (int y = 0; y < out.Height(); ++y) {
    for (int x = 0; x < out.Width(); ++x) {
      Colour sum;
      for (int j = 0; j < factor; ++j) {
        for (int i = 0; i < factor; ++i) {
          const Colour c = At(x * factor + i, y * factor + j);
          sum.r += c.r, sum.g += c.g, sum.b += c.b;
        }
      }
      out.Cell(x, y) = {sum.r * weight, sum.g * weight, sum.b * weight};
    }
  }
  return out;
}

namespace {

void PutBig32(std::vector<uint8_t>& v, uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<uint8_t>(x >> shift));
}

void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length, because the CRC covers the type and data but not the length.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::vector<uint8_t> Canvas::Png() const {
  // Every row with the "Sub" filter: the skin's gradients and flat panels then deflate well.
  std::vector<uint8_t> rows;
  for (int y = 0; y < Height(); ++y) {
    rows.push_back(1);
    uint8_t left[3] = {0, 0, 0};
    for (int x = 0; x < Width(); ++x) {
      const Colour c = At(x, y);
      const uint8_t rgb[3] = {Byte(c.r), Byte(c.g), Byte(c.b)};
      // The difference wraps modulo 256 and the decoder's addition wraps back: 10 after 250 is
      // stored as 16.
      for (int k = 0; k < 3; ++k) rows.push_back(static_cast<uint8_t>(rgb[k] - left[k])), left[k] = rgb[k];
    }
  }
  // Worst-case size for the buffer; compress2 replaces it with the real one, and the buffer is
  // then cut to that.
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) return {};
  packed.resize(packedSize);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBig32(header, static_cast<uint32_t>(Width()));
  PutBig32(header, static_cast<uint32_t>(Height()));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  PngChunk(out, "IHDR", header);
  PngChunk(out, "IDAT", packed);
  PngChunk(out, "IEND", {});
  return out;
}

std::vector<uint8_t> Canvas::Bmp24() const {
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16.
  const int stride = (Width() * 3 + 3) & ~3;
  std::vector<uint8_t> out = BmpHeader(Width(), Height(), 24, 0, static_cast<uint32_t>(stride * Height()));
  for (int y = Height() - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int x = 0; x < Width(); ++x) {
      const Colour c = At(x, y);
      out.push_back(Byte(c.b));
      out.push_back(Byte(c.g));
      out.push_back(Byte(c.r));
    }
    out.resize(start + static_cast<size_t>(stride), 0);
  }
  return out;
}

void Mask::Opaque(const Shape& shape, int x, int y, int w, int h) {
  for (int j = y; j < y + h && j < Height(); ++j) {
    for (int i = x; i < x + w && i < Width(); ++i) {
      // Only ever clears the transparent mark, so calls for several shapes add up. Half a pixel is
      // 8 of the 16 samples.
      if (Canvas::CoverageAt(shape, i, j) >= 0.5f) Set(i, j, false);
    }
  }
}

std::vector<uint8_t> Mask::Bmp1() const {
  const int stride = ((Width() + 31) / 32) * 4;
  std::vector<uint8_t> out = BmpHeader(Width(), Height(), 1, 2, static_cast<uint32_t>(stride * Height()));
  // The two palette entries the header counted, in index order; they must precede the pixels.
  Put32(out, 0x000000);
  Put32(out, 0xFFFFFF);
  for (int y = Height() - 1; y >= 0; --y) {
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int x = 0; x < Width(); ++x) {
      // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
      if (Transparent(x, y)) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace skingen
