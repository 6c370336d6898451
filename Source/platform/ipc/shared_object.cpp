#include "platform/ipc/shared_object.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/folders/folders.h"
#include "platform/ipc/ipc_codes.h"
#include "platform/text/utf.h"

namespace plat::ipc::detail {

namespace {

// NAME_MAX less the leading '/' and the terminator that glibc's shm_open counts.
constexpr std::size_t kMaxPosixName = 250;
constexpr int kCreationLockBoundMs = 10000;

std::string UserPrefix() { return "/orvanto-" + std::to_string(static_cast<unsigned>(geteuid())) + "-"; }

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
  const std::string name = UserPrefix() + "lock";
  fd_ = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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

std::uint32_t CheckOwner(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return ErrorFromErrno(errno);
  return st.st_uid == geteuid() ? 0 : ERROR_ACCESS_DENIED;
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
