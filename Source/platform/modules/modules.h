#pragma once
// Shared objects loaded at run time (plug-ins, optional libraries): load, look up, free, and the path
// of a loaded module. Failures set plat::GetLastError() (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND,
// ERROR_INVALID_HANDLE) and leave the loader's own text in LastErrorText().
#include <string>
#include <string_view>
#include <vector>

namespace plat::modules {

struct ModuleRecord;
using Module = ModuleRecord*;

// Loads the shared object at path with every symbol bound now and kept local to it. Loading the same
// file twice gives the same handle and needs two FreeLibrary calls. Null on failure.
Module LoadLibrary(std::u16string_view path);
// The address of an exported symbol, null when absent.
void* GetProcAddress(Module module, std::string_view name);
bool FreeLibrary(Module module);
// The module already loaded from path, without loading it; null when it is not loaded or the path names
// something other than a regular file (which the look-up would open).
Module GetLoadedModule(std::u16string_view path);
// The path of a loaded module; null means the program itself. Empty on failure.
std::u16string GetModuleFileName(Module module);
// The path of the program or shared object whose code or data holds address; empty when none does.
std::u16string GetModulePathFromAddress(const void* address);
// The files in folder whose names match pattern ("dec_*.so", case-insensitive), as full paths sorted
// by name so that plug-ins load in a stable order. Folders are left out.
std::vector<std::u16string> FindModules(std::u16string_view folder, std::u16string_view pattern);
// The text of the calling thread's last loader error ("" when the last call succeeded).
std::string LastErrorText();

}  // namespace plat::modules
