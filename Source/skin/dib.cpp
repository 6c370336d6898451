/*
 * Reads BMP data into DIB sections and makes or resizes sections to suit a device context.
 * LoadDibFile opens a source through a set of callbacks, by default plain files, and ReadBmp takes
 * the headers, colour table and pixels from it in order, leaving RLE data to DecodeRle. Indexed
 * and 32-bit pixels come out as 24-bit, while 16-bit ones keep their depth. CreateCompatibleDib
 * finds the display's format with a probe bitmap, and ResizeBitmap stretches into such a section.
 * Bitmaps are returned as handles the caller owns.
 */
#include "skin/dib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "foundation/colour_adjust.h"

namespace orv {

namespace gdi = plat::gdi;
using gdi::BI_BITFIELDS;
using gdi::BI_RGB;
using gdi::RGBQUAD;

namespace {

constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;

// ---- The file source ----------------------------------------------------------------------------------

DibHandle OpenFile(const void* name) {
  const auto* path = static_cast<const char16_t*>(name);
  if (!path) return kDibInvalidHandle;
  auto file = std::make_unique<plat::files::File>(
      plat::files::CreateFile(path, plat::files::GENERIC_READ, 0, plat::files::OPEN_EXISTING));
  if (!*file) return kDibInvalidHandle;
  // The handle is the heap-allocated File itself, so each successful open needs exactly one
  // CloseFile, which deletes it.
  return reinterpret_cast<DibHandle>(file.release());
}

int ReadFile(DibHandle handle, void* buffer, uint32_t count, uint32_t* read, void*) {
  size_t got = 0;
  const bool ok = plat::files::ReadFile(*reinterpret_cast<plat::files::File*>(handle), buffer, count, &got);
  if (read) *read = static_cast<uint32_t>(got);
  return ok ? 1 : 0;
}

uint32_t SeekFile(DibHandle handle, int32_t distance, int32_t*, uint32_t origin) {
  uint64_t position = 0;
  if (!plat::files::SetFilePointer(*reinterpret_cast<plat::files::File*>(handle), distance, origin, &position))
    return kDibSeekFailed;
  return static_cast<uint32_t>(position);
}

void CloseFile(DibHandle handle) { delete reinterpret_cast<plat::files::File*>(handle); }

constexpr DibSourceCallbacks kFileSource{OpenFile, ReadFile, SeekFile, CloseFile};

// ---- Reading ------------------------------------------------------------------------------------------

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// An open source; closed when it goes.
class Source {
 public:
  // Takes over the handle but only refers to the callbacks, which must outlive this object.
  // Copying is deleted because a second copy would close the handle again.
  Source(const DibSourceCallbacks& callbacks, DibHandle handle) : cb_(callbacks), handle_(handle) {}
  ~Source() { cb_.Close(handle_); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  uint32_t ReadSome(void* buffer, uint32_t count) {
    uint32_t got = 0;
    // A failed read counts as no bytes, so callers treat an error like the end of the data. The
    // clamp below keeps a callback's count from exceeding the buffer it was given.
    if (!cb_.Read(handle_, buffer, count, &got, nullptr)) return 0;
    return std::min(got, count);
  }
  bool Read(void* buffer, uint32_t count) { return ReadSome(buffer, count) == count; }
  bool Seek(int32_t distance, uint32_t origin) {
    return cb_.Seek(handle_, distance, nullptr, origin) != kDibSeekFailed;
  }

 private:
  const DibSourceCallbacks& cb_;
  DibHandle handle_;
};

// Byte-at-a-time reading of RLE data through a small buffer.
class ByteFeed {
 public:
  explicit ByteFeed(Source& source) : source_(source) {}
  bool Next(uint8_t* out) {
    if (pos_ == end_) {
      // This reads ahead by up to 4096 bytes, so afterwards the source may stand beyond the last
      // decoded byte; nothing can be read directly from it as if it followed the RLE data.
      end_ = source_.ReadSome(buffer_, sizeof buffer_);
      pos_ = 0;
      if (end_ == 0) return false;
    }
    *out = buffer_[pos_++];
    return true;
  }

 private:
  Source& source_;
  uint8_t buffer_[4096];
  uint32_t pos_ = 0, end_ = 0;
};

// One row of 1-, 2-, 4- or 8-bit indexes into 24-bit pixels. The table has 256 entries.
void ExpandDibRow(const uint8_t* src, int bitCount, int width, const RGBQUAD* table, uint8_t* dst) {
  // The leftmost pixel sits in the highest bits of its byte. In 2-bit data, pixel 5 is in byte 1
  // with a shift of 6 - 2 * 1 = 4, which picks bits 5 and 4.
  for (int x = 0; x < width; ++x) {
    unsigned index;
    switch (bitCount) {
      case 8: index = src[x]; break;
      case 4: index = (src[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F; break;
      case 2: index = (src[x / 4] >> (6 - 2 * (x & 3))) & 0x03; break;
      default: index = (src[x / 8] >> (7 - (x & 7))) & 0x01; break;
    }
    dst[3 * x] = table[index].rgbBlue;
    dst[3 * x + 1] = table[index].rgbGreen;
    dst[3 * x + 2] = table[index].rgbRed;
  }
}

// RLE8 or RLE4 data into the bitmap's rows (memory order). False when the data ends before the
// end-of-bitmap escape or the last row.
bool DecodeRle(Source& source, bool rle4, int width, int height, const RGBQUAD* table, uint8_t* bits, int stride) {
  // Indexes collect in scratch, one byte per pixel, and become colours only when the row is
  // flushed. Both RLE forms can therefore share the 8-bit path of ExpandDibRow.
  ByteFeed feed(source);
  std::vector<uint8_t> scratch(static_cast<size_t>(width), 0);
  int x = 0, y = 0;
  auto put = [&](uint8_t index) {
    // Pixels beyond the width are dropped, but the bytes that code them are still consumed, so
    // decoding stays in step with the data.
    if (x < width) scratch[static_cast<size_t>(x++)] = index;
  };
  // Pixels the data skips (deltas, early ends of line or bitmap) are colour 0, never an earlier row's.
  auto flush = [&] {
    if (y < height) ExpandDibRow(scratch.data(), 8, width, table, bits + static_cast<size_t>(y) * stride);
    std::fill(scratch.begin(), scratch.end(), uint8_t{0});
  };
  while (y < height) {
    uint8_t count, value;
    if (!feed.Next(&count) || !feed.Next(&value)) return false;
    if (count > 0) {
      // An RLE4 run alternates the two halves of value, high half first: count 5 with value 0x12
      // gives 1, 2, 1, 2, 1.
      for (int i = 0; i < count; ++i) put(rle4 ? static_cast<uint8_t>((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        flush();
        ++y;
        x = 0;
        break;
      case 1:  // end of bitmap
        flush();
        while (++y < height) flush();
        return true;
      case 2: {  // delta
        uint8_t dx, dy;
        if (!feed.Next(&dx) || !feed.Next(&dy)) return false;
        // The first flush finishes the current row as far as it got and further ones write blank
        // rows; with dy 0 the row stays open. The column carries over, so dx is added to the old
        // x. A jump past the last row writes nothing there and ends the loop.
        for (int i = 0; i < dy; ++i, ++y) flush();
        x = std::min(x + dx, width);
        break;
      }
      default: {  // absolute run
        const int bytes = rle4 ? (value + 1) / 2 : value;
        uint8_t b = 0;
        for (int i = 0; i < value; ++i) {
          if (!rle4 || (i & 1) == 0)
            if (!feed.Next(&b)) return false;
          put(rle4 ? static_cast<uint8_t>((i & 1) ? b & 0x0F : b >> 4) : b);
        }
        // Absolute runs are padded to an even number of bytes: 5 pixels of RLE4 take 3 bytes, so a
        // fourth is read here and discarded.
        if (bytes & 1)
          if (!feed.Next(&b)) return false;
        break;
      }
    }
  }
  return true;
}

struct DeleteBitmap {
  void operator()(gdi::BitmapTag* b) const { gdi::DeleteObject(b); }
};
using BitmapHolder = std::unique_ptr<gdi::BitmapTag, DeleteBitmap>;

HBITMAP ReadBmp(Source& source) {
  uint8_t fileHeader[14];
  if (!source.Read(fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return nullptr;
  const uint32_t pixelOffset = Le32(fileHeader + 10);

  uint8_t info[40] = {};
  const uint32_t got = source.ReadSome(info, sizeof info);
  if (got < 12) return nullptr;
  const uint32_t headerSize = Le32(info);
  const bool core = headerSize == 12;
  int32_t width, height;
  uint16_t bitCount;
  uint32_t compression = BI_RGB, colours = 0;
  if (core) {
    width = Le16(info + 4);
    height = Le16(info + 6);
    bitCount = Le16(info + 10);
    // Up to 40 bytes were read before the header's size was known. After a 12-byte header the
    // surplus, at most 28 bytes, goes back so that the colour table is read from its start.
    if (got > 12 && !source.Seek(-static_cast<int32_t>(got - 12), 1)) return nullptr;
  } else if (headerSize == 40 && got == 40) {
    width = static_cast<int32_t>(Le32(info + 4));
    height = static_cast<int32_t>(Le32(info + 8));
    bitCount = Le16(info + 14);
    compression = Le32(info + 16);
    colours = Le32(info + 32);
  } else {
    return nullptr;
  }
  const bool topDown = height < 0;
  // The limits are checked before std::abs, because the most negative int32_t has no positive
  // counterpart. The area is then computed in 64 bits so that the product cannot wrap.
  if (width <= 0 || height == 0 || height < -kMaxDibSide || width > kMaxDibSide || height > kMaxDibSide) return nullptr;
  height = std::abs(height);
  if (int64_t{width} * height > kMaxDibPixels) return nullptr;
  if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32)
    return nullptr;
  const bool indexed = bitCount <= 8;
  if (indexed) {
    const bool rle = (compression == BI_RLE8 && bitCount == 8) || (compression == BI_RLE4 && bitCount == 4);
    if (compression != BI_RGB && !rle) return nullptr;
  } else if ((bitCount == 24 && compression != BI_RGB) ||
             (bitCount == 32 && compression != BI_RGB && compression != BI_BITFIELDS)) {
    return nullptr;
  }
  // A count of zero stands for the full table of the depth, such as 16 entries for 4 bits. More
  // than 256 would overrun the table and is refused.
  if (colours == 0 && indexed) colours = 1u << bitCount;
  if (colours > 256) return nullptr;

  // Every index reaches an entry: unused ones stay black.
  std::vector<RGBQUAD> table(256);
  for (uint32_t i = 0; i < colours; ++i) {
    uint8_t entry[4] = {};
    // Entries after a 12-byte header have three bytes; the others have a fourth, which is read to
    // stay aligned but not used.
    if (!source.Read(entry, core ? 3 : 4)) return nullptr;
    table[i].rgbBlue = entry[0];
    table[i].rgbGreen = entry[1];
    table[i].rgbRed = entry[2];
  }
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  const bool bitfields16 = bitCount == 16 && compression == BI_BITFIELDS;
  if (bitfields16) {
    uint8_t raw[12];
    if (!source.Read(raw, sizeof raw)) return nullptr;
    for (int i = 0; i < 3; ++i) masks[i] = Le32(raw + 4 * i);
  }
  // An offset of zero means the pixels follow what has been read so far. Values above 0x7FFFFFFF
  // do not fit Seek's signed distance.
  if (pixelOffset != 0 && (pixelOffset > 0x7FFFFFFFu || !source.Seek(static_cast<int32_t>(pixelOffset), 0)))
    return nullptr;

  struct {
    gdi::BITMAPINFOHEADER header;
    uint32_t masks[3];
  } out;
  // The height keeps the file's sign, so row y of the data is also row y in memory and no flipping
  // is needed, whichever way up the image is stored.
  out.header.biWidth = width;
  out.header.biHeight = topDown ? -height : height;
  out.header.biBitCount = bitCount == 16 ? 16 : 24;
  out.header.biCompression = bitfields16 ? BI_BITFIELDS : BI_RGB;
  std::memcpy(out.masks, masks, sizeof masks);
  gdi::HDC screen = gdi::GetDC(nullptr);
  void* pixels = nullptr;
  // The holder deletes the bitmap on every early return below, such as when the pixel data ends
  // too soon; only release() passes it to the caller.
  BitmapHolder bitmap(gdi::CreateDIBSection(screen, reinterpret_cast<const gdi::BITMAPINFO*>(&out), gdi::DIB_RGB_COLORS,
                                            &pixels, nullptr, 0));
  gdi::ReleaseDC(nullptr, screen);
  gdi::DIBSECTION section;
  if (!bitmap || !pixels || gdi::GetObject(bitmap.get(), sizeof section, &section) != sizeof section) return nullptr;
  auto* bits = static_cast<uint8_t*>(pixels);
  const int stride = section.dsBm.bmWidthBytes;

  if (indexed && compression != BI_RGB) {
    if (!DecodeRle(source, compression == BI_RLE4, width, height, table.data(), bits, stride)) return nullptr;
    return bitmap.release();
  }
  // Rows are read one at a time (memory order, as the bitmap's), so memory follows the data.
  const size_t fileRow = bitCount == 32 ? size_t{4} * width : (size_t{bitCount} * width + 31) / 32 * 4;
  // File rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16
  // bytes are read and 15 copied. The bitmap's own stride is used for the destination.
  std::vector<uint8_t> row(fileRow);
  for (int y = 0; y < height; ++y) {
    if (!source.Read(row.data(), static_cast<uint32_t>(fileRow))) return nullptr;
    uint8_t* dst = bits + static_cast<size_t>(y) * stride;
    if (indexed) {
      ExpandDibRow(row.data(), bitCount, width, table.data(), dst);
    } else if (bitCount == 32) {
      // Only the first three bytes of each pixel are kept; the fourth has no place in the 24-bit
      // bitmap.
      for (int x = 0; x < width; ++x) std::memcpy(dst + 3 * x, row.data() + 4 * x, 3);
    } else {
      std::memcpy(dst, row.data(), static_cast<size_t>(width) * (bitCount / 8));
    }
  }
  return bitmap.release();
}

}  // namespace

const DibSourceCallbacks& FileDibSource() { return kFileSource; }

HBITMAP LoadDibFile(const void* name, const DibSourceCallbacks* callbacks) {
  // Without callbacks the platform's loader has the first try, and the file is parsed here only if
  // that gives no bitmap. With callbacks, name goes to Open as it is, so its meaning is theirs.
  if (!callbacks) {
    if (!name) return nullptr;
    if (HBITMAP platform = gdi::SHLoadDIBitmap(static_cast<const char16_t*>(name))) return platform;
    callbacks = &kFileSource;
  }
  const DibHandle handle = callbacks->Open(name);
  if (handle == kDibInvalidHandle) return nullptr;
  Source source(*callbacks, handle);
  return ReadBmp(source);
}

// ---- Display-form sections ----------------------------------------------------------------------------

HBITMAP CreateCompatibleDib(HDC dc, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // A 1 x 1 compatible bitmap shows the display's format. If GetObject does not fill a whole
  // DIBSECTION for it, the format is unknown and no bitmap is made.
  HBITMAP probe = gdi::CreateCompatibleBitmap(dc, 1, 1);
  if (!probe) return nullptr;
  gdi::DIBSECTION display;
  const bool known = gdi::GetObject(probe, sizeof display, &display) == sizeof display;
  gdi::DeleteObject(probe);
  if (!known) return nullptr;
  const int bpp = display.dsBm.bmBitsPixel;
  // Only depths of 2 to 8 bits need the colour table built further down. A 16-bit display gets a
  // section with its own masks, and other depths, 1 bit included, get a 565 one.
  if (bpp < 2 || bpp > 8) {
    if (bpp != 16) return CreateDib565(width, height, true);
    Header565 info;
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    // The display's masks replace those of Header565 only when all three are set, since a zero
    // mask would lose a colour.
    if (display.dsBmih.biCompression == BI_BITFIELDS && display.dsBitfields[0] && display.dsBitfields[1] &&
        display.dsBitfields[2])
      std::memcpy(info.masks, display.dsBitfields, sizeof info.masks);
    return gdi::CreateDIBSection(dc, reinterpret_cast<const gdi::BITMAPINFO*>(&info), gdi::DIB_RGB_COLORS, nullptr,
                                 nullptr, 0);
  }
  const uint32_t entries = 1u << bpp;
  std::vector<uint8_t> info(sizeof(gdi::BITMAPINFOHEADER) + 4 * entries);
  gdi::BITMAPINFOHEADER header;
  header.biWidth = width;
  header.biHeight = -height;
  header.biBitCount = static_cast<uint16_t>(bpp);
  header.biClrUsed = entries;
  std::memcpy(info.data(), &header, sizeof header);
  auto* table = reinterpret_cast<RGBQUAD*>(info.data() + sizeof header);
  // The DC's palette, read by swapping a black/white one in and back.
  std::vector<gdi::PALETTEENTRY> colours;
  struct {
    gdi::LOGPALETTE head;
    gdi::PALETTEENTRY second;
  } bw;
  bw.head.palNumEntries = 2;
  bw.second = {255, 255, 255, 0};
  gdi::HPALETTE temporary = gdi::CreatePalette(&bw.head);
  gdi::HPALETTE selected = temporary ? gdi::SelectPalette(dc, temporary, false) : nullptr;
  // The old palette goes back at once, which also leaves the temporary one unselected so that it
  // can be deleted. The stock default palette is not taken as the DC's colours: the list stays
  // empty and the grey ramp below applies.
  if (selected) {
    gdi::SelectPalette(dc, selected, false);
    if (selected != static_cast<gdi::HPALETTE>(gdi::GetStockObject(gdi::DEFAULT_PALETTE))) {
      colours.resize(entries);
      colours.resize(gdi::GetPaletteEntries(selected, 0, entries, colours.data()));
    }
  }
  if (temporary) gdi::DeleteObject(temporary);
  for (uint32_t i = 0; i < entries; ++i) {
    if (!colours.empty()) {
      // Entries beyond those the palette supplied stay zero, which is black.
      if (i < colours.size()) table[i] = {colours[i].peBlue, colours[i].peGreen, colours[i].peRed, 0};
    } else {
      // The ramp runs evenly from black to white: with 4 entries the greys are 0, 85, 170 and 255.
      const auto grey = static_cast<uint8_t>(i * 255 / (entries - 1));
      table[i] = {grey, grey, grey, 0};
    }
  }
  return gdi::CreateDIBSection(dc, reinterpret_cast<const gdi::BITMAPINFO*>(info.data()), gdi::DIB_RGB_COLORS, nullptr,
                               nullptr, 0);
}

// ---- Resizing ------------------------------------------------------------------------------------------

HBITMAP ResizeBitmap(bool smooth, plat::ui::HWND window, HBITMAP bitmap, int width, int height) {
  // The caller gives up its handle and goes on with the returned one. That is the same bitmap,
  // still at its old size, if it cannot be queried or no new section can be made, so the requested
  // size is not guaranteed. After a resize the old bitmap is deleted.
  gdi::BITMAP b;
  if (gdi::GetObject(bitmap, sizeof b, &b) != sizeof b) return bitmap;
  const int srcHeight = std::abs(b.bmHeight);
  if (b.bmWidth == width && srcHeight == height) return bitmap;
  gdi::HDC windowDc = gdi::GetDC(window);
  HBITMAP resized = CreateCompatibleDib(windowDc, width, height);
  if (resized) {
    gdi::HDC dst = gdi::CreateCompatibleDC(windowDc), src = gdi::CreateCompatibleDC(windowDc);
    gdi::HGDIOBJ oldDst = gdi::SelectObject(dst, resized), oldSrc = gdi::SelectObject(src, bitmap);
    SmoothStretchBlt(smooth, dst, 0, 0, width, height, src, 0, 0, b.bmWidth, srcHeight, gdi::SRCCOPY);
    // Both bitmaps are selected out before the DCs go, because a bitmap still selected into a DC
    // cannot be deleted, and the source is deleted below.
    gdi::SelectObject(dst, oldDst);
    gdi::SelectObject(src, oldSrc);
    gdi::DeleteDC(dst);
    gdi::DeleteDC(src);
  }
  gdi::ReleaseDC(window, windowDc);
  if (!resized) return bitmap;
  gdi::DeleteObject(bitmap);
  return resized;
}

}  // namespace orv
