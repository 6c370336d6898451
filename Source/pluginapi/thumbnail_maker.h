#pragma once
// The album-art plug-in's bitmap helper: writable DIBs, a software gradient fill on them, mirroring,
// cropping, bitmap/icon conversion and a store of ready thumbnails in the media library. Asked for with
// HOSTMSG_CREATE_OBJECT and kIID_ThumbnailMaker; the caller owns the reference it receives and every
// bitmap or icon that comes back. Out values are null whenever a call fails.
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace plat::ui {
struct RECT;
}  // namespace plat::ui

namespace plat::gdi {
struct BitmapTag;
struct IconTag;
struct TRIVERTEX;
struct GRADIENT_RECT;
}  // namespace plat::gdi

namespace orv {

// {900D5DFF-ED1F-419F-BD47-EF84DB75EBA9}
inline constexpr IID kIID_ThumbnailMaker = {
    0x900D5DFF, 0xED1F, 0x419F, {0xBD, 0x47, 0xEF, 0x84, 0xDB, 0x75, 0xEB, 0xA9}};

// GradientFill's mode word: the gradient's axis, and a flag for colours already weighted by opacity.
inline constexpr std::uint32_t THUMB_GRADIENT_HORIZONTAL = 0;
inline constexpr std::uint32_t THUMB_GRADIENT_VERTICAL = 1;
inline constexpr std::uint32_t THUMB_GRADIENT_PREMULTIPLIED = 0x01000000;

// BitmapToIcon / IconToBitmap: no mask colour, no background fill.
inline constexpr std::uint32_t THUMB_NO_COLOR = 0xFFFFFFFF;

class ThumbnailMaker : public Unknown {
 public:
  // *out is the bitmap itself when it already is a top-down 5-6-5 or 24-bit DIB, else a new top-down
  // copy in the display's format.
  virtual HRESULT ToDib(plat::gdi::BitmapTag* bitmap, plat::gdi::BitmapTag** out) = 0;
  // Fills the rectangles straight into the DIB's pixels; vertex alpha is transparency (0 paints).
  virtual HRESULT GradientFill(plat::gdi::BitmapTag* bitmap, const plat::gdi::TRIVERTEX* vertices,
                               std::uint32_t vertexCount, const plat::gdi::GRADIENT_RECT* rects,
                               std::uint32_t rectCount, std::uint32_t mode) = 0;
  // Mirrors in place; both flags turn the picture by 180 degrees.
  virtual HRESULT Flip(plat::gdi::BitmapTag* bitmap, std::int32_t horizontal, std::int32_t vertical) = 0;
  virtual HRESULT Crop(plat::gdi::BitmapTag* bitmap, const plat::ui::RECT* rect, plat::gdi::BitmapTag** out) = 0;
  // Pixels of maskColor become transparent; THUMB_NO_COLOR makes a fully opaque icon.
  virtual HRESULT BitmapToIcon(plat::gdi::BitmapTag* bitmap, std::uint32_t maskColor, plat::gdi::IconTag** out) = 0;
  // A width x height bitmap filled with background (unless THUMB_NO_COLOR), the icon drawn at (0, 0).
  virtual HRESULT IconToBitmap(plat::gdi::IconTag* icon, std::int32_t width, std::int32_t height,
                               std::uint32_t background, plat::gdi::BitmapTag** out) = 0;
  // The thumbnail store: one library service item per key.
  virtual HRESULT StoreThumbnail(const char16_t* key, plat::gdi::BitmapTag* bitmap) = 0;
  virtual HRESULT LoadThumbnail(const char16_t* key, plat::gdi::BitmapTag** out) = 0;

 protected:
  ~ThumbnailMaker() = default;
};

}  // namespace orv
