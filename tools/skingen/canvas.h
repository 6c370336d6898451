#pragma once
// The generator's drawing surface: an RGB picture in floating point with shapes filled at 4 x 4 samples
// per pixel (smooth edges), and the 1-bit masks that make a tile's corners transparent.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skingen {

struct Colour {
  float r = 0, g = 0, b = 0;  // 0..255
};
Colour Hex(uint32_t rgb);
Colour Mix(Colour a, Colour b, float t);

struct Point {
  float x, y;
};

// A region of the plane: a bounding box and an inside test.
struct Shape {
  float left, top, right, bottom;
  std::function<bool(float, float)> inside;
};
Shape RoundRect(float x, float y, float w, float h, float radius);
Shape Circle(float cx, float cy, float r);
Shape Polygon(std::vector<Point> points);
// A stroke from a to b, `width` thick, with round ends.
Shape Capsule(Point a, Point b, float width);
// An arc of a circle's outline between two angles in degrees (0 = right, clockwise), `width` thick.
Shape Arc(float cx, float cy, float r, float width, float fromDeg, float toDeg);
Shape Union(std::vector<Shape> shapes);
Shape Minus(Shape a, Shape b);
Shape Outline(const Shape& outer, const Shape& inner);

// A picture's size and its cells, top row first.
template <class T>
class Grid {
 public:
  Grid() = default;
  Grid(int width, int height, T fill)
      : width_(width),
        height_(height),
        cells_(static_cast<size_t>(width) * height, fill) {}
  int Width() const { return width_; }
  int Height() const { return height_; }

 protected:
  T& Cell(int x, int y) { return cells_[static_cast<size_t>(y) * width_ + x]; }
  const T& Cell(int x, int y) const { return cells_[static_cast<size_t>(y) * width_ + x]; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<T> cells_;
};

class Canvas : public Grid<Colour> {
 public:
  Canvas() = default;
  Canvas(int width, int height, Colour fill) : Grid(width, height, fill) {}
  Colour At(int x, int y) const { return Cell(x, y); }
  void Put(int x, int y, Colour c, float alpha = 1.0f);

  // Paints where the shape covers, weighted by its coverage; `paint` gives the colour at a point.
  void Fill(const Shape& shape, const std::function<Colour(float, float)>& paint);
  void Fill(const Shape& shape, Colour c);
  // The part of pixel (x, y) that the shape covers, 0..1.
  static float CoverageAt(const Shape& shape, int x, int y);
  // A vertical gradient from `top` at y0 to `bottom` at y1.
  static std::function<Colour(float, float)> Vertical(Colour top, Colour bottom, float y0, float y1);

  Canvas Crop(int x, int y, int w, int h) const;
  void Paste(const Canvas& part, int x, int y);
  // Each `factor` x `factor` block averaged into one pixel (a partial block at the edges is left out).
  Canvas Shrink(int factor) const;

  // A 24-bit bottom-up BMP file.
  std::vector<uint8_t> Bmp24() const;
  // A PNG file of 8-bit RGB.
  std::vector<uint8_t> Png() const;
};

// 1 marks a transparent pixel (white in the file), 0 an opaque one.
class Mask : public Grid<uint8_t> {
 public:
  Mask() = default;
  Mask(int width, int height, bool transparent) : Grid(width, height, transparent ? 1 : 0) {}
  bool Transparent(int x, int y) const { return Cell(x, y) != 0; }
  void Set(int x, int y, bool transparent) { Cell(x, y) = transparent ? 1 : 0; }
  // Opaque where the shape covers at least half a pixel, within the rectangle at (x, y).
  void Opaque(const Shape& shape, int x, int y, int w, int h);
  // A 1-bit bottom-up BMP file: colour 0 black (opaque), colour 1 white (transparent).
  std::vector<uint8_t> Bmp1() const;
};

}  // namespace skingen
