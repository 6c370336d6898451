// The favourites playlist: Favorites.dat in the data folder, a PLS file in UTF-8.
#include <string>

#include "core/player_core.h"
#include "platform/files/files.h"
#include "platform/text/case.h"

namespace orv {

namespace {

constexpr size_t kFavoriteTitleLimit = 275;

// A file that exists but cannot be read would come back empty and be overwritten with one entry.
bool ExistsUnreadable(const std::u16string& path) {
  namespace f = plat::files;
  if (f::GetFileAttributes(path) == f::INVALID_FILE_ATTRIBUTES) return false;
  return !f::CreateFile(path, f::GENERIC_READ, f::FILE_SHARE_READ, f::OPEN_EXISTING);
}

}  // namespace

void PlayerCore::AddToFavorites(const std::u16string* path) {
  const std::u16string current = GetCurrentFile();
  const std::u16string target = path ? *path : current;
  if (target.empty()) return;

  // The playing item knows the stream's station or the song's title; a file that is not playing is
  // read when the list shows it.
  std::u16string title;
  bool hasTitle = false;
  if ((state_ & kStatePlaying) && currentItem_ && plat::text::EqualsNoCase(target, current)) {
    for (TagId tag : {TAG_STATION_ID, TAG_DISPLAY_TITLE, TAG_TITLE}) {
      if (ItemGetString(*currentItem_.get(), tag, 0, &title) && !title.empty()) {
        hasTitle = true;
        break;
      }
    }
    if (title.size() > kFavoriteTitleLimit) title.resize(kFavoriteTitleLimit);
  }

  const std::u16string file = FavoritesPath();
  if (ExistsUnreadable(file)) return;
  {
    Playlist favorites;
    favorites.LoadPlaylist(file);
    favorites.Insert(target, -1, hasTitle ? &title : nullptr, kLengthUnknown);
    // It holds the streams the user keeps, with any password in their URLs.
    if (favorites.Save(file, plat::files::FileAccess::Private) != 1) return;
  }

  if (playlist_ && playlist_->GetSource() == file) {
    const int32_t index = playlist_->GetCurrentIndex();
    playlist_->SetSource(nullptr);
    playlist_->Clear();
    playlist_->LoadPlaylist(file);
    playlist_->SetSource(file);
    playlist_->SetCurrent(index);
  }
}

}  // namespace orv
