// The core's playlist as the screens, the skin and the host messages reach it: entry accessors, the
// playlist text of every open path, replacing the playlist, and the entry menu.
#include <algorithm>

#include "core/module_registry.h"
#include "core/player_core.h"
#include "foundation/paths.h"
#include "platform/debug/debug.h"
#include "platform/text/case.h"
#include "playlist/messages.h"

namespace orv {
namespace {

// Shows the wait cursor while alive.
class WaitCursor {
 public:
  explicit WaitCursor(PlaylistCore& core) : core_(core) { core_.SetWaitCursor(true); }
  ~WaitCursor() { core_.SetWaitCursor(false); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  PlaylistCore& core_;
};

enum class ItemKind { File, FolderTree, Folder };

struct PlaylistTextItem {
  ItemKind kind;
  std::u16string_view path;
};

// The items of a '*' list, empty ones left out.
std::vector<PlaylistTextItem> SplitPlaylistText(std::u16string_view text) {
  std::vector<PlaylistTextItem> items;
  size_t at = 1;
  while (at < text.size()) {
    ItemKind kind = ItemKind::File;
    if (text[at] == u'*') {
      kind = ItemKind::FolderTree;
      ++at;
    } else if (text[at] == u'?') {
      kind = ItemKind::Folder;
      ++at;
    }
    size_t end = text.find(u'*', at);
    if (end == std::u16string_view::npos) end = text.size();
    if (end > at) items.push_back({kind, text.substr(at, end - at)});
    at = end + 1;
  }
  return items;
}

// A name that no file system could hold never becomes an entry: refused, cheaply, before any work is done
// for it (an endless name from another process would otherwise hold the window and fill the databases).
bool Refused(std::u16string_view path) {
  if (FitsFileSystem(path)) return false;
  plat::debug::DebugPrintf("playlist: a name of %zu characters is longer than the file system allows\n",
                           path.size());
  return true;
}

// Whether an open of `text` (one name or a '*' list) would add anything.
bool AnyNameFits(std::u16string_view text) {
  if (text.empty() || text.front() != u'*') return !Refused(text);
  const std::vector<PlaylistTextItem> items = SplitPlaylistText(text);
  const bool any =
      std::any_of(items.begin(), items.end(), [](const PlaylistTextItem& item) { return FitsFileSystem(item.path); });
  if (!any && !items.empty()) Refused(items.front().path);
  return any || items.empty();
}

}  // namespace

int32_t PlayerCore::GetCurrentIndex() const { return playlist_ ? playlist_->GetCurrentIndex() : -1; }

int32_t PlayerCore::GetEntryCount() const { return playlist_ ? playlist_->GetCount() : 0; }

int32_t PlayerCore::RemoveEntry(int32_t index) {
  if (!playlist_ || !playlist_->GetEntry(index)) return 0;
  playlist_->Remove(index);
  return 1;
}

int32_t PlayerCore::RequestEntryInfo(int32_t index) {
  if (!playlist_ || !playlist_->GetEntry(index)) return 0;
  playlist_->RequestEntryInfo(index, 0);
  return 1;
}

std::u16string PlayerCore::GetEntryPath(int32_t index) const {
  return playlist_ ? playlist_->GetEntryPath(index) : std::u16string();
}

std::u16string PlayerCore::GetEntryTitle(int32_t index) const {
  return playlist_ ? playlist_->GetEntryDisplayName(index) : std::u16string();
}

int32_t PlayerCore::SetEntryPath(int32_t index, const std::u16string& path) {
  if (!playlist_ || !playlist_->GetEntry(index) || Refused(path)) return 0;
  playlist_->UpdateEntryInfo(index, path, nullptr, kLengthUnknown);
  return 1;
}

int32_t PlayerCore::InsertEntry(int32_t index, const std::u16string& path) {
  return playlist_ && !Refused(path) ? playlist_->Insert(path, index, nullptr, kLengthUnknown) : -1;
}

int32_t PlayerCore::AddToPlaylist(std::u16string_view text) {
  if (!playlist_) return -1;
  if (text.empty() || text.front() != u'*') return Refused(text) ? -1 : playlist_->AddFile(text);
  WaitCursor cursor(*this);
  int32_t last = -1;
  for (const PlaylistTextItem& item : SplitPlaylistText(text)) {
    if (Refused(item.path)) continue;
    int32_t index = -1;
    switch (item.kind) {
      case ItemKind::FolderTree: index = playlist_->AddFolder(item.path, 1, -1, nullptr, 0); break;
      case ItemKind::Folder: index = playlist_->AddFolder(item.path, 0, -1, nullptr, 0); break;
      case ItemKind::File: index = playlist_->AddFile(item.path); break;
    }
    if (index >= 0) last = index;
  }
  return last;
}

void PlayerCore::OpenReplacingPlaylist(std::u16string_view text, bool play) {
  // An open that could add nothing leaves the playlist as it is.
  if (!playlist_ || shutDown_ || !AnyNameFits(text)) return;
  Stop(0);
  playlist_->SetSource(nullptr);
  playlist_->Clear();
  if (IsLocalContentSource(text)) {
    playlist_->SetSource(text);
    SwitchToStartEntry();
    return;
  }

  int32_t index = AddToPlaylist(text);
  // A list starts from its first item, as the user gave them; the last item's index is for enqueuing.
  if (index >= 0 && !text.empty() && text.front() == u'*') index = 0;
  if (index >= 0 && playlist_->GetCount() > 1) {
    // One playlist file, given alone or as the only item of a list, becomes the source.
    std::u16string_view single = text;
    if (!single.empty() && single.front() == u'*') {
      const std::vector<PlaylistTextItem> items = SplitPlaylistText(single);
      single = items.size() == 1 && items[0].kind == ItemKind::File ? items[0].path : std::u16string_view();
    }
    if (!single.empty()) {
      playlist_->SetSource(single);
      const int32_t resumeIndex = resume_.Find(single);
      if (settings_.autoResumePlaylists && resumeIndex >= 0 && resumeIndex < playlist_->GetCount() && !IsShuffle()) {
        index = resumeIndex;
        if (settings_.autoResume == 1) {
          // Stored again, it becomes the most recent resume position.
          const std::u16string path = playlist_->GetEntryPath(index);
          const int32_t position = resume_.Find(path);
          if (position >= 0) resume_.Set(path, position);
        }
      }
    }
  }

  if (index < 0 || (index == 0 && IsShuffle())) {
    SwitchToStartEntry();
  } else {
    playlist_->SetCurrent(index);
    std::u16string path = playlist_->GetEntryPath(index);
    std::u16string name = playlist_->GetEntryDisplayName(index);
    SwitchCurrentItem(&path, &name);
  }
  if (play && index >= 0) Play(0);
}

void PlayerCore::SwitchToStartEntry() {
  // Play would take the same step (a shuffled list draws its first entry): taken now, the title line shows
  // what Play will play rather than the track of the list that went.
  if (playlist_->GetCurrentIndex() >= 0 || playlist_->Next(1)) {
    const int32_t index = playlist_->GetCurrentIndex();
    std::u16string path = playlist_->GetEntryPath(index);
    std::u16string name = playlist_->GetEntryDisplayName(index);
    if (!path.empty()) {
      SwitchCurrentItem(&path, &name);
      return;
    }
  }
  {
    plat::sync::CriticalSectionLock lock(currentFileLock_);
    currentFile_.clear();
    positionMs_ = -1;
  }
  SwitchCurrentItem(nullptr, nullptr);
  SendPlayerEvent(6, reinterpret_cast<intptr_t>(u""));
}

int32_t PlayerCore::SavePlaylist(std::u16string_view path) {
  if (path.empty() || !playlist_) return 0;
  return playlist_->Save(path);
}

void PlayerCore::SortPlaylist(int32_t mode) {
  if (playlist_) playlist_->Sort(mode, 0, -1);
}

void PlayerCore::NavigatePlaylist(int32_t command) {
  if (playlist_) playlist_->Navigate(command);
}

intptr_t PlayerCore::ShowEntryMenu(int32_t index) {
  if (!playlist_) return 0;
  if (index == -1) index = playlist_->GetCurrentIndex();
  if (!skinView_ || !skinView_->HasElementArea(u"PLAYLISTLIST")) return skinView_ ? skinView_->ShowPlayMenu() : 0;
  const auto row = static_cast<WPARAM>(index);
  playlist_->Notify(WMU_PL_SELECT_ROW, row, 1);
  playlist_->Notify(WMU_PL_CONTEXT_MENU, row, 0);
  playlist_->Notify(WMU_PL_SELECT_ROW, row, 0);
  return 0;
}

void PlayerCore::RefreshLocalContent() {
  if (library_) {
    const bool playing = IsPlaying() && !IsPaused();
    library_->SetFlags(playing && SuspendLibrary() ? LIBSTATE_PLAYING : 0, LIBSTATE_PLAYING);
    library_->SetFlags(LIBSTATE_REVALIDATE, LIBSTATE_REVALIDATE);
    library_->SetFlags(0, LIBSTATE_REVALIDATE);
  }
  if (playlist_) playlist_->ReloadLocalContent();
  // The playlist-files list is refilled from the answer to HOSTMSG_QUERY_PLAYLISTS, which no handler
  // gives yet; refilling it from nothing would only empty it.
}

MediaItemRef PlayerCore::GetEntryItem(int32_t index) {
  if (index != -1) {
    const std::u16string path = GetEntryPath(index);
    if (path.empty()) return CreateEmptyMediaItem();
    if (!plat::text::EqualsNoCase(path, GetCurrentFile())) return ReadTrackItem(path);
  }
  return MakeReadOnlyItem(currentItem_);
}

// ---- File-dialog filters ------------------------------------------------------------------------------

const std::u16string& PlayerCore::FileFilterText(uint32_t mask) {
  static const std::vector<DecModule*> kNoDecoders;
  const ModuleRegistry* registry = modules_->Registry();
  return fileFilterCache_.Get(mask, settings_, registry ? registry->Decoders() : kNoDecoders);
}

uint32_t PlayerCore::GetFileFilter(uint32_t mask, char16_t* buffer, size_t bufferChars) {
  const std::u16string& text = FileFilterText(mask);
  if (buffer && bufferChars >= text.size()) text.copy(buffer, text.size());
  return static_cast<uint32_t>(text.size());
}

std::u16string PlayerCore::GetFileFilter(int32_t kind) { return FileFilterText(static_cast<uint32_t>(kind)); }

}  // namespace orv
