#pragma once
// The Today screen's item list as the registry keeps it, and the command-line edits of it.
#include <string>
#include <string_view>
#include <vector>

#include "pluginapi/today.h"

namespace orv::today {

// Every item under HKLM kItemsKey, enabled or not, by ascending Order (then name). An entry whose DLL is
// missing, too long or not an absolute path is left out with a line in *problems (when given).
std::vector<TodayListItem> ReadItemList(std::vector<std::string>* problems);

// Writes the item's "Enabled" (the Items check box). False with *error when no such item is listed.
bool SetItemEnabled(std::u16string_view name, bool enabled, std::string* error);

// The name an item library's resources are registered under: its file name without ".so".
std::string ResourceModuleName(std::u16string_view dllPath);

// Loads the library at the absolute `path`, calls DllRegisterServer or DllUnregisterServer and frees it.
// False with *error when the path is not absolute, the library or entry point is missing or the call
// fails.
bool RunSelfRegistration(std::u16string_view path, bool unregister, std::string* error);

}  // namespace orv::today
