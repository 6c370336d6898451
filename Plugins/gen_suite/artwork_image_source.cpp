/*
 * Resolves artwork to bitmaps and icons in steps: the provider names the picture of an item or
 * group query by an id, opens a stream for that id, and the host decodes the stream. Group icons
 * try the thumbnail maker first, under a key made of the id and the requested size, and by default
 * a freshly decoded picture is stored under that key for the next call. The source holds
 * references to the provider and the maker until it is destroyed.
 */
#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "gen_suite/album_art.h"
#include "gen_suite/com_object.h"
#include "gen_suite/file_stream.h"
#include "gen_suite/host.h"
#include "platform/gdi/gdi.h"
#include "pluginapi/host_messages.h"

namespace gen_suite {

namespace gdi = plat::gdi;
using orv::HRESULT;

// Scaling to fit needs both limits positive. With 200 by 0, for example, the fit flag is dropped
// and 0 by 0 is sent. A negative host answer gives null; otherwise the caller has to delete the
// bitmap.
gdi::HBITMAP DecodeArtworkStream(std::uint32_t record, orv::Stream* stream, std::int32_t maxWidth,
                                 std::int32_t maxHeight) {
  if (!stream) return nullptr;
  const bool fit = maxWidth > 0 && maxHeight > 0;
  // The stream itself is the source: the scaled decoder takes no length.
  orv::ImageRequest request{orv::kImageRequestSize, static_cast<orv::Stream*>(stream), 0,
                            orv::IMAGEREQ_DIB_SECTION | orv::IMAGEREQ_SCALED_DECODER | (fit ? orv::IMAGEREQ_FIT : 0u),
                            fit ? maxWidth : 0, fit ? maxHeight : 0};
  gdi::HBITMAP bitmap = nullptr;
  if (HostCallOf(record, orv::HOSTMSG_LOAD_IMAGE, &request, orv::kImageRequestSize, &bitmap,
                 orv::kHostMsgPointerSize) < 0)
    return nullptr;
  return bitmap;
}

namespace {

gdi::HBITMAP Decode(orv::Stream* stream, std::int32_t maxWidth, std::int32_t maxHeight) {
  return DecodeArtworkStream(kBrowserRecord, stream, maxWidth, maxHeight);
}

// The host's answer is not looked at: the pointer starts null, so a null return is the failure
// signal. The caller releases the query.
orv::MediaItem* NewQuery() {
  orv::MediaItem* query = nullptr;
  HostCall(orv::HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0, &query, orv::kHostMsgPointerSize);
  return query;
}

class ImageSource final : public ComObject<orv::ArtworkImageSource, orv::kIID_ArtworkImageSource> {
 public:
  // The reference count starts at 0 here; CreateArtworkImageSource adds the reference it hands
  // out.
  ImageSource(orv::ArtworkProvider* provider, orv::ThumbnailMaker* maker)
      : ComObject(0), provider_(provider), maker_(maker) {
    provider_->AddRef();
    maker_->AddRef();
  }

  HRESULT Reserved1(std::int32_t, std::int32_t, std::uint32_t* out) override {
    if (out) *out = 0;
    return orv::S_OK;
  }
  std::int32_t Reserved2() override { return 0; }

  // `size` goes both ways: it carries the wanted limits in and, once a bitmap was obtained, the
  // bitmap's real dimensions out.
  HRESULT GetGroupIcon(orv::Guid mediaType, std::int32_t pairCount, const orv::TagId* tags,
                       const char16_t* const* values, orv::ArtworkSize* size, gdi::HICON* icon,
                       std::uint32_t flags) override {
    if (!icon || !size || (pairCount > 0 && (!tags || !values))) return orv::E_POINTER;
    *icon = nullptr;
    orv::MediaItem* query = NewQuery();
    if (!query) return orv::E_FAIL;
    query->SetGuid(orv::TAG_MEDIATYPE, &mediaType);
    for (std::int32_t i = 0; i < pairCount; ++i) {
      if (values[i] && *values[i]) {
        query->SetString(tags[i], values[i]);
      } else {
        // A null or empty value becomes a missing-tag condition whose payload is the tag id
        // itself, instead of a comparison with empty text.
        const orv::TagId tag = tags[i];
        query->SetValue(orv::TAG_QUERY_MISSING, 0, &tag, sizeof tag);
      }
    }
    const std::int32_t one = 1;
    query->SetValue(orv::TAG_QUERY_PARAMS, orv::kQueryParamCount, &one, sizeof one);

    orv::Bstr id = nullptr;
    std::u16string key;
    if (orv::Succeeded(provider_->GetGroupArtworkId(query, &id)) && id) {
      char tail[32];
      // The key must be built before `size` is overwritten below. An id "/m/a.mp3?i0.1f" asked at
      // 96 by 96 gives "/m/a.mp3?i0.1f&d96.96", so different sizes are stored apart.
      std::snprintf(tail, sizeof tail, "&d%d.%d", size->width, size->height);
      key = std::u16string(id) + std::u16string(tail, tail + std::char_traits<char>::length(tail));
    }
    gdi::HBITMAP bitmap = nullptr;
    if (!key.empty() && !(flags & orv::ARTWORK_SKIP_CACHE) &&
        orv::Succeeded(maker_->LoadThumbnail(key.c_str(), &bitmap)) && bitmap)
      maker_->BitmapToIcon(bitmap, orv::THUMB_NO_COLOR, icon);
    // Also reached when a thumbnail loaded but gave no icon; that bitmap is deleted before the
    // variable is reused. Skipping the cache affects reading alone: the new bitmap is still stored
    // unless ARTWORK_NO_STORE is set.
    if (!*icon && !key.empty() && !(flags & orv::ARTWORK_CACHE_ONLY)) {
      if (bitmap) gdi::DeleteObject(bitmap);
      bitmap = nullptr;
      orv::Stream* stream = nullptr;
      if (orv::Succeeded(provider_->OpenArtwork(id, &stream)) && stream) {
        bitmap = Decode(stream, size->width, size->height);
        stream->Release();
      }
      if (bitmap) {
        if (!(flags & orv::ARTWORK_NO_STORE)) maker_->StoreThumbnail(key.c_str(), bitmap);
        maker_->BitmapToIcon(bitmap, orv::THUMB_NO_COLOR, icon);
      }
    }
    if (bitmap) {
      gdi::BITMAP info{};
      if (gdi::GetObject(bitmap, sizeof info, &info)) {
        size->width = info.bmWidth;
        // A bitmap height can be negative for top-down rows, so its magnitude is reported.
        size->height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
      }
      gdi::DeleteObject(bitmap);
    }
    plat::text::SysFreeString(id);
    query->Release();
    return *icon ? orv::S_OK : orv::E_FAIL;
  }

  // A nonzero `useQuery` means `item` is a group query rather than a single media item. No
  // thumbnail is read or stored on this path.
  HRESULT GetItemImage(orv::MediaItem* item, std::int32_t useQuery, std::int32_t maxWidth, std::int32_t maxHeight,
                       gdi::HBITMAP* bitmap) override {
    if (!bitmap) return orv::E_POINTER;
    *bitmap = nullptr;
    orv::Bstr id = nullptr;
    const HRESULT found = useQuery ? provider_->GetGroupArtworkId(item, &id) : provider_->GetArtworkId(item, &id);
    orv::Stream* stream = nullptr;
    if (orv::Succeeded(found) && id && orv::Succeeded(provider_->OpenArtwork(id, &stream)) && stream) {
      *bitmap = Decode(stream, maxWidth, maxHeight);
      stream->Release();
    }
    plat::text::SysFreeString(id);
    return *bitmap ? orv::S_OK : orv::E_FAIL;
  }

  HRESULT LoadImageFile(const char16_t* path, std::int32_t maxWidth, std::int32_t maxHeight,
                        gdi::HBITMAP* bitmap) override {
    if (!bitmap) return orv::E_POINTER;
    *bitmap = nullptr;
    orv::Stream* stream = nullptr;
    if (!path || orv::Failed(OpenFileStream(path, &stream))) return orv::E_FAIL;
    *bitmap = Decode(stream, maxWidth, maxHeight);
    stream->Release();
    return *bitmap ? orv::S_OK : orv::E_FAIL;
  }

 private:
  ~ImageSource() override {
    maker_->Release();
    provider_->Release();
  }

  orv::ArtworkProvider* provider_;
  orv::ThumbnailMaker* maker_;
};

}  // namespace

// Returns null for a missing argument or a failed allocation; otherwise the caller owns one
// reference.
orv::ArtworkImageSource* CreateArtworkImageSource(orv::ArtworkProvider* provider, orv::ThumbnailMaker* maker) {
  if (!provider || !maker) return nullptr;
  auto* source = new (std::nothrow) ImageSource(provider, maker);
  if (source) source->AddRef();
  return source;
}

}  // namespace gen_suite
