/*
 * Gives drawing tests a surface whose pixels can be written and read without going through the
 * drawing calls under test. TestBitmap builds a DIB section in the wanted format and keeps its raw
 * memory, so Raw and SetRaw address pixels by bit depth through Row. Picture turns such raw values
 * into text rows that a failed comparison prints readably. MonoBitmap goes the other way, from
 * text to a one-bit bitmap, and reads back through GetPixel. ExpectMatchesGolden compares a
 * rendered frame with a stored PNG, or replaces that PNG when asked to.
 */
#pragma once
// Small surfaces for drawing tests: a memory DC holding a DIB section, with raw pixel access.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"

namespace gdi_test {

using namespace plat::gdi;

struct Masks {
  uint32_t r = 0, g = 0, b = 0;
};

// A top-down DIB section (bottom-up with bottomUp) selected into its own memory DC.
class TestBitmap {
 public:
  TestBitmap(int width, int height, int bpp, Masks masks = {}, bool bottomUp = false,
             const std::vector<COLORREF>& colors = {}, uint32_t usage = DIB_RGB_COLORS) {
    // Room for the header and a full 256-entry table; it starts zeroed, so entries the caller
    // leaves out are black.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
    BITMAPINFOHEADER h;
    h.biWidth = width;
    // In a DIB header a negative height means the first row in memory is the top one.
    h.biHeight = bottomUp ? height : -height;
    h.biBitCount = static_cast<uint16_t>(bpp);
    // A nonzero red mask is what selects bit fields; the three masks then follow the header
    // directly.
    h.biCompression = masks.r ? BI_BITFIELDS : BI_RGB;
    h.biClrUsed = static_cast<uint32_t>(colors.size());
    std::memcpy(info.data(), &h, sizeof h);
    uint8_t* extra = info.data() + sizeof h;
    if (masks.r) {
      const uint32_t m[3] = {masks.r, masks.g, masks.b};
      std::memcpy(extra, m, sizeof m);
    }
    // The table starts at the same place as the masks, so a caller passes masks or colours, not
    // both, and at most 256 colours.
    for (size_t i = 0; i < colors.size(); ++i) {
      // With DIB_PAL_COLORS the table holds 16-bit palette indexes, packed two bytes apart,
      // instead of colours.
      if (usage == DIB_PAL_COLORS) {
        const uint16_t index = static_cast<uint16_t>(colors[i]);
        std::memcpy(extra + 2 * i, &index, 2);
      } else {
        // RGBQUAD is ordered blue, green, red while COLORREF has red in its low byte: RGB(255, 0,
        // 0) is stored as the bytes 0, 0, 255, 0.
        const RGBQUAD q{GetBValue(colors[i]), GetGValue(colors[i]), GetRValue(colors[i]), 0};
        std::memcpy(extra + 4 * i, &q, 4);
      }
    }
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(info.data()), usage, &bits, nullptr, 0);
    // EXPECT, because a fatal ASSERT cannot be used in a constructor.
    EXPECT_NE(bitmap, nullptr);
    old = SelectObject(dc, bitmap);
    // The row size is read back, not computed, since DIB rows are padded to four bytes: three
    // 24-bit pixels take 12 bytes, not 9.
    DIBSECTION ds;
    GetObject(bitmap, sizeof ds, &ds);
    stride = ds.dsBm.bmWidthBytes;
    this->height = height;
    this->bpp = bpp;
    this->bottomUp = bottomUp;
  }
  // The old bitmap goes back first, because a bitmap should not be deleted while a DC still has it
  // selected.
  ~TestBitmap() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  TestBitmap(const TestBitmap&) = delete;
  TestBitmap& operator=(const TestBitmap&) = delete;

  // y counts from the top of the picture in both layouts: with height 4 and bottomUp, y 0 is the
  // last row in memory.
  uint8_t* Row(int y) const { return static_cast<uint8_t*>(bits) + (bottomUp ? height - 1 - y : y) * stride; }
  // The stored value, without palette or mask conversion. Bytes are joined low first, and at 1 bit
  // the leftmost pixel is the top bit: x 10 is bit 5 of byte 1. Coordinates are not checked.
  uint32_t Raw(int x, int y) const {
    const uint8_t* r = Row(y);
    switch (bpp) {
      case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
      case 8: return r[x];
      case 16: return r[2 * x] | (r[2 * x + 1] << 8);
      case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
      default: {
        uint32_t v;
        std::memcpy(&v, r + 4 * x, 4);
        return v;
      }
    }
  }
  void SetRaw(int x, int y, uint32_t v) {
    uint8_t* r = Row(y);
    switch (bpp) {
      case 1: r[x / 8] = static_cast<uint8_t>(v ? r[x / 8] | (0x80 >> (x % 8)) : r[x / 8] & ~(0x80 >> (x % 8))); break;
      case 8: r[x] = static_cast<uint8_t>(v); break;
      case 16: r[2 * x] = static_cast<uint8_t>(v), r[2 * x + 1] = static_cast<uint8_t>(v >> 8); break;
      case 24:
        r[3 * x] = static_cast<uint8_t>(v), r[3 * x + 1] = static_cast<uint8_t>(v >> 8);
        r[3 * x + 2] = static_cast<uint8_t>(v >> 16);
        break;
      default: std::memcpy(r + 4 * x, &v, 4);
    }
  }
  // Runs over the stride rather than the width, so whole pixels' worth of row padding is filled
  // too.
  void Fill(uint32_t v) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < stride * 8 / bpp; ++x) SetRaw(x, y, v);
  }
  // Rows of raw values, for comparing whole tiny images.
  std::vector<std::vector<uint32_t>> Pixels(int width) const {
    std::vector<std::vector<uint32_t>> out(height, std::vector<uint32_t>(width));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out[y][x] = Raw(x, y);
    return out;
  }

  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;
  int stride = 0, height = 0, bpp = 0;
  bool bottomUp = false;
};

// Needed because a 16-bit DIB without masks is 5-5-5, where the values Picture looks for would
// mean other colours.
inline constexpr Masks k565{0xF800, 0x07E0, 0x001F};

// A 16-bit picture as text: black '.', white '#', red 'r', green 'g', blue 'b', anything else '?'.
inline std::vector<std::string> Picture(const TestBitmap& b, int width) {
  std::vector<std::string> out;
  for (const auto& row : b.Pixels(width)) {
    std::string line;
    for (uint32_t v : row)
      line += v == 0x0000 ? '.' : v == 0xFFFF ? '#' : v == 0xF800 ? 'r' : v == 0x07E0 ? 'g' : v == 0x001F ? 'b' : '?';
    out.push_back(line);
  }
  return out;
}

// A monochrome bitmap (CreateBitmap) in a memory DC, set from rows of '1'/'0' (or '#'/'.') text.
class MonoBitmap {
 public:
  // The first row sets the width, so there must be at least one row and none may be shorter than
  // the first.
  explicit MonoBitmap(const std::vector<const char*>& rows) {
    width = static_cast<int>(std::strlen(rows[0]));
    height = static_cast<int>(rows.size());
    // CreateBitmap takes rows padded to 16 bits, unlike a DIB's 32: 40 pixels give 55 / 16 * 2 = 6
    // bytes.
    const int stride = (width + 15) / 16 * 2;
    std::vector<uint8_t> bits(stride * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (rows[y][x] == '1' || rows[y][x] == '#') bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    bitmap = CreateBitmap(width, height, 1, 1, bits.data());
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~MonoBitmap() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  MonoBitmap(const MonoBitmap&) = delete;
  MonoBitmap& operator=(const MonoBitmap&) = delete;
  // '#' for white (1), '.' for black (0).
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) row += GetPixel(dc, x, y) == RGB(255, 255, 255) ? '#' : '.';
      out.push_back(row);
    }
    return out;
  }

  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int width = 0, height = 0;
};

// Compares a frame with the golden PNG at `path`; with ORVANTO_UPDATE_GOLDEN=1 writes it instead (look at
// it, then commit it) and skips the test. `tolerance`: how far a channel may stray.
inline void ExpectMatchesGolden(const plat::gdi::RgbImage& image, const std::string& path, int tolerance = 0) {
  std::string error;
  const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    // A failed write ends here as a failure, so it is not reported as a skip. Both macros return
    // from this helper only; the caller's code after it still runs.
    ASSERT_TRUE(plat::gdi::WritePng(plat::text::Utf8ToUtf16(path), image, &error)) << error;
    GTEST_SKIP() << "golden image written to " << path;
  }
  const auto expected = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(path), &error);
  ASSERT_TRUE(expected) << error;
  const size_t different = plat::gdi::CountDifferentPixels(image, *expected, tolerance);
  // Not fatal, so the mismatching frame can still be saved below.
  EXPECT_EQ(different, 0u) << path;
  // ORVANTO_GOLDEN_FAILURES=DIR keeps what a mismatching frame looked like, to compare by eye.
  const char* failures = std::getenv("ORVANTO_GOLDEN_FAILURES");
  // Saved under the golden file's own name; for a path without a slash, rfind gives npos, and npos
  // + 1 wraps to 0, which keeps the whole path.
  if (different != 0 && failures && *failures)
    plat::gdi::WritePng(plat::text::Utf8ToUtf16(std::string(failures) + "/" + path.substr(path.rfind('/') + 1)), image, &error);
}

}  // namespace gdi_test
