// The entry dialogs and the Organize Playlists list as render-dialog draws them, with sample contents.
#include <vector>

#include "app/playlist_screen/playlist_files.h"
#include "controls/dialog_pictures.h"
#include "playlist/playlist.h"

namespace orv {

void AddPlaylistFilesDialogPictures(const std::u16string& folder) {
  // The root is set when the pictures are registered, before the add-folder picture is drawn, so
  // that its tree shows `folder` instead of the device's own folders.
  SetAddFolderPictureRoot(folder);
  AddDialogPicture("add-url", [] { ShowAddUrlDialog(nullptr); });
  AddDialogPicture("edit-entry", [] { ShowEditEntryDialog(nullptr, u"/home/user/Music/Road Trip.m4a"); });
  AddDialogPicture("add-folder", [] {
    std::vector<FolderChoice> chosen;
    RunAddFolderDialog(nullptr, 0, &chosen);
  });
  AddDialogPicture("organize-playlists", [] {
    // Both playlists live on the lambda's stack; OrganizePlaylists is modal and returns only when
    // the list is closed, so the pointers stay valid while it is drawn.
    Playlist playlist(nullptr), files(nullptr);
    for (const char16_t* path : {u"/home/user/Documents/Evening.m3u8", u"/home/user/Documents/Favourites.m3u8",
                                 u"/home/user/Documents/Road trip.pls", u"/home/user/Documents/Sunday morning.m3u"})
      files.Insert(path, -1, nullptr, -2);
    OrganizePlaylists(nullptr, &playlist, &files);
  });
}

}  // namespace orv
