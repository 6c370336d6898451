/*
 * Stores pixels at 1, 8, 16, 24 or 32 bits and converts between raw values and COLORREF. A Surface
 * fixes its stride and buffer when built, and GetRaw and SetRaw reach pixels through Row, which
 * hides bottom-up order. RawToColor and ColorToRaw need only a format and an optional colour
 * table; ReadColor chains GetRaw into RawToColor. Nothing here checks coordinates or takes the
 * surface's mutex, so callers must do both.
 */
#include "platform/gdi/surface.h"

#include <bit>
#include <cstring>

namespace plat::gdi {
namespace {

struct Channel {
  int shift;
  int bits;
};
// A zero mask is answered first because countr_zero would give 32, too far to shift a 32-bit
// value. Masks must be one unbroken run of bits: 0x07E0 gives shift 5 and 6 bits.
Channel ChannelOf(uint32_t mask) {
  if (mask == 0) return {0, 0};
  return {std::countr_zero(mask), std::popcount(mask)};
}

// Widens a channel of `bits` bits to 8 by repeating its top bits (5-bit 31 -> 255).
uint32_t Expand(uint32_t v, int bits) {
  if (bits >= 8) return v >> (bits - 8);
  // Without this return, a zero-bit channel would never advance the loop below and would divide by
  // zero after it.
  if (bits == 0) return 0;
  uint32_t out = 0;
  // For 5 bits the loop runs twice and builds 10 bits, so total is 10 and two low bits are
  // dropped: 16 becomes 528, then 132.
  for (int have = 0; have < 8; have += bits) out = (out << bits) | v;
  const int total = ((8 + bits - 1) / bits) * bits;
  return (out >> (total - 8)) & 0xFF;
}

uint32_t Pack(uint32_t v8, Channel c) {
  if (c.bits == 0) return 0;
  // Narrowing cuts the low bits without rounding, so a value widened by Expand comes back
  // unchanged: 132 >> 3 is 16 again.
  const uint32_t v = c.bits >= 8 ? v8 << (c.bits - 8) : v8 >> (8 - c.bits);
  return v << c.shift;
}

int Distance(COLORREF a, COLORREF b) {
  const int dr = GetRValue(a) - GetRValue(b), dg = GetGValue(a) - GetGValue(b), db = GetBValue(a) - GetBValue(b);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

// The stride rounds the row's bits up to whole rowAlign units: 10 pixels at 24 bits are 240 bits,
// which become 32 bytes with rowAlign 4. The 64-bit product avoids overflow, and pixels_ must stay
// declared after stride_ and height_.
Surface::Surface(int width, int height, PixelFormat format, int rowAlign, bool bottomUp)
    : width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      format_(format),
      stride_(static_cast<int>(((static_cast<int64_t>(width_) * format.bpp + 8 * rowAlign - 1) / (8 * rowAlign)) *
                               rowAlign)),
      bottomUp_(bottomUp),
      pixels_(static_cast<size_t>(stride_) * height_) {
  if (format.bpp == 1) colors = {RGB(0, 0, 0), RGB(255, 255, 255)};
}

uint32_t Surface::GetRaw(int x, int y) const {
  const uint8_t* row = Row(y);
  switch (format_.bpp) {
    // The leftmost pixel is the top bit: x = 10 reads byte 1, bit 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 8: return row[x];
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      return v;
    }
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<uint32_t>(row[3 * x + 2]) << 16);
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

void Surface::SetRaw(int x, int y, uint32_t raw) {
  uint8_t* row = Row(y);
  switch (format_.bpp) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((raw & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(raw); break;
    case 16: {
      const uint16_t v = static_cast<uint16_t>(raw);
      std::memcpy(row + 2 * x, &v, 2);
      break;
    }
    case 24:
      row[3 * x] = static_cast<uint8_t>(raw);
      row[3 * x + 1] = static_cast<uint8_t>(raw >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(raw >> 16);
      break;
    default: std::memcpy(row + 4 * x, &raw, 4); break;
  }
}

COLORREF RawToColor(const PixelFormat& format, uint32_t raw, const std::vector<COLORREF>* table) {
  switch (format.bpp) {
    case 1:
    case 8:
      // An index past the table's end falls through to black and white or a grey ramp.
      if (table && raw < table->size()) return (*table)[raw];
      if (format.bpp == 1) return raw ? RGB(255, 255, 255) : RGB(0, 0, 0);
      return RGB(static_cast<uint8_t>(raw), static_cast<uint8_t>(raw), static_cast<uint8_t>(raw));
    case 24: return RGB(static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw));
    default: {
      const Channel r = ChannelOf(format.rmask), g = ChannelOf(format.gmask), b = ChannelOf(format.bmask);
      return RGB(static_cast<uint8_t>(Expand((raw & format.rmask) >> r.shift, r.bits)),
                 static_cast<uint8_t>(Expand((raw & format.gmask) >> g.shift, g.bits)),
                 static_cast<uint8_t>(Expand((raw & format.bmask) >> b.shift, b.bits)));
    }
  }
}

uint32_t ColorToRaw(const PixelFormat& format, COLORREF color, const std::vector<COLORREF>* table) {
  color &= 0xFFFFFF;
  switch (format.bpp) {
    case 1:
      // Two equal entries cannot tell colours apart, so brightness decides instead. On a tie in
      // distance index 0 wins.
      if (table && table->size() == 2 && (*table)[0] != (*table)[1])
        return Distance(color, (*table)[1]) < Distance(color, (*table)[0]) ? 1 : 0;
      return GetRValue(color) + GetGValue(color) + GetBValue(color) >= 384 ? 1 : 0;
    case 8: {
      if (!table || table->empty()) return (GetRValue(color) + GetGValue(color) + GetBValue(color)) / 3;
      uint32_t best = 0;
      int bestDistance = 1 << 30;
      // An exact match ends the search, and the strict comparison keeps the lowest index among
      // equally near entries.
      for (size_t i = 0; i < table->size() && bestDistance; ++i) {
        const int d = Distance(color, (*table)[i]);
        if (d < bestDistance) bestDistance = d, best = static_cast<uint32_t>(i);
      }
      return best;
    }
    case 24: return (static_cast<uint32_t>(GetRValue(color)) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    default: {
      uint32_t raw = Pack(GetRValue(color), ChannelOf(format.rmask)) | Pack(GetGValue(color), ChannelOf(format.gmask)) |
                     Pack(GetBValue(color), ChannelOf(format.bmask));
      // 32-bit pixels drawn by plain calls are opaque.
      if (format.bpp == 32) raw |= ~(format.rmask | format.gmask | format.bmask) & 0xFF000000;
      return raw;
    }
  }
}

COLORREF ReadColor(const Surface& surface, int x, int y) {
  return RawToColor(surface.format(), surface.GetRaw(x, y), surface.colors.empty() ? nullptr : &surface.colors);
}

}  // namespace plat::gdi
