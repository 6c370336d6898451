/*
 * Works out the program's own folders and the user's from the environment, the password database,
 * /proc and user-dirs.dirs, and reads mount tables. Two levels of care run through it: the data,
 * home and user folders accept the environment largely as it stands, while the private and cache
 * folders pass through ownership and mode checks and come back empty rather than fall back to
 * something shared. The temporary folder is made on first use, remembered with the process that
 * made it, and removed at that process's exit. Overrides for the program folder, the mounts file
 * and the shared memory root change only the calls that come after them.
 */
#include "platform/folders/folders.h"
#include "platform/folders/runtime_folder.h"

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <pwd.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"

namespace plat::folders {

namespace {

using text::PathFromNative;
using text::PathToNative;

// An unset variable and an empty one look the same to callers: both give an empty string.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Stops at one character so that the root survives: "/a//" becomes "/a", "//" becomes "/".
void StripTrailingSlashes(std::string& p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
}

// mkdir -p; true when the folder exists afterwards.
bool MakePath(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Starts at 1 to pass over the leading slash, and makes one folder at each following slash and
  // at the end: "/a/b" gives "/a" at pos 2, then "/a/b" at pos 4.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  // EEXIST above is also what mkdir reports for a plain file of that name, so only this look tells
  // whether a folder is there.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::mutex tempMutex;
std::string tempFolder;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  // Zero keeps nftw walking, so one entry that cannot be removed does not stop the rest from
  // going.
  return 0;
}

// FTW_DEPTH visits a folder's contents before the folder, which must be empty to be removed;
// FTW_PHYS keeps the walk from following links out of the tree.
void RemoveTempFolder() {
  std::lock_guard lock(tempMutex);
  // Only the process that made it removes it (a forked child shares the variable).
  if (!tempFolder.empty()) ::nftw(tempFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  tempFolder.clear();
}

// The process that made tempFolder. After a fork the child's pid differs, so it neither uses nor
// deletes its parent's folder.
pid_t tempOwner = 0;

void RemoveTempFolderAtExit() {
  if (tempOwner == ::getpid()) RemoveTempFolder();
}

std::mutex mountsMutex;
std::string mountsFileOverride;

// Turns the octal escapes of mount tables back into bytes: "\040" is 0*64 + 4*8 + 0 = 32, a space.
// A first digit of at most 3 keeps the value within one byte (3*64 + 7*8 + 7 = 255). A backslash
// without three such digits after it stays as it is.
std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

std::u16string ProgramPath() {
  static const std::string path = [] {
    std::string buf(PATH_MAX, '\0');
    // readlink does not terminate what it writes, so the length comes from its result; a failure
    // leaves the path empty for the life of the process.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
  }();
  return PathFromNative(path);
}

namespace {
std::mutex programFolderMutex;
std::u16string programFolderOverride;
}  // namespace

void SetProgramFolder(std::u16string folder) {
  std::lock_guard lock(programFolderMutex);
  programFolderOverride = std::move(folder);
}

std::u16string ProgramFolder() {
  {
    std::lock_guard lock(programFolderMutex);
    if (!programFolderOverride.empty()) return programFolderOverride;
  }
  std::u16string p = ProgramPath();
  const size_t slash = p.rfind(u'/');
  if (slash == std::u16string::npos) return {};
  // "/usr/bin/x" is cut at 8 to "/usr/bin"; for "/x" the slash itself is kept, giving "/" instead
  // of nothing.
  p.resize(slash == 0 ? 1 : slash);
  return p;
}

// Believes $HOME without checking its owner, then asks for the real user's entry, and ends at "/",
// so the result is never empty. EffectiveHome is the stricter counterpart.
std::u16string HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty()) {
    struct passwd pw;
    struct passwd* result = nullptr;
    std::string buf(16384, '\0');
    // pw_dir points into buf, so it has to be copied into home before this block ends.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && pw.pw_dir) home = pw.pw_dir;
  }
  if (home.empty()) home = "/";
  StripTrailingSlashes(home);
  return PathFromNative(home);
}

namespace {

// A folder of the effective user's that nobody else may change.
bool OwnFolder(const std::string& path) {
  // The mask 022 is write access for group and others: 0755 passes, 0775 fails. AT_EACCESS makes
  // the access check use the effective ids, matching the owner check; the default would be the
  // real ones. Links are followed here, unlike in PrivateFolder.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// `path` as a folder of ours with mode 0700, made when missing; never through a link.
bool PrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // An existing entry got past mkdir, so it is judged here. lstat reports a link as a link, which
  // is not a folder and is therefore refused.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // An existing folder that is ours but too open, such as 0755, is narrowed to 0700; if that
  // fails, it is not used.
  return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

std::string EffectiveHome() {
  std::string home = Env("HOME");
  struct stat st {};
  // Under su, $HOME may still name another user's folder. Its owner then differs from the
  // effective user and the password entry is taken instead. Without an absolute path there either,
  // the result is empty.
  if (home.empty() || home[0] != '/' || ::stat(home.c_str(), &st) != 0 || st.st_uid != ::geteuid()) {
    home.clear();
    struct passwd pw;
    struct passwd* result = nullptr;
    std::string buf(16384, '\0');
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && pw.pw_dir &&
        pw.pw_dir[0] == '/')
      home = pw.pw_dir;
  }
  StripTrailingSlashes(home);
  return home;
}

}  // namespace

namespace {

// $XDG_RUNTIME_DIR when it is a folder of the user's own (made first when missing inside one), else empty.
std::string UsableRuntimeFolder() {
  std::string runtime = Env("XDG_RUNTIME_DIR");
  StripTrailingSlashes(runtime);
  // A missing one in a folder of the user's is made now, as the sound server's client library would
  // make it later: the choice must not change while processes run.
  const size_t slash = runtime.rfind('/');
  // The parent must pass OwnFolder before anything is made in it. For "/x" the slash is at 0 and
  // the parent would be an empty string, hence "/".
  if (!runtime.empty() && runtime[0] == '/' && slash != std::string::npos &&
      OwnFolder(slash == 0 ? "/" : runtime.substr(0, slash)))
    ::mkdir(runtime.c_str(), 0700);
  // The result of mkdir is not needed: whether the folder was there, was just made or is still
  // missing, this check decides.
  return !runtime.empty() && runtime[0] == '/' && OwnFolder(runtime) ? runtime : std::string();
}

bool InMemory(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}

std::string shmRootOverride;

}  // namespace

// Makes only the last level, so `name` should be a single folder name. Empty when neither the
// runtime folder nor ~/.cache can hold it.
std::string PrivateRuntimeFolder(std::string_view name) {
  const std::string runtime = UsableRuntimeFolder();
  if (!runtime.empty()) {
    const std::string folder = runtime + "/" + std::string(name);
    if (PrivateFolder(folder)) return folder;
  }
  const std::string home = EffectiveHome();
  if (home.empty()) return {};
  const std::string cache = home + "/.cache";
  ::mkdir(cache.c_str(), 0700);
  const std::string folder = cache + "/" + std::string(name);
  return PrivateFolder(folder) ? folder : std::string();
}

// Unlike PrivateRuntimeFolder, never falls back to the home folder: what is put here must stay off
// the disk, so the result is empty when no tmpfs or ramfs place passes.
std::string PrivateMemoryFolder(std::string_view name) {
  const std::string runtime = UsableRuntimeFolder();
  if (!runtime.empty() && InMemory(runtime)) {
    const std::string folder = runtime + "/" + std::string(name);
    if (PrivateFolder(folder)) return folder;
  }
  const std::string shm = shmRootOverride.empty() ? std::string("/dev/shm") : shmRootOverride;
  if (!InMemory(shm)) return {};
  // One folder per user, checked as the runtime folder is: a name another user took first is not used.
  const std::string own = shm + "/orvanto-" + std::to_string(static_cast<unsigned>(::geteuid()));
  // Has to pass before the named folder is made: inside a 0700 folder of ours no other ordinary
  // user can take that name first.
  if (!PrivateFolder(own)) return {};
  const std::string folder = own + "/" + std::string(name);
  return PrivateFolder(folder) ? folder : std::string();
}

void SetSharedMemoryRootForTest(std::string root) { shmRootOverride = std::move(root); }

std::u16string DataFolder() {
  std::string path = Env("ORVANTO_HOME");
  if (path.empty()) {
    const std::string xdg = Env("XDG_DATA_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (!xdg.empty() && xdg[0] == '/')
      path = xdg + "/orvanto";
    else
      path = PathToNative(HomeFolder()) + "/.local/share/orvanto";
  }
  StripTrailingSlashes(path);
  // The path is returned even when the folder could not be made; only the last error tells, and
  // success leaves that untouched.
  if (!MakePath(path, 0700)) SetLastError(ERROR_PATH_NOT_FOUND);
  return PathFromNative(path);
}

std::u16string CacheFolder() {
  // The runtime folder's rule: a folder of the user's own, else no cache (root under su with another
  // user's $HOME never writes into that user's folders).
  const std::string xdg = Env("XDG_CACHE_HOME");
  std::string base = !xdg.empty() && xdg[0] == '/' ? xdg : EffectiveHome();
  StripTrailingSlashes(base);
  // Without a home, or with the root as base, there is no cache, and callers must cope with an
  // empty path.
  if (base.empty() || base == "/") return {};
  if (xdg.empty() || xdg[0] != '/') base += "/.cache";
  const size_t slash = base.rfind('/');
  // A missing base is made only in a parent that is the user's own, and one level deep; deeper
  // gaps mean no cache.
  if (::access(base.c_str(), F_OK) != 0 && OwnFolder(slash == 0 ? "/" : base.substr(0, slash)))
    ::mkdir(base.c_str(), 0700);
  if (!OwnFolder(base)) return {};
  const std::string folder = base + "/orvanto";
  return PrivateFolder(folder) ? PathFromNative(folder) : std::u16string();
}

std::u16string TempFolder() {
  std::lock_guard lock(tempMutex);
  // A forked child inherits the parent's path but not its pid, so it makes a folder of its own
  // here.
  if (tempFolder.empty() || tempOwner != ::getpid()) {
    std::string base = Env("TMPDIR");
    if (base.empty() || base[0] != '/') base = "/tmp";
    StripTrailingSlashes(base);
    // mkdtemp replaces the six X's in place, so templ holds the real name afterwards. A base of
    // "/" is dropped to avoid a double slash.
    std::string templ = (base == "/" ? std::string() : base) + "/orvanto-XXXXXX";
    if (!::mkdtemp(templ.data())) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return {};
    }
    static std::once_flag registered;
    // Registered once even if folders are made again later; a forked child inherits the handler,
    // which compares pids before it removes anything.
    std::call_once(registered, [] { std::atexit(RemoveTempFolderAtExit); });
    tempFolder = templ;
    tempOwner = ::getpid();
  }
  return PathFromNative(tempFolder);
}

std::map<std::string, std::u16string> ParseUserDirs(std::string_view text, std::u16string_view home) {
  std::map<std::string, std::u16string> out;
  const std::string homeUtf8 = PathToNative(home);
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    const size_t eq = line.find('=', i);
    if (eq == std::string::npos) continue;
    std::string key = line.substr(i, eq - i);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    // "XDG_MUSIC_DIR" has 13 characters, and 5 of them from position 4 give "MUSIC". The length
    // test matters because prefix and suffix may share the underscore: "XDG_DIR" passes both tests
    // with 7 characters, and 7 - 8 would wrap around.
    if (!key.starts_with("XDG_") || !key.ends_with("_DIR") || key.size() <= 8) continue;
    key = key.substr(4, key.size() - 8);

    std::string raw = line.substr(eq + 1);
    const size_t first = raw.find_first_not_of(" \t");
    raw = first == std::string::npos ? std::string() : raw.substr(first);
    std::string value;
    if (!raw.empty() && raw[0] == '"') {
      bool closed = false;
      for (size_t k = 1; k < raw.size(); ++k) {
        // The character after a backslash is taken literally, so an escaped quote does not end the
        // value.
        if (raw[k] == '\\' && k + 1 < raw.size()) {
          value += raw[++k];
        } else if (raw[k] == '"') {
          closed = true;
          break;
        } else {
          value += raw[k];
        }
      }
      // A quoted value with no closing quote is dropped with its whole line, rather than used cut
      // short.
      if (!closed) continue;
    } else {
      const size_t end = raw.find_first_of(" \t\r#");
      value = raw.substr(0, end);
    }
    // "$HOME" counts only alone or before a slash: with home "/home/u", "$HOME/Music" gives
    // "/home/u/Music", while "$HOMEX" falls through and is skipped for not being absolute.
    if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/'))
      value = homeUtf8 + value.substr(5);
    else if (value.empty() || value[0] != '/')
      continue;
    StripTrailingSlashes(value);
    // When a key appears twice, the later line wins.
    out[key] = PathFromNative(value);
  }
  return out;
}

// The keys are the names ParseUserDirs leaves after cutting off "XDG_" and "_DIR", and must match
// them exactly. The folder is not created, nor checked for existence.
std::u16string GetUserFolder(UserFolder which) {
  const std::u16string home = HomeFolder();
  const char* key = "";
  const char16_t* fallback = u"";
  switch (which) {
    case UserFolder::Desktop:
      key = "DESKTOP";
      fallback = u"/Desktop";
      break;
    case UserFolder::Documents:
      key = "DOCUMENTS";
      fallback = u"/Documents";
      break;
    case UserFolder::Download:
      key = "DOWNLOAD";
      fallback = u"/Downloads";
      break;
    case UserFolder::Music:
      key = "MUSIC";
      fallback = u"/Music";
      break;
    case UserFolder::Pictures:
      key = "PICTURES";
      fallback = u"/Pictures";
      break;
    case UserFolder::Videos:
      key = "VIDEOS";
      fallback = u"/Videos";
      break;
  }
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = PathToNative(home) + "/.config";
  std::string text;
  // Reads at most 65536 bytes; a file that is missing or unreadable leads to the fallback name
  // below.
  if (files::ReadWholeFile(PathFromNative(config + "/user-dirs.dirs"), &text, 1 << 16)) {
    const auto dirs = ParseUserDirs(text, home);
    if (auto it = dirs.find(key); it != dirs.end()) return it->second;
  }
  // With "/" as home the prefix is dropped, giving "/Music" and not "//Music".
  return (home == u"/" ? std::u16string() : home) + fallback;
}

// CSIDL_APPDATA goes through DataFolder, which also creates the folder. An unknown id leaves *out
// as it was.
bool SHGetSpecialFolderPath(int csidl, std::u16string* out) {
  std::u16string path;
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: path = GetUserFolder(UserFolder::Desktop); break;
    case CSIDL_PERSONAL: path = GetUserFolder(UserFolder::Documents); break;
    case CSIDL_MYMUSIC: path = GetUserFolder(UserFolder::Music); break;
    case CSIDL_MYVIDEO: path = GetUserFolder(UserFolder::Videos); break;
    case CSIDL_MYPICTURES: path = GetUserFolder(UserFolder::Pictures); break;
    case CSIDL_APPDATA: path = DataFolder(); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
  if (out) *out = std::move(path);
  return true;
}

void SetMountsFile(std::string mountsFile) {
  std::lock_guard lock(mountsMutex);
  mountsFileOverride = std::move(mountsFile);
}

std::vector<MountEntry> ReadMountTable(const std::string& mountsFile) {
  std::string file = mountsFile;
  // A file named by the caller wins over the override, which wins over /proc. The lock covers just
  // the copying of the name, not the reading.
  if (file.empty()) {
    std::lock_guard lock(mountsMutex);
    file = mountsFileOverride.empty() ? "/proc/self/mounts" : mountsFileOverride;
  }
  std::vector<MountEntry> out;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) continue;
    // Unescaped only after the split at blanks, so "/media/My\040Disk" stays one field and becomes
    // "/media/My Disk".
    out.push_back({PathFromNative(Unescape(device)), PathFromNative(Unescape(mountPoint)), Unescape(type)});
  }
  return out;
}

std::vector<std::u16string> RemovableMounts() {
  std::vector<std::u16string> out;
  for (auto& m : ReadMountTable()) {
    if (IsRemovableMountPoint(m.mountPoint)) out.push_back(std::move(m.mountPoint));
  }
  return out;
}

bool IsRemovableMountPoint(std::u16string_view p) {
  // The lengths 7 and 11 are those of the prefixes themselves, so "/media/" alone is no mount
  // point while "/media/usb" is; deeper paths count too.
  return (p.starts_with(u"/media/") && p.size() > 7) || (p.starts_with(u"/run/media/") && p.size() > 11);
}

std::vector<std::u16string> ParseMountInfo(std::string_view text) {
  std::vector<std::u16string> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::istringstream fields(std::string(text.substr(0, end)));
    // The line was copied into `fields`, so the view can move on. The last line may lack a
    // newline: the view then becomes empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    std::string id, parent, devno, root, mountPoint;
    // The mount point is the fifth field; the four before it are read only to get past them, and a
    // line with fewer than five is skipped.
    if (fields >> id >> parent >> devno >> root >> mountPoint) out.push_back(PathFromNative(Unescape(mountPoint)));
  }
  return out;
}

}  // namespace plat::folders
