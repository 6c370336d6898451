// Stand-ins until the dialogs land: every dialog is cancelled and no file is touched.
#include "app/playlist_screen/playlist_files.h"

namespace orv {

intptr_t EditEntryDialogProc(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM) { return 0; }
intptr_t AddUrlDialogProc(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM) { return 0; }
bool RunAddFolderDialog(plat::ui::HWND, uintptr_t, std::vector<FolderChoice>* out) {
  if (out) out->clear();
  return false;
}
void GetPlaylistFolder(std::u16string* out) {
  if (out) out->clear();
}
std::u16string GetPlaylistFileDisplayName(std::u16string_view path) { return std::u16string(path); }
void DispatchFileChangeNotifications(int32_t) {}
bool CreatePlaylistFile(PlaylistFilesContext*, plat::ui::HWND, int32_t, bool) { return false; }
bool CreateNewPlaylist(plat::ui::HWND, Playlist*) { return false; }
bool SavePlaylistAs(plat::ui::HWND, Playlist*) { return false; }
bool RenamePlaylistWithDialog(plat::ui::HWND, Playlist*) { return false; }
void OrganizePlaylists(plat::ui::HWND, Playlist*, Playlist*) {}

}  // namespace orv
