// The library's playlist files, as the playlist-files list shows them while Local Content is off.
#include "core/player_core.h"
#include "metadata/tag_id.h"

namespace orv {

ComPtr<MediaCollection> PlayerCore::QueryPlaylistFiles() {
  if (!library_) return {};
  MediaItemRef query = library_->CreateQueryItem();
  if (!query) return {};
  Guid collection{}, type{};
  MediaIndexToGuid(TAG_COLLECTION, 1, &collection);
  MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypePlaylist, &type);
  if (Failed(query->SetGuid(TAG_COLLECTION, &collection)) || Failed(query->SetGuid(TAG_MEDIATYPE, &type))) return {};
  return library_->QueryItems(query.get());
}

}  // namespace orv
