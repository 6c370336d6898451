#pragma once
// The player's own small JPEG decoder: baseline sequential, 8-bit, three components (YCbCr), Huffman
// coded, with optional restart intervals and luma sampling of 1 or 2 in each direction. It can reduce
// the picture by 2, 4 or 8 while decoding. Everything else is refused, so that the caller can try
// another decoder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gdi/types.h"

namespace orv {

class Stream;

// Where the decoder reads from and where the finished rows go.
class JpegSource {
 public:
  // Up to `count` bytes from the current position; the count read (0 at the end).
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t count) = 0;
  // To start + offset; false when the source cannot go there.
  virtual bool Seek(std::uint64_t offset) = 0;
  // Rows [firstRow, firstRow + rowCount) of the full-size picture, 3 bytes (blue, green, red) per
  // pixel, `rowBytes` apart. False stops decoding (with success).
  virtual bool WriteRows(int firstRow, int rowCount, const std::uint8_t* rows, std::size_t rowBytes) = 0;

 protected:
  ~JpegSource() = default;
};

inline constexpr int kJpegMaxSide = 4096;
// The only output form: 3 bytes per pixel in blue, green, red order.
inline constexpr int kJpegBgr24 = 24;

struct JpegDecoder;

JpegDecoder* CreateJpegDecoder();
void DestroyJpegDecoder(JpegDecoder* decoder);
// 0 when the headers describe a picture this decoder handles, -1 otherwise.
int ReadJpegHeaders(JpegDecoder* decoder, JpegSource* source);
int JpegWidth(const JpegDecoder* decoder);
int JpegHeight(const JpegDecoder* decoder);
// Decodes the scan read by ReadJpegHeaders into the source's WriteRows. `reduction` is 1, 2, 4 or 8:
// only every reduction-th sample in each direction is converted. 0 or -1.
int DecodeJpeg(JpegDecoder* decoder, int outputForm, int reduction);

// The largest of 1, 2, 4, 8 that keeps both sides at least as large as requested (0 = full size).
int ChooseJpegReduction(int width, int height, int requestWidth, int requestHeight);

// A decoded picture: top-down rows of `width` pixels, 3 bytes each (blue, green, red), `stride` apart.
struct JpegPicture {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::vector<std::uint8_t> bgr;
};

// The entry point for bytes in memory: the picture, reduced for the request (0 x 0 = full size), or
// false when the data is not a baseline colour JPEG this decoder handles or is damaged.
bool DecodeJpegBytes(std::span<const std::uint8_t> data, int requestWidth, int requestHeight, JpegPicture* out);

// The entry point for streams: a new top-down 24-bit DIB section reduced for the request, or null. On
// failure the stream is back where it was; on success it is wherever decoding stopped.
plat::gdi::HBITMAP LoadJpegBitmap(Stream* stream, int requestWidth, int requestHeight);

}  // namespace orv
