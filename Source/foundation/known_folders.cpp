#include "foundation/known_folders.h"

#include <cstdlib>

#include "foundation/paths.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"

namespace orv {

namespace {

// statfs's type of every FUSE file system; the mount table's "fuse.<name>" tells which one it is.
constexpr int64_t kFuseSuperMagic = 0x65735546;

std::u16string WithSeparator(std::u16string folder) {
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  return folder;
}

// Adds the files matching folder + name to found; false once the search should stop.
bool SearchFolder(std::u16string_view folder, std::u16string_view name, bool firstOnly,
                  std::vector<std::u16string>& found) {
  const std::u16string pattern = WithSeparator(std::u16string(folder)) + std::u16string(name);
  const std::u16string patternFolder = pattern.substr(0, pattern.rfind(kPathSeparator) + 1);
  plat::files::FindData data;
  plat::files::FindHandle handle = plat::files::FindFirstFile(pattern, &data);
  if (!handle) return true;
  do {
    if (data.attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY) continue;
    if (found.size() >= kMaxFoundFiles) break;
    found.push_back(patternFolder + data.name);
    if (firstOnly) break;
  } while (plat::files::FindNextFile(handle, &data));
  plat::files::FindClose(handle);
  return !(firstOnly && !found.empty());
}

std::vector<std::u16string> FindFilesOnSearchPath(std::u16string_view names, bool firstOnly, bool alsoSecond) {
  std::vector<std::u16string> found;
  const std::u16string program = plat::folders::ProgramFolder();
  const std::u16string second = alsoSecond ? plat::folders::DataFolder() : std::u16string();
  size_t pos = 0;
  while (pos <= names.size()) {
    size_t end = names.find(u';', pos);
    if (end == std::u16string_view::npos) end = names.size();
    const std::u16string_view name = names.substr(pos, end - pos);
    pos = end + 1;
    // A full path is not a name on the search path.
    if (name.empty() || name[0] == kPathSeparator) continue;
    if (!program.empty() && !SearchFolder(program, name, firstOnly, found)) break;
    if (alsoSecond && !second.empty() && !SearchFolder(second, name, firstOnly, found)) break;
  }
  return found;
}

}  // namespace

std::u16string GetSpecialFolderPath(int code) {
  std::u16string path;
  if (code == kFolderProgram) {
    path = plat::folders::ProgramFolder();
  } else if (code == kFolderSecondSearch) {
    path = plat::folders::DataFolder();
  } else if (!plat::folders::SHGetSpecialFolderPath(code, &path)) {
    path.clear();
  }
  return WithSeparator(std::move(path));
}

std::vector<std::u16string> FindFilesInProgramFolder(std::u16string_view names, bool alsoSecond) {
  return FindFilesOnSearchPath(names, false, alsoSecond);
}

std::u16string FindFirstFileOnSearchPath(std::u16string_view names, bool alsoSecond) {
  std::vector<std::u16string> found = FindFilesOnSearchPath(names, true, alsoSecond);
  return found.empty() ? std::u16string() : std::move(found.front());
}

std::u16string ResolveFileOnSearchPath(std::u16string_view name, std::u16string_view suffix) {
  if (name.empty() || name[0] == kPathSeparator) return {};
  std::u16string full(name);
  full += suffix;
  return FindFirstFileOnSearchPath(full, true);
}

std::vector<std::u16string> GetStorageCardFolders() { return plat::folders::RemovableMounts(); }

std::u16string StorageCardRootOf(std::u16string_view path) {
  if (!IsLocalPath(path)) return {};
  // Removable media are mounted only there: other paths are told without reading the mount table (the
  // library asks at every statement).
  if (!path.starts_with(u"/media/") && !path.starts_with(u"/run/media/")) return {};
  std::u16string best;
  for (auto& card : GetStorageCardFolders())
    if (card.size() > best.size() && plat::files::IsAtOrBelow(path, card)) best = std::move(card);
  return best;
}

std::vector<std::u16string> DefaultExcludedFolders() {
  // The system's own folders: programs, libraries, configuration, kernel and device views, logs and
  // state. /run stays out of the list because removable media are mounted below /run/media.
  std::vector<std::u16string> out = {
      u"/bin",  u"/boot", u"/dev", u"/etc", u"/lib", u"/lib32",      u"/lib64", u"/libx32",
      u"/proc", u"/sbin", u"/sys", u"/usr", u"/var", u"/lost+found", u"/tmp",
  };
  auto add = [&out](std::u16string folder) {
    while (folder.size() > 1 && folder.back() == kPathSeparator) folder.pop_back();
    if (folder.empty() || folder[0] != kPathSeparator) return;
    for (const auto& f : out)
      if (f == folder) return;
    out.push_back(std::move(folder));
  };
  if (const char* tmp = std::getenv("TMPDIR")) add(plat::text::PathFromNative(tmp));
  for (auto& m : plat::folders::ReadMountTable()) {
    const int64_t fsType = m.type.starts_with("fuse.") ? kFuseSuperMagic : 0;
    if (plat::files::IsNetworkFileSystem(fsType, m.type)) add(std::move(m.mountPoint));
  }
  return out;
}

std::u16string DefaultWatchedFolder() { return plat::folders::GetUserFolder(plat::folders::UserFolder::Music); }

}  // namespace orv
