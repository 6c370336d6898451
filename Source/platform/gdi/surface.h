#pragma once
// A block of pixels in one of the device's formats, with its own lock. Bitmaps, the screen and DIB
// sections are surfaces; presenters and the PNG helper read them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/types.h"

namespace plat::gdi {

struct PixelFormat {
  int bpp = 16;  // 1, 8, 16, 24 or 32
  // 16 and 32 bits: where red, green and blue sit; 24 bits is always blue, green, red bytes.
  uint32_t rmask = 0xF800, gmask = 0x07E0, bmask = 0x001F;
  friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};
inline constexpr PixelFormat kFormat565{16, 0xF800, 0x07E0, 0x001F};
inline constexpr PixelFormat kFormat555{16, 0x7C00, 0x03E0, 0x001F};
inline constexpr PixelFormat kFormat24{24, 0xFF0000, 0x00FF00, 0x0000FF};
inline constexpr PixelFormat kFormat32{32, 0xFF0000, 0x00FF00, 0x0000FF};
inline constexpr PixelFormat kFormatMono{1, 0, 0, 0};
inline constexpr PixelFormat kFormat8{8, 0, 0, 0};

class Surface {
 public:
  // Owned, zeroed pixels. Rows are padded to `rowAlign` bytes; bottomUp puts row 0 last in memory.
  Surface(int width, int height, PixelFormat format, int rowAlign = 4, bool bottomUp = false);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  const PixelFormat& format() const { return format_; }
  int bpp() const { return format_.bpp; }
  int stride() const { return stride_; }
  bool bottomUp() const { return bottomUp_; }
  uint8_t* bits() { return pixels_.data(); }  // memory order
  const uint8_t* bits() const { return pixels_.data(); }
  size_t byteSize() const { return pixels_.size(); }
  uint8_t* Row(int y) { return pixels_.data() + static_cast<size_t>(bottomUp_ ? height_ - 1 - y : y) * stride_; }
  const uint8_t* Row(int y) const {
    return pixels_.data() + static_cast<size_t>(bottomUp_ ? height_ - 1 - y : y) * stride_;
  }

  // The raw pixel value (an index for 1 and 8 bits).
  uint32_t GetRaw(int x, int y) const;
  void SetRaw(int x, int y, uint32_t raw);

  // 1 and 8 bits: colours of the indexes (monochrome bitmaps: black, white). A section made with palette
  // colours has `paletteIndexes` instead, resolved through a DC's palette.
  std::vector<COLORREF> colors;
  std::vector<uint16_t> paletteIndexes;
  bool usesPaletteIndexes = false;

  // Held by every drawing call that touches the pixels.
  std::mutex mutex;

 private:
  int width_, height_;
  PixelFormat format_;
  int stride_;
  bool bottomUp_;
  std::vector<uint8_t> pixels_;
};

// Raw pixel <-> colour in a format. `table` gives the colours of 1- and 8-bit indexes.
COLORREF RawToColor(const PixelFormat& format, uint32_t raw, const std::vector<COLORREF>* table);
// 8 bits: the nearest table entry; 1 bit: white for light colours, else black; 16 bits truncates.
uint32_t ColorToRaw(const PixelFormat& format, COLORREF color, const std::vector<COLORREF>* table);

// The colour of a surface pixel as its own table gives it (palette-index sections read as grey ramps).
COLORREF ReadColor(const Surface& surface, int x, int y);

}  // namespace plat::gdi
