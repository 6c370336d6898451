#pragma once
// The texts of the playlist entry dialogs and the playlist-file operations: their own module, so their
// numbers stay clear of the program's. The dialog templates and the Add URL menu are the program's.
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

inline constexpr std::string_view kPlaylistFilesModule = "orvanto-playlist-files";

inline constexpr uint32_t kStrPlaylist = 272, kStrAddToResults = 347, kStrIncludeSubfolders = 348,
                          kStrAddNetworkPath = 349, kStrRemoveNetworkPath = 350, kStrRenamePlaylist = 363,
                          kStrOrganizePlaylists = 364, kStrDeleteQuestion = 367, kStrSavePlaylist = 368,
                          kStrAddPlaylist = 369, kStrCancel = 202, kStrMenu = 209, kStrDone = 371,
                          kStrBadPlaylistName = 380, kStrReplaceQuestion = 381, kStrSaveFailed = 382,
                          kStrNoFolder = 383, kStrAccessDenied = 384, kStrDiskFull = 385, kStrReadOnly = 386,
                          kStrErrorNumber = 387, kStrUnwritableName = 388, kStrMissingFolder = 389,
                          kStrEmptyEntry = 390;

void RegisterPlaylistFilesResources();
// The templates 146, 128, 529, 122 and menu 175 in the program's module.
void RegisterPlaylistDialogResources();
// A text of the module (registered on first use); empty when it has no such text.
std::u16string PlaylistFilesText(uint32_t id);
// The caption of the operations' questions.
std::u16string ProductName();

}  // namespace orv
