#pragma once
// The folders the settings start from. Kept apart so that they follow the path helpers' choices.
#include <string>
#include <vector>

namespace orv {

// Folders that a fresh exclude list leaves out of library scans, before the data and temp folders:
// the system folders, the shared temp folder and the network hosts folder.
std::vector<std::u16string> DefaultExcludedSystemFolders();
// The folder a fresh watch list holds: the user's music folder.
std::u16string DefaultWatchFolder();
// A skin path as found on the search path (a bare name is looked up in the program folder).
std::u16string ResolveSkinPathForSaving(std::u16string_view path);

}  // namespace orv
