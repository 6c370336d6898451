#pragma once
// The playlist screen: the full-screen modal dialog (template 105, menu bar 169) in which the user plays,
// removes, reorders and edits the entries of a playlist, with the playlist chooser in its header.
#include <cstdint>
#include <string>

#include "platform/controls/menus.h"
#include "platform/ui/types.h"

namespace orv {

class Playlist;

inline constexpr uint32_t kPlaylistDialogTemplate = 105;
inline constexpr uint32_t kPlaylistMenuBar = 169;
// The dialog's end value that asks for the edit screen.
inline constexpr intptr_t kPlaylistScreenEdit = 4;

// Dialog commands beside the list commands.
inline constexpr int kCmdReorder = 40137;
inline constexpr int kCmdPlay = 40066;
inline constexpr int kCmdPlayPause = 40102;
inline constexpr int kCmdPrevious = 40067;
inline constexpr int kCmdPause = 40072;
inline constexpr int kCmdStop = 40069;
inline constexpr int kCmdNext = 40071;
inline constexpr int kCmdOpenFiles = 40015;
inline constexpr int kCmdAddFolder = 40016;
inline constexpr int kCmdAddUrl = 40017;
inline constexpr int kCmdRemove = 40021;
inline constexpr int kCmdInvertSelection = 40081;
inline constexpr int kCmdClear = 40022;
inline constexpr int kCmdDeleteFiles = 40082;

// Header menu ids (the playlist files take 1000 + their index).
inline constexpr int PLAYLIST_HEADER_LOCAL_CONTENT = 100;
inline constexpr int PLAYLIST_HEADER_FAVORITES = 101;
inline constexpr int PLAYLIST_HEADER_KEEP = 102;
inline constexpr int PLAYLIST_HEADER_RENAME = 103;
inline constexpr int PLAYLIST_HEADER_NEW = 104;
inline constexpr int PLAYLIST_HEADER_ORGANIZE = 105;
inline constexpr int kPlaylistFileMenuBase = 1000;

// Runs the screen over `playlist` (owner null: the skin window); "Edit List" runs the edit screen and
// comes back. The last dialog's end value.
intptr_t ShowPlaylistScreen(plat::ui::HWND owner, Playlist* playlist, int32_t mode);
intptr_t RunPlaylistDialog(plat::ui::HWND owner, Playlist* playlist, int32_t mode);
intptr_t PlaylistDialogProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                            plat::ui::LPARAM lParam);
plat::ui::LRESULT PlaylistHeaderWndProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                        plat::ui::LPARAM lParam);

// The playlist files of `files` (paths with a folder; with localOnly only local playlist files) as items
// 1000 + index, sorted by name; levels beyond the screen's room go to "More Playlists..." submenus.
void AppendPlaylistFilesMenu(plat::controls::HMENU menu, Playlist* files, bool separatorFirst, bool localOnly);
// How many menu rows fit the screen, at least 1.
int GetMenuRowsThatFit();
// How many playlist files the first level of the files menu takes: never less than one.
int FirstLevelPlaylistItems(int rowsThatFit);

// "playlist" for render-dialog: the screen over the playlist file (empty: the data folder's current
// playlist), in the edit mode when asked, its rows in the colours of a PLEDIT.TXT text when one is given.
void AddPlaylistScreenPicture(const std::u16string& playlistFile, bool edit, const std::u16string* schemeText);

// The screen's texts and dialog, registered once.
void RegisterPlaylistScreenResources();

}  // namespace orv
