#include "foundation/settings_paths.h"

#include "platform/files/files.h"
#include "platform/folders/folders.h"

namespace orv {

std::vector<std::u16string> DefaultExcludedSystemFolders() {
  // /proc, /sys and /dev are endless virtual trees; /usr holds the system; /net is where network hosts
  // are mounted on demand.
  return {u"/proc", u"/sys", u"/dev", u"/usr", u"/tmp", u"/net"};
}

std::u16string DefaultWatchFolder() { return plat::folders::GetUserFolder(plat::folders::UserFolder::Music); }

std::u16string ResolveSkinPathForSaving(std::u16string_view path) {
  if (path.empty() || path.front() == u'/') return std::u16string(path);
  std::u16string inProgram = plat::folders::ProgramFolder() + u"/" + std::u16string(path);
  if (plat::files::GetFileAttributes(inProgram) != plat::files::INVALID_FILE_ATTRIBUTES) return inProgram;
  return std::u16string(path);
}

}  // namespace orv
