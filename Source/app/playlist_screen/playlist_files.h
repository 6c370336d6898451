#pragma once
// The small dialogs that get playlist entries (Edit Playlist Entry, Add URL, Add Folder) and the
// operations on the playlist files of the playlist folder: default names, create, save as, rename,
// copy, delete and the Organize Playlists list. User-interface thread only; the dialogs are modal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

namespace orv {

class Playlist;

// History lists of the MruList that these dialogs use.
inline constexpr int32_t HISTORY_URLS = 1;
inline constexpr int32_t HISTORY_FOLDERS = 2;
inline constexpr int32_t HISTORY_NETWORK_PATHS = 3;
inline constexpr int32_t HISTORY_NETWORK_ENTRY = 4;

// Dialog templates.
inline constexpr int32_t IDD_EDIT_ENTRY = 146;
inline constexpr int32_t IDD_ADD_URL = 128;
inline constexpr int32_t IDD_ADD_NETWORK_PATH = 529;
inline constexpr int32_t IDD_ADD_FOLDER = 122;

// The Edit Playlist Entry dialog's text buffer, in UTF-16 units (8,192 bytes); the text it gives back
// is at most one unit shorter, so the terminator always fits.
inline constexpr size_t kEditEntryBufferUnits = 4096;

// EditEntryDialogProc's lParam: a buffer of kEditEntryBufferUnits units holding the path. The dialog
// ends with 1 and the new text in the buffer, 0 when cancelled.
intptr_t EditEntryDialogProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                             plat::ui::LPARAM lParam);

// AddUrlDialogProc's lParam (templates IDD_ADD_URL and IDD_ADD_NETWORK_PATH): the text comes back in
// `text`, cut to `length` - 1 units and terminated; `historyList` is the MruList list offered and
// added to. Ends with 1 and the text, 0 when cancelled.
struct AddUrlRequest {
  char16_t* text = nullptr;
  size_t length = 0;
  int32_t historyList = HISTORY_URLS;
};
intptr_t AddUrlDialogProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                          plat::ui::LPARAM lParam);

// The URL and network-path dialogs edit this many units, the terminator included.
inline constexpr size_t kAddUrlBufferUnits = 4096;

// The two dialogs run modally over `owner`: the text, nothing when cancelled.
std::optional<std::u16string> ShowEditEntryDialog(plat::ui::HWND owner, std::u16string_view path);
std::optional<std::u16string> ShowAddUrlDialog(plat::ui::HWND owner, int32_t templateId = IDD_ADD_URL,
                                               int32_t historyList = HISTORY_URLS);

// One folder chosen in the Add Folder dialog; the path is whole, without a trailing separator.
struct FolderChoice {
  uint32_t includeSubfolders = 0;
  std::u16string path;
  uintptr_t value = 0;
};
// Runs the Add Folder dialog; every chosen folder, sorted by path, goes to *out (cleared first).
// True when at least one was chosen.
bool RunAddFolderDialog(plat::ui::HWND owner, uintptr_t value, std::vector<FolderChoice>* out);

// `playlistLocation` without a trailing separator; the Documents folder when that is empty or missing.
void GetPlaylistFolder(std::u16string* out);
// The first free default name in the playlist folder: Playlist.m3u8, Playlist #2.m3u8, ... (the
// extension is `playlistDefExt`).
std::u16string GetDefaultPlaylistPath();
// The name a playlist file is listed by: its file name without the extension.
std::u16string GetPlaylistFileDisplayName(std::u16string_view path);
// Lets up to `n` pending file-change messages run (at most 500 ms), so the playlist files list has
// caught up with a change the program made itself.
void DispatchFileChangeNotifications(int32_t n);

// Failed background saves are told on the user-interface thread: from StartBackgroundSaveReports until
// StopBackgroundSaveReports a failure (on any thread) is queued and `message` posted to `window`, whose
// handler calls TellBackgroundSaveFailures: one message box per queued failure, naming the file and why.
void StartBackgroundSaveReports(plat::ui::HWND window, plat::ui::UINT message);
void StopBackgroundSaveReports();
void TellBackgroundSaveFailures(plat::ui::HWND owner);

// The playlist an operation works on and the playlist files list it picks files from.
struct PlaylistFilesContext {
  Playlist* playlist = nullptr;
  Playlist* files = nullptr;
};
// Makes a new playlist file under a unique default name (asking for the name when `askName`). Mode 0
// fills it from folders chosen in Add Folder, 1 saves the context's playlist into it, 2 starts it
// empty. True when the playlist became the new file.
bool CreatePlaylistFile(PlaylistFilesContext* context, plat::ui::HWND owner, int32_t mode, bool askName);
// The playlist saved as a new file under the next default name, without asking.
bool CreateNewPlaylist(plat::ui::HWND owner, Playlist* playlist);
// Asks for a path and saves the playlist there; true when saved.
bool SavePlaylistAs(plat::ui::HWND owner, Playlist* playlist);
// Asks for a new name for the playlist's file and moves it; true when renamed.
bool RenamePlaylistWithDialog(plat::ui::HWND owner, Playlist* playlist);
// The Organize Playlists list over the playlist files `files`: new, copy, rename, delete, open.
void OrganizePlaylists(plat::ui::HWND owner, Playlist* playlist, Playlist* files);

// The list's operations on playlist file `index` of the context's files list; each answers true when
// the list is to be filled again.
// Asks, then deletes the file when it still has the displayed `name`; when it was the playlist's source,
// the playlist moves to the remaining playlist file with the lowest path (Local Content without one).
bool OrganizePlaylistsDelete(PlaylistFilesContext* context, plat::ui::HWND owner, int32_t index,
                             std::u16string_view name);
// Saves the playlist as `name` in the Documents folder (no extension added; Playlist::Save appends
// ".m3u" to a name without a playlist extension). A name holding a separator or ".." is refused, and
// an existing playlist is replaced only when the user agrees.
bool OrganizePlaylistsAdd(PlaylistFilesContext* context, plat::ui::HWND owner, std::u16string_view name);
// A copy under the next default name with the file's own extension, then named by the user.
bool OrganizePlaylistsCopy(PlaylistFilesContext* context, plat::ui::HWND owner, int32_t index);
bool OrganizePlaylistsRename(PlaylistFilesContext* context, plat::ui::HWND owner, int32_t index);
// render-dialog's "add-url", "edit-entry", "add-folder" (its tree showing only `folder`) and
// "organize-playlists".
void AddPlaylistFilesDialogPictures(const std::u16string& folder);
// The Add Folder tree shows `folder` as its only root (empty: the device's folders), for pictures.
void SetAddFolderPictureRoot(std::u16string_view folder);

// A name Add may join to a folder: not empty, without a separator and without "..".
bool IsAcceptablePlaylistName(std::u16string_view name);

}  // namespace orv
