#pragma once
// The album-art plug-in's provider: names the artwork of a media item by an artwork id text (the item's
// source + "?i<instance>.<check>" for an embedded picture, the art file's path + "?s<size>" for a file
// beside the media), caches the ids in the library and opens either kind as a Stream. Asked for with
// HOSTMSG_CREATE_OBJECT and kIID_ArtworkProvider; the caller owns the reference it receives, every text
// (SysFreeString) and every stream (Release) that comes back. Out values are cleared at entry.
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace orv {

// {DBFDE51A-D3A5-4526-91EE-743C3D58D150}
inline constexpr IID kIID_ArtworkProvider = {
    0xDBFDE51A, 0xD3A5, 0x4526, {0x91, 0xEE, 0x74, 0x3C, 0x3D, 0x58, 0xD1, 0x50}};

// Slots 0-11.
class ArtworkProvider : public Unknown {
 public:
  virtual HRESULT GetArtworkId(MediaItem* item, Bstr* id) = 0;
  // The id of the first item of a library query item's result that has artwork.
  virtual HRESULT GetGroupArtworkId(MediaItem* query, Bstr* id) = 0;
  virtual HRESULT OpenArtwork(const char16_t* id, Stream** stream) = 0;
  virtual HRESULT OpenItemArtwork(MediaItem* item, Stream** stream) = 0;
  virtual HRESULT OpenGroupArtwork(MediaItem* query, Stream** stream) = 0;
  // The library item of a path, or the playing item when path is null.
  virtual HRESULT GetEmbeddedArtworkInfo(const char16_t* path, std::int32_t* instance, std::uint32_t* check) = 0;
  virtual HRESULT OpenEmbeddedArtwork(const char16_t* path, std::int32_t instance, Stream** stream) = 0;
  // The art file beside the item's media file.
  virtual HRESULT FindArtworkFile(MediaItem* item, Bstr* path) = 0;
  // Drops every cached artwork id.
  virtual HRESULT FlushArtworkIds() = 0;

 protected:
  ~ArtworkProvider() = default;
};

}  // namespace orv
