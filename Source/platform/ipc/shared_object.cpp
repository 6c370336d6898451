#include "platform/ipc/shared_object.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/folders/folders.h"
#include "platform/folders/runtime_folder.h"
#include "platform/ipc/ipc_codes.h"
#include "platform/text/utf.h"

namespace plat::ipc::detail {

namespace {

// NAME_MAX less the leading '/' and the terminator that glibc's shm_open counts.
constexpr std::size_t kMaxPosixName = 250;
constexpr int kCreationLockBoundMs = 10000;
// An object younger than this is left alone by the sweep: a process with another runtime folder (and so
// another creation lock) may be making it.
constexpr time_t kStaleAfterSeconds = 60;

std::string UserPrefix() { return "/orvanto-" + std::to_string(static_cast<unsigned>(geteuid())) + "-"; }

// The user's own folder for the creation lock and the records of names moved aside.
std::string PrivateFolder() { return plat::folders::PrivateRuntimeFolder("orvanto-ipc"); }

// A record is a link in the private folder, named after the name another user held, to the name used instead.
std::string RecordPath(const std::string& folder, const std::string& name) { return folder + "/" + name.substr(1); }

void SleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::string DataFolderScope() {
  std::string folder = plat::text::Utf16ToUtf8(plat::folders::DataFolder());
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) != nullptr) folder = resolved;
  // FNV-1a: short, stable across builds and processes.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : folder) hash = (hash ^ c) * 0x100000001b3ull;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kHex[hash & 15];
  return out;
}

std::string PosixName(Kind kind, std::u16string_view name) {
  if (name.empty()) return {};
  const std::string utf8 = plat::text::Utf16ToUtf8(name);
  // A lone surrogate would turn into U+FFFD and meet the name that holds U+FFFD itself.
  if (plat::text::Utf8ToUtf16(utf8) != name) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = UserPrefix() + DataFolderScope() + (kind == Kind::Event ? "-ev-" : "-mq-");
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '_';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.size() > kMaxPosixName) return {};
  return out;
}

std::uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM:
    case ENOSPC:
    case EMFILE:
    case ENFILE: return ERROR_OUTOFMEMORY;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EMSGSIZE: return ERROR_INSUFFICIENT_BUFFER;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ETIMEDOUT:
    case EAGAIN: return ERROR_TIMEOUT;
    default: return ERROR_INVALID_PARAMETER;
  }
}

CreationLock::CreationLock() {
  // In the user's own folder, where no other user can plant it; the shared-memory one only when the user
  // has no such folder.
  const std::string folder = PrivateFolder();
  fd_ = folder.empty() ? shm_open((UserPrefix() + "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                       : open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = ErrorFromErrno(errno);
    return;
  }
  if ((error_ = CheckOwner(fd_)) != 0) return;
  // Polled rather than blocking so that the bound holds; the section it guards is a few system calls.
  long waited = 0, step = 1;
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = ErrorFromErrno(errno);
      return;
    }
    if (waited >= kCreationLockBoundMs) {
      error_ = ERROR_TIMEOUT;
      return;
    }
    SleepMs(step);
    waited += step;
    if (step < 16) step *= 2;
  }
}

CreationLock::~CreationLock() {
  if (fd_ >= 0) close(fd_);  // releases the lock
}

void RemoveStaleObjects() {
  const std::string prefix = UserPrefix().substr(1);
  if (DIR* dir = opendir("/dev/shm")) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind(prefix, 0) != 0 || name == prefix + "lock") continue;
      const std::string object = "/" + name;
      const int fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0) continue;
      struct stat st {};
      if (CheckOwner(fd) == 0 && fstat(fd, &st) == 0 && st.st_mtime + kStaleAfterSeconds < time(nullptr) &&
          NoOtherHolder(fd))
        shm_unlink(object.c_str());
      close(fd);
    }
    closedir(dir);
  }
  // Records of events moved aside whose object is gone.
  const std::string folder = PrivateFolder();
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string record = std::string("/") + entry->d_name;
    if (record.rfind(UserPrefix(), 0) != 0 || record.find("-ev-") == std::string::npos) continue;
    const std::string moved = ResolveName(record);
    struct stat st {};
    if (moved != record && stat(("/dev/shm" + moved).c_str(), &st) != 0 && errno == ENOENT)
      unlink((folder + record).c_str());
  }
  closedir(dir);
}

std::uint32_t CheckOwner(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return ErrorFromErrno(errno);
  return st.st_uid == geteuid() ? 0 : ERROR_ACCESS_DENIED;
}

std::string ResolveName(const std::string& name) {
  const std::string folder = PrivateFolder();
  if (folder.empty()) return name;
  char target[NAME_MAX + 2];
  const ssize_t n = readlink(RecordPath(folder, name).c_str(), target, sizeof target - 1);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target - 1) return name;
  const std::string moved(target, static_cast<std::size_t>(n));
  return moved.rfind(UserPrefix() + "moved-", 0) == 0 && moved.find('/', 1) == std::string::npos ? moved : name;
}

namespace {

// Records a fresh random name for `name` and returns it; empty when it cannot be recorded.
std::string MoveAside(const std::string& name) {
  const std::string folder = PrivateFolder();
  unsigned char random[8];
  if (folder.empty() || getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string moved = UserPrefix() + "moved-";
  for (unsigned char c : random) {
    moved += kHex[c >> 4];
    moved += kHex[c & 15];
  }
  const std::string record = RecordPath(folder, name);
  const std::string temp = folder + "/.record-" + std::to_string(getpid());
  unlink(temp.c_str());
  if (symlink(moved.c_str(), temp.c_str()) != 0) return {};
  if (rename(temp.c_str(), record.c_str()) != 0) {
    unlink(temp.c_str());
    return {};
  }
  return moved;
}

}  // namespace

bool HeldByAnotherUser(int fd, int open_errno) {
  if (fd >= 0) return CheckOwner(fd) != 0;
  // An object of another user's opens with EACCES (root opens it and sees the owner), a planted link with
  // ELOOP (shm_open never follows one) or EACCES (protected links).
  return open_errno == EACCES || open_errno == ELOOP || open_errno == EPERM;
}

int OpenOrCreate(std::string name, const ObjectCalls& calls, std::string* used, bool* existed) {
  *existed = false;
  *used = ResolveName(name);
  for (int attempt = 0;; ++attempt) {
    int fd = calls.open(used->c_str(), true);
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = calls.open(used->c_str(), false);
    if (HeldByAnotherUser(fd, errno)) {
      // Another user took the name first: the user's object goes by another one.
      if (fd >= 0) calls.close(fd);
      if (attempt < 2) *used = MoveAside(name);
      if (attempt == 2 || used->empty()) {
        errno = EACCES;
        return -1;
      }
      continue;
    }
    if (fd >= 0 && NoOtherHolder(fd)) {
      // Left by processes that are gone: replaced, as if it had been destroyed with them.
      calls.close(fd);
      calls.unlink(used->c_str());
      return calls.open(used->c_str(), true);
    }
    *existed = fd >= 0;
    return fd;
  }
}

bool NoOtherHolder(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

std::uint32_t HoldShared(int fd) {
  // Every exclusive lock is taken and dropped under the creation lock, which the caller holds, so this
  // cannot block for long.
  while (flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) return ErrorFromErrno(errno);
  }
  return 0;
}

}  // namespace plat::ipc::detail
