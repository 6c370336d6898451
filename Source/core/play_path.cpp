// Playing a path the caller names, and a source that went missing.
#include "core/player_core.h"
#include "platform/text/case.h"

namespace orv {

void PlayerCore::PlayPath(const std::u16string& path, uint32_t play) {
  if (!playlist_ || shutDown_ || plat::text::EqualsNoCase(path, GetCurrentFile())) return;
  for (int32_t index = 0; index < playlist_->GetCount(); ++index) {
    if (!plat::text::EqualsNoCase(playlist_->GetEntryPath(index), path)) continue;
    if (play) {
      // The start makes the entry the current item once the playing one has stopped.
      playlist_->SetCurrent(index);
      Stop(0);
      Play(0);
    } else if (!IsPlaying()) {
      SelectEntry(index);
    } else {
      playlist_->SetCurrent(index);
    }
    return;
  }
  OpenReplacingPlaylist(path, play != 0);
}

int32_t PlayerCore::MarkMissing(bool prefix, const std::u16string& path) {
  if (shutDown_) return E_FAIL;
  const std::u16string file = GetCurrentFile();
  if (IsPlaying() && file.size() >= path.size() &&
      plat::text::EqualsNoCase(std::u16string_view(file).substr(0, path.size()), path))
    Next(1);
  return library_ ? library_->MarkSourceMissing(path, prefix) : E_FAIL;
}

}  // namespace orv
