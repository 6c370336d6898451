#pragma once
// Special folders, the search for files beside the program, storage cards and the library's default
// folders. Folders come back with a trailing '/' where noted.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Codes of the player's own beside the shell's (CSIDL) numbering.
inline constexpr int kFolderSecondSearch = 256;  // the second place searched: the data folder
inline constexpr int kFolderProgram = 257;       // the program's folder

// The folder of a special-folder code with a trailing '/': the user's XDG folders (documents 5,
// music 13, videos 14, pictures 39, desktop 0 and 16), the data folder (26), the codes above; any other
// code gives "/".
std::u16string GetSpecialFolderPath(int code);

// At most this many paths come back from a search.
inline constexpr size_t kMaxFoundFiles = 100;

// Every file (not folder) matching the ';'-separated names ("*.osz;skins/*.wsz") in the program
// folder and, with alsoSecond, in the data folder; for each name the program folder comes first.
std::vector<std::u16string> FindFilesInProgramFolder(std::u16string_view names, bool alsoSecond);
// The first such file; empty when none.
std::u16string FindFirstFileOnSearchPath(std::u16string_view names, bool alsoSecond);
// The first file named name + suffix in the program folder, then in the data folder. Empty for an
// empty or absolute name and when nothing is found.
std::u16string ResolveFileOnSearchPath(std::u16string_view name, std::u16string_view suffix = {});

// Mount points of removable media ("storage cards"), in mount-table order.
std::vector<std::u16string> GetStorageCardFolders();
// The storage card holding path (the deepest one when cards are mounted inside each other); empty when
// the path is not on a card.
std::u16string StorageCardRootOf(std::u16string_view path);

// Folders the library leaves alone unless the user says otherwise: the system's own folders (see the
// list in the source), the shared temporary folders and the mount points of network file systems.
std::vector<std::u16string> DefaultExcludedFolders();
// The folder the library watches by default: the user's music folder.
std::u16string DefaultWatchedFolder();

}  // namespace orv
