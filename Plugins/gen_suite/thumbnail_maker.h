#pragma once
// The album-art plug-in's ThumbnailMaker (pluginapi/thumbnail_maker.h) and the DIB helpers it is built
// on. Thumbnails live in library service items "ov.thumbs." + key as two blobs: an 84-byte record
// describing the DIB section (written field by field, little-endian, pointer and handle words 0) and
// the pixel rows, top row first.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "pluginapi/records.h"
#include "pluginapi/tag_ids.h"
#include "pluginapi/thumbnail_maker.h"
#include "platform/gdi/types.h"

namespace gen_suite {

inline constexpr orv::TagId TAG_THUMB_HEADER = 0x54E84;
inline constexpr orv::TagId TAG_THUMB_BITS = 0x54E85;
inline constexpr char16_t kThumbnailPrefix[] = u"ov.thumbs.";
inline constexpr std::size_t kThumbnailRecordSize = 84;
// No stored thumbnail is wider or taller than this.
inline constexpr std::int32_t kThumbnailMaxSide = 4096;

// A new ThumbnailMaker (one reference) holding the library that HOSTMSG_GET_LIBRARY answers through
// `hostCall` (none when the host has none or `hostCall` is null). Null only when memory runs out.
orv::ThumbnailMaker* NewThumbnailMaker(orv::HostCallFn hostCall);

// A top-down DIB section of width x |height| in the DC's format: 5-6-5 bit fields when a bitmap
// compatible with the DC has 16 bits per pixel, else 24 bits. Null on failure.
plat::gdi::HBITMAP CreateTopDownDib(plat::gdi::HDC dc, std::int32_t width, std::int32_t height);
// True when writing pixel (0, 0) changes the first word of the bitmap's bits.
bool IsTopDownDib(plat::gdi::HBITMAP bitmap);

// Row bytes of a DIB: rows padded to 4 bytes.
constexpr std::int64_t DibStride(std::int64_t bitsPerPixel, std::int64_t width) {
  return (bitsPerPixel * width + 31) / 32 * 4;
}

using ThumbnailRecord = std::array<std::uint8_t, kThumbnailRecordSize>;
ThumbnailRecord EncodeThumbnailRecord(const plat::gdi::DIBSECTION& dib);

// What a stored record describes, once it has passed the checks.
struct ThumbnailFormat {
  plat::gdi::BITMAPINFOHEADER header;  // height negative (top-down)
  std::uint32_t masks[3] = {0, 0, 0};
};
// Nullopt unless the record is 84 bytes with a 40-byte header of width and height 1..kThumbnailMaxSide,
// one plane, 16 bits with 5-6-5 masks or 24 bits uncompressed, and an image size equal to the padded
// rows times the height and to `bitsSize`.
std::optional<ThumbnailFormat> ParseThumbnailRecord(std::span<const std::uint8_t> record, std::uint64_t bitsSize);

}  // namespace gen_suite
