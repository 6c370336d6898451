/*
 * EncodeBmp turns a BmpSpec into a complete file in memory. It encodes the pixel rows first,
 * because the info header and the file header both record sizes that depend on the encoded length,
 * and then joins file header, info header, tables and pixels. Compression and depth decide whether
 * a row goes through EncodeRleRow, bit packing or whole-pixel writes. The spec is taken as given,
 * so the caller must supply width x height pixels and a depth that suits the compression.
 */
#pragma once
// BMP files of every depth and compression the BMP reader takes, written by the tests' own encoder.
#include <cstdint>
#include <vector>

#include "platform/gdi/types.h"

namespace bmp_test {

using plat::gdi::COLORREF;

struct BmpSpec {
  int width = 0;
  int height = 0;
  int bitCount = 24;
  uint32_t compression = 0;  // 0 RGB, 1 RLE8, 2 RLE4, 3 bit fields
  bool topDown = false;
  bool core = false;  // 12-byte header, 3-byte colour table
  // Its size also becomes the colour count in the 40-byte header. The 12-byte header has no such
  // field, so a reader expects the full 1 << bitCount entries there.
  std::vector<COLORREF> palette;
  // Top row first: palette indexes for 1-8 bits, colours for 16-32 bits.
  std::vector<uint32_t> pixels;
  uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};  // 16 bits with bit fields
};

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// The 16-bit value of a colour under the spec's masks (5-5-5 without bit fields).
inline uint16_t Pack16(const BmpSpec& s, COLORREF c) {
  const uint32_t r = plat::gdi::GetRValue(c), g = plat::gdi::GetGValue(c), b = plat::gdi::GetBValue(c);
  if (s.compression == 3) return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
  return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}

// Greedy: two or more equal pixels become a count and a value, anything else a literal stretch. In
// RLE8 the row 5 5 5 7 8 9 gives 03 05, then 00 03 07 08 09 and a zero pad. The end-of-line marker
// is left to the caller.
inline void EncodeRleRow(std::vector<uint8_t>& out, const uint32_t* row, int width, bool rle4) {
  int x = 0;
  while (x < width) {
    int run = 1;
    while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(run));
      // An RLE4 run alternates between the high and the low nibble, so both must hold the index: 5
      // becomes 0x55.
      out.push_back(static_cast<uint8_t>(rle4 ? row[x] << 4 | row[x] : row[x]));
      x += run;
      continue;
    }
    int n = 1;  // literals up to the next run
    while (x + n < width && n < 254 && !(x + n + 1 < width && row[x + n] == row[x + n + 1])) ++n;
    // After a zero byte the counts 0, 1 and 2 mean end of line, end of bitmap and delta, so one or
    // two literals go out as runs of length one.
    if (n < 3) {
      for (int i = 0; i < n; ++i) {
        out.push_back(1);
        out.push_back(static_cast<uint8_t>(rle4 ? row[x + i] << 4 : row[x + i]));
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(n));
      size_t bytes = 0;
      for (int i = 0; i < n; ++i) {
        if (!rle4) {
          out.push_back(static_cast<uint8_t>(row[x + i])), ++bytes;
        } else if ((i & 1) == 0) {
          out.push_back(static_cast<uint8_t>(row[x + i] << 4)), ++bytes;
        } else {
          out.back() = static_cast<uint8_t>(out.back() | row[x + i]);
        }
      }
      // Literal stretches must end on a 16-bit boundary: five RLE4 pixels fill three bytes and
      // need a fourth.
      if (bytes & 1) out.push_back(0);
    }
    x += n;
  }
}

inline std::vector<uint8_t> EncodeBmp(const BmpSpec& s) {
  std::vector<uint8_t> pixels;
  const bool indexed = s.bitCount <= 8;
  const bool rle = s.compression == 1 || s.compression == 2;
  for (int i = 0; i < s.height; ++i) {
    const int y = s.topDown ? i : s.height - 1 - i;
    const uint32_t* row = s.pixels.data() + static_cast<size_t>(y) * s.width;
    if (rle) {
      EncodeRleRow(pixels, row, s.width, s.compression == 2);
      pixels.push_back(0);
      // The last row closes with 00 01, end of bitmap, and the earlier ones with 00 00, end of
      // line.
      pixels.push_back(i + 1 == s.height ? 1 : 0);
      continue;
    }
    const size_t start = pixels.size();
    if (indexed) {
      // Packed in place: GCC 12 misreads freeing a temporary row vector here as freeing a non-heap pointer.
      pixels.resize(start + (static_cast<size_t>(s.bitCount) * s.width + 7) / 8, 0);
      for (int x = 0; x < s.width; ++x) {
        const int bit = x * s.bitCount;
        uint8_t& byte = pixels[start + static_cast<size_t>(bit / 8)];
        // The leftmost pixel takes the highest bits. At 4 bits, x = 1 starts at bit 4 and is
        // shifted by 0, into the low nibble of byte 0.
        byte = static_cast<uint8_t>(byte | row[x] << (8 - s.bitCount - bit % 8));
      }
    } else {
      for (int x = 0; x < s.width; ++x) {
        const COLORREF c = row[x];
        if (s.bitCount == 16) {
          Put16(pixels, Pack16(s, c));
        } else {
          pixels.push_back(plat::gdi::GetBValue(c));
          pixels.push_back(plat::gdi::GetGValue(c));
          pixels.push_back(plat::gdi::GetRValue(c));
          if (s.bitCount == 32) pixels.push_back(0x7F);
        }
      }
    }
    while ((pixels.size() - start) % 4) pixels.push_back(0);
  }
  std::vector<uint8_t> info;
  if (s.core) {
    Put32(info, 12);
    Put16(info, static_cast<uint32_t>(s.width));
    Put16(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, static_cast<uint32_t>(s.bitCount));
  } else {
    Put32(info, 40);
    Put32(info, static_cast<uint32_t>(s.width));
    // A negative height marks top-down rows; the cast stores it in two's complement, so -2 is
    // written as FE FF FF FF.
    Put32(info, static_cast<uint32_t>(s.topDown ? -s.height : s.height));
    Put16(info, 1);
    Put16(info, static_cast<uint32_t>(s.bitCount));
    Put32(info, s.compression);
    Put32(info, static_cast<uint32_t>(pixels.size()));
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, static_cast<uint32_t>(s.palette.size()));
    Put32(info, 0);
  }
  for (COLORREF c : s.palette) {
    info.push_back(plat::gdi::GetBValue(c));
    info.push_back(plat::gdi::GetGValue(c));
    info.push_back(plat::gdi::GetRValue(c));
    if (!s.core) info.push_back(0);
  }
  if (s.bitCount == 16 && s.compression == 3)
    for (uint32_t m : s.masks) Put32(info, m);
  std::vector<uint8_t> file = {'B', 'M'};
  Put32(file, static_cast<uint32_t>(14 + info.size() + pixels.size()));
  Put32(file, 0);
  // Offset of the pixel data: with a 40-byte header and 256 palette entries it is 14 + 40 + 1024 =
  // 1078.
  Put32(file, static_cast<uint32_t>(14 + info.size()));
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// A 24-bit BMP file of width x height whose pixels are colour(x, y).
template <class F>
std::vector<uint8_t> EncodeBmp24(int width, int height, F colour) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) spec.pixels.push_back(colour(x, y));
  return EncodeBmp(spec);
}

}  // namespace bmp_test
