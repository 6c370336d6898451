#pragma once
// The album-art plug-in's image source: decoded pictures of a library item or of a group of items at a
// requested size. Asked for with HOSTMSG_CREATE_OBJECT and kIID_ArtworkImageSource; the caller owns the
// reference it receives and every bitmap or icon that comes back.
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace plat::gdi {
struct BitmapTag;
struct IconTag;
}  // namespace plat::gdi

namespace orv {

// {9D07785E-A43D-4E55-8873-F11323B284C4}
inline constexpr IID kIID_ArtworkImageSource = {
    0x9D07785E, 0xA43D, 0x4E55, {0x88, 0x73, 0xF1, 0x13, 0x23, 0xB2, 0x84, 0xC4}};

// GetGroupIcon's flags.
inline constexpr std::uint32_t ARTWORK_CACHE_ONLY = 0x1;    // no decode: the thumbnail cache alone
inline constexpr std::uint32_t ARTWORK_NO_STORE = 0x2;      // no new thumbnail stored
inline constexpr std::uint32_t ARTWORK_SKIP_CACHE = 0x4;    // the thumbnail cache is not looked in

struct ArtworkSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class ArtworkImageSource : public Unknown {
 public:
  // The browser registers its art cell size here and keeps the image-list word answered in *out (this
  // source writes 0 and succeeds).
  virtual HRESULT Reserved1(std::int32_t width, std::int32_t height, std::uint32_t* out) = 0;
  // The browser drops the registered size before its release (this source answers 0).
  virtual std::int32_t Reserved2() = 0;
  // An icon of the artwork of the group of items the pairs describe; size is in and out.
  virtual HRESULT GetGroupIcon(Guid mediaType, std::int32_t pairCount, const TagId* tags,
                               const char16_t* const* values, ArtworkSize* size, plat::gdi::IconTag** icon,
                               std::uint32_t flags) = 0;
  // The picture of an item (useQuery 0) or of the group a query item describes, shrunk to fit the box
  // when both maxima are non-zero.
  virtual HRESULT GetItemImage(MediaItem* item, std::int32_t useQuery, std::int32_t maxWidth,
                               std::int32_t maxHeight, plat::gdi::BitmapTag** bitmap) = 0;
  // A picture file decoded the same way.
  virtual HRESULT LoadImageFile(const char16_t* path, std::int32_t maxWidth, std::int32_t maxHeight,
                                plat::gdi::BitmapTag** bitmap) = 0;

 protected:
  ~ArtworkImageSource() = default;
};

}  // namespace orv
