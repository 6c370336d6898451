#pragma once
// The album-art visualization (flat index 0): the playing track's picture, and in the large area its
// reflection, tags, playlist position, rating, a time bar and a status icon. Pictures come from the
// general suite's artwork source, the item's artwork URL, the album-art service (when the settings name
// one), the default picture, or a picture of the text "No Artwork".
#include <cstdint>

#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace vis_suite {

void AlbumArtVisConfig(orv::VisModule* module);
std::int32_t AlbumArtVisInit(orv::VisModule* module);
std::int32_t AlbumArtVisRender(orv::VisModule* module);
void AlbumArtVisQuit(orv::VisModule* module);
std::int32_t AlbumArtVisOnMessage(std::uint32_t event, void* in, std::uint32_t inSize, void* out,
                                  std::uint32_t outSize);

struct AlbumLayout {
  plat::ui::RECT full{}, text{}, picture{}, reflection{}, bar{};
};
// The picture area: the bounds, or in large mode with the metadata shown their left half (landscape) or
// the square at their top (portrait).
plat::ui::RECT SplitRect(const plat::ui::RECT& bounds, bool showMeta);
// Where everything goes for a picture of w x h (0 x 0: unknown) with lines `lineHeight` high.
AlbumLayout LayoutAlbumArt(const plat::ui::RECT& bounds, std::int32_t lineHeight, bool showMeta, std::int32_t w,
                           std::int32_t h);

// The prefetch point of a track: positions past it fetch the next track's picture; -1 for none.
std::int32_t PrefetchPoint(std::int32_t lengthMs);
// The stars a rating shows.
std::int32_t RatingStars(std::int32_t rating);
// The elapsed part of a bar `width` wide.
std::int32_t ElapsedWidth(std::int32_t width, std::int32_t positionMs, std::int32_t lengthMs);

}  // namespace vis_suite
