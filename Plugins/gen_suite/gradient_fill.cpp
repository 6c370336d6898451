/*
 * Paints linear colour gradients into raw bitmap memory, one rectangle after another.
 * GradientFillPixels checks the arguments, splits the mode into direction and premultiplied flag,
 * and picks the Fill instance for the pixel depth. Fill orders the two corners, checks them
 * against the bitmap and computes one colour for each step along the gradient; the pixel type then
 * writes that colour across the whole breadth. Pixel565 and Pixel24 differ only in the scale of
 * their transparency weight and in how they pack and blend a pixel.
 */
#include "gen_suite/gradient_fill.h"

#include <algorithm>
#include <utility>

namespace gen_suite {

namespace gdi = plat::gdi;

namespace {

// A flag beside the direction in the mode word: the colours are already scaled by their opacity,
// so blending must not scale them again.
constexpr std::uint32_t kPremultiplied = 0x01000000;

// One step's colour: 16-bit channels, the 8-bit value in the high byte.
struct Mix {
  std::uint32_t red, green, blue, alpha;
};

// (c0 x (d - i) + c1 x i) / d in 64 bits: the products leave 32 bits once d passes 32768.
std::uint32_t Channel(std::uint16_t c0, std::uint16_t c1, std::int64_t d, std::int64_t i) {
  // From 0 to 65280 over 4 steps, step 1 gives 65280 / 4 = 16320, which is 63 in the high byte.
  // Since i stops at d - 1, the second colour itself is never reached.
  return static_cast<std::uint32_t>((std::int64_t{c0} * (d - i) + std::int64_t{c1} * i) / d);
}

struct Pixel565 {
  static constexpr std::uint32_t kMax = 32;
  // Scales alpha to 0-32, so that 65535 gives exactly kMax and 32768 gives 16.
  static std::uint32_t Weight(std::uint32_t alpha) { return (alpha << 5) / 65535; }
  // `a` is the transparency weight; `blend` false writes the colour as it is.
  static void Put(std::uint8_t* at, const Mix& m, std::uint32_t a, bool blend, bool premultiplied) {
    std::uint16_t old;
    // Copied bytewise, so the pixel address needs no 16-bit alignment.
    std::copy_n(at, 2, reinterpret_cast<std::uint8_t*>(&old));
    // Keeps the top 5, 6 and 5 bits of the channels, each moved to its place: green 0xFF00 becomes
    // 0x07E0.
    std::uint32_t r = m.red & 0xF800, g = (m.green >> 5) & 0x07E0, b = (m.blue >> 11) & 0x1F;
    if (blend) {
      if (a == kMax) return;
      if (!premultiplied) {
        // The weight adds 5 bits, so each shift is 5 more than in the plain case above. Red 0xF800
        // with a = 16 gives 0x7C00, masked to 0x7800.
        r = ((m.red * (kMax - a)) >> 5) & 0xF800;
        g = ((m.green * (kMax - a)) >> 10) & 0x07E0;
        b = (m.blue * (kMax - a)) >> 16;
      }
      // Red and blue are scaled in one multiplication: the bits red loses fall into the gap where
      // green was, above blue, and the mask removes them.
      const std::uint32_t redBlue = ((old & 0xF81Fu) * a >> 5) & 0xF81F;
      const std::uint32_t green = ((old & 0x07E0u) * a >> 5) & 0x07E0;
      // Each field saturates: a carry must not spill into the neighbouring channel.
      r = std::min<std::uint32_t>(r + (redBlue & 0xF800), 0xF800);
      g = std::min<std::uint32_t>(g + green, 0x07E0);
      b = std::min<std::uint32_t>(b + (redBlue & 0x1F), 0x1F);
    }
    const auto value = static_cast<std::uint16_t>(r | g | b);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&value), 2, at);
  }
  static constexpr int kBytes = 2;
};

struct Pixel24 {
  static constexpr std::uint32_t kMax = 256;
  static std::uint32_t Weight(std::uint32_t alpha) { return (alpha << 8) / 65535; }
  static void Put(std::uint8_t* at, const Mix& m, std::uint32_t a, bool blend, bool premultiplied) {
    // In the order the bytes lie in memory.
    const std::uint32_t channels[3] = {m.blue, m.green, m.red};
    if (blend && a == kMax) return;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t c = channels[k];
      if (!blend) {
        at[k] = static_cast<std::uint8_t>(c >> 8);
        continue;
      }
      // For 0xFF00 with a = 128 the own share is 127; an old value of 100 adds 50, giving 177. The
      // limit of 255 matters for premultiplied colours, whose sum can go higher.
      const std::uint32_t own = premultiplied ? c >> 8 : (c * (kMax - a)) >> 16;
      at[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(own + ((at[k] * a) >> 8), 255));
    }
  }
  static constexpr int kBytes = 3;
};

template <typename Format>
bool Fill(const DibPixels& dib, const gdi::TRIVERTEX* vertices, std::uint32_t vertexCount,
          const gdi::GRADIENT_RECT* rects, std::uint32_t rectCount, bool vertical, bool premultiplied) {
  for (std::uint32_t n = 0; n < rectCount; ++n) {
    // Both indices are checked before either vertex is read.
    if (rects[n].UpperLeft >= vertexCount || rects[n].LowerRight >= vertexCount) return false;
    gdi::TRIVERTEX first = vertices[rects[n].UpperLeft], second = vertices[rects[n].LowerRight];
    const auto along = [vertical](const gdi::TRIVERTEX& v) { return std::int64_t{vertical ? v.y : v.x}; };
    const auto across = [vertical](const gdi::TRIVERTEX& v) { return std::int64_t{vertical ? v.x : v.y}; };
    // Swaps whole vertices, so each colour stays with its own end when the corners come in reverse
    // order.
    if (along(first) > along(second)) std::swap(first, second);
    const std::int64_t start = along(first), end = along(second);
    const std::int64_t low = std::min(across(first), across(second)), high = std::max(across(first), across(second));
    // The whole span on both axes must lie inside the pixels, whichever vertex holds which corner.
    const std::int64_t length = vertical ? dib.height : dib.width, breadth = vertical ? dib.width : dib.height;
    // The far edges are exclusive, so an end equal to the width or height still fits.
    if (start < 0 || end > length || low < 0 || high > breadth) return false;
    const std::int64_t d = end - start;
    // An empty span paints nothing and is no failure; going on would make Channel divide by zero.
    if (d < 1) continue;
    // Decided once per rectangle: with both alphas 0 the pixels are overwritten without being read
    // for blending.
    const bool blend = first.Alpha != 0 || second.Alpha != 0;
    for (std::int64_t i = 0; i < d; ++i) {
      const Mix m{Channel(first.Red, second.Red, d, i), Channel(first.Green, second.Green, d, i),
                  Channel(first.Blue, second.Blue, d, i), Channel(first.Alpha, second.Alpha, d, i)};
      const std::uint32_t a = Format::Weight(m.alpha);
      for (std::int64_t j = low; j < high; ++j) {
        const std::int64_t x = vertical ? j : start + i, y = vertical ? start + i : j;
        Format::Put(dib.bits + y * dib.stride + x * Format::kBytes, m, a, blend, premultiplied);
      }
    }
  }
  return true;
}

}  // namespace

bool GradientFillPixels(const DibPixels& dib, const gdi::TRIVERTEX* vertices, std::uint32_t vertexCount,
                        const gdi::GRADIENT_RECT* rects, std::uint32_t rectCount, std::uint32_t mode) {
  if (!dib.bits || !vertices || !rects) return false;
  // With the flag removed only the direction is left: 0x01000001 is a premultiplied vertical fill.
  const std::uint32_t axis = mode & ~kPremultiplied;
  if (axis != gdi::GRADIENT_FILL_RECT_H && axis != gdi::GRADIENT_FILL_RECT_V) return false;
  const bool vertical = axis == gdi::GRADIENT_FILL_RECT_V, premultiplied = (mode & kPremultiplied) != 0;
  switch (dib.bitsPerPixel) {
    case 16: return Fill<Pixel565>(dib, vertices, vertexCount, rects, rectCount, vertical, premultiplied);
    case 24: return Fill<Pixel24>(dib, vertices, vertexCount, rects, rectCount, vertical, premultiplied);
    default: return false;
  }
}

}  // namespace gen_suite
