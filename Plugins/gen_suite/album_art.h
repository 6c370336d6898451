#pragma once
// The album-art plug-in (record 7): it answers the host's object factory with the artwork provider, the
// artwork image source and the thumbnail maker, and keeps the provider's id cache in step with the
// library: a removed row or invalidated sources (other than the cache's own rows) raise the generation,
// and every provider flushes the cache when it next reads it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gdi/types.h"
#include "pluginapi/artwork_image_source.h"
#include "pluginapi/artwork_provider.h"
#include "pluginapi/records.h"
#include "pluginapi/thumbnail_maker.h"

namespace gen_suite {

inline constexpr char16_t kArtworkIdPrefix[] = u"ov.artid.";
// The cached id of a source's artwork instance (a private text tag of the cache rows).
inline constexpr orv::TagId kTagArtworkIdCache = 0x800159D9;
inline constexpr char16_t kAlbumArtCustomNameValue[] = u"AlbumArtCustomName";
inline constexpr std::size_t kAlbumArtCustomNameChars = 63;

std::atomic<std::uint32_t>& ArtworkIdGeneration();

// Each with one reference, or null when memory is short.
orv::ArtworkProvider* CreateArtworkProvider();
// Takes its own references on both.
orv::ArtworkImageSource* CreateArtworkImageSource(orv::ArtworkProvider* provider, orv::ThumbnailMaker* maker);

// The host decodes an artwork stream from where it stands (the scaled decoder, a DIB section), fitted into
// the box when both sides are given, asked through the hostCall word of `record`. The caller keeps its
// reference to the stream; null when it does not decode.
plat::gdi::HBITMAP DecodeArtworkStream(std::uint32_t record, orv::Stream* stream, std::int32_t maxWidth,
                                       std::int32_t maxHeight);

// How an artwork id is opened: the part before its last "?" and what follows it.
struct ArtworkIdParts {
  enum Kind { kEmbedded, kFile } kind;
  std::u16string_view path;
  std::int32_t instance = 0;  // kEmbedded only
};
std::optional<ArtworkIdParts> SplitArtworkId(std::u16string_view id);

// The file-name candidates searched beside a media file, in order, before the custom name. Album names
// of 100 or more characters give none; path separators and wildcards become "_".
std::u16string AlbumNameCandidate(std::u16string_view album);

// The record's entries.
std::int32_t AlbumArtInit();
void AlbumArtQuit();
std::int32_t AlbumArtOnNotify(std::uint32_t event, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
std::int32_t AlbumArtOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize);
void AlbumArtOnLibraryEvent(std::int32_t event, void* context, const char16_t* text, const void* detail);
void AlbumArtAbout(orv::HWND owner);

}  // namespace gen_suite
