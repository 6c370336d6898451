/*
 * Gives Win32-style file calls (open, read, seek, attributes, search, move, free space) on top of
 * Linux system calls. Paths come in as 16-bit text and are turned into native bytes first;
 * failures are reported as Win32 codes through SetLastError. Replacing and copying a file write a
 * temporary file beside the target and rename it into place, so the target's name does not show
 * half-written content. Folder search, attribute and time queries share one stat routine. The
 * share folder list, the recent network answers and the free-space value set for tests are shared
 * state, each under its own mutex.
 */
#include "platform/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>

#include "platform/base/errors.h"
#include "platform/debug/debug.h"
#include "platform/folders/folders.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"

namespace plat::files {

namespace {

std::string Native(std::u16string_view path) { return text::PathToNative(path); }

// Returns false so that a bool function can record the error and leave in one statement.
bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

bool FailErrno(int err) { return Fail(Win32ErrorFromErrno(err)); }

// Works on the text alone, ignoring trailing slashes: "/a/b/" gives "/a", "/b" gives "/", and "b"
// or an empty path gives ".". The root is its own parent, so a loop that climbs with this must
// stop at "/" and "." itself.
std::string ParentOf(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Takes the last part without trailing slashes: "/a/b/" gives "b". The root gives an empty name.
std::string NameOf(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end - start);
}

// ENOENT means "file not found" only when the folder exists; otherwise the path itself is wrong.
bool FailPath(int err, const std::string& path) {
  if (err == ENOENT) {
    struct stat st;
    if (::stat(ParentOf(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
  }
  return FailErrno(err);
}

constexpr int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
// A FileTime counts steps of 100 nanoseconds, ten million to a second.
constexpr int64_t kTicksPerSecond = 10000000LL;

// Shifts from the 1970 epoch to the 1601 one: second 0, nanosecond 250 becomes 116444736000000002,
// the remainder below 100 ns being dropped. A time before 1601 has no unsigned value and becomes
// 0.
FileTime ToFileTime(int64_t sec, int64_t nsec) {
  if (sec < -kEpochDelta) return 0;
  return static_cast<FileTime>((sec + kEpochDelta) * kTicksPerSecond + nsec / 100);
}

// The reverse of ToFileTime. Clearing the top bit keeps the signed tick count from going negative,
// so the remainder, and with it tv_nsec, stays within 0..999999900 as the kernel demands.
struct timespec ToTimespec(FileTime t) {
  struct timespec ts {};
  const int64_t ticks = static_cast<int64_t>(t & 0x7FFFFFFFFFFFFFFFull);
  ts.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond - kEpochDelta);
  ts.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return ts;
}

// A folder counts as a card root when it lies below one of the two media folders and is on another
// device than its parent, which is how a mount point shows. Reads only st_mode and st_dev of the
// given stat; one caller fills in nothing else.
bool IsStorageCardRoot(const std::string& path, const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return false;
  const bool underMedia = path.starts_with("/media/") || path.starts_with("/run/media/");
  if (!underMedia) return false;
  struct stat parent;
  if (::stat((path + "/..").c_str(), &parent) != 0) return false;
  return parent.st_dev != st.st_dev;
}

// READONLY mirrors the owner's write bit alone, whoever is running. HIDDEN is the Unix leading
// dot, with "." and ".." left out. NORMAL appears only when no other bit is set.
uint32_t AttributesOf(const std::string& path, const struct stat& st, bool isLink) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  const std::string name = NameOf(path);
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  // A link is marked so that tree walks do not follow it into a loop.
  if (isLink) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (IsStorageCardRoot(path, st)) a |= FILE_ATTRIBUTE_TEMPORARY;
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return a;
}

// Fills sizes, times and attributes of dirfd/name (or of fd when name is empty). One statx call for
// a file that is not a link (a folder walk and a scan ask for every file); a link is asked again
// through it.
bool StatInto(int dirfd, const char* name, const std::string& fullPath, FindData* out, int* err) {
  // An empty name means dirfd is itself the object to ask about; there is no link to look for
  // then.
  const bool byFd = name[0] == '\0';
#ifdef STATX_BTIME
  constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  struct statx sx;
  int rc = ::statx(dirfd, name, byFd ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW, kMask, &sx);
  bool linked = false;
  // The first call saw the link itself. The second follows it, so size and times are the target's,
  // while the flag remembers that a link was passed. A link whose target is gone fails here with
  // ENOENT.
  if (rc == 0 && !byFd && S_ISLNK(sx.stx_mode)) {
    linked = true;
    rc = ::statx(dirfd, name, 0, kMask, &sx);
  }
  if (rc == 0) {
    out->size = sx.stx_size;
    out->lastAccessTime = ToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    out->lastWriteTime = ToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // Not every file system records a birth time; the returned mask tells whether this one did.
    // The last write time stands in otherwise.
    out->creationTime =
        (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : out->lastWriteTime;
    // AttributesOf wants a struct stat; the mode and device are the only fields it and its helper
    // read. Code there that needs another field must have it filled in here too.
    struct stat st {};
    st.st_mode = sx.stx_mode;
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out->attributes = AttributesOf(fullPath, st, linked);
    return true;
  }
  // ENOSYS means the kernel has no statx, and the older calls below take over. Other errors are
  // about the file and are final.
  if (errno != ENOSYS) {
    *err = errno;
    return false;
  }
#endif
  struct stat lst;
  bool isLink = false;
  // A failure here only leaves the link mark off; the call below, which follows links, decides
  // whether the query succeeds.
  if (!byFd && ::fstatat(dirfd, name, &lst, AT_SYMLINK_NOFOLLOW) == 0) isLink = S_ISLNK(lst.st_mode);
  struct stat st;
  if (::fstatat(dirfd, name, &st, byFd ? AT_EMPTY_PATH : 0) != 0) {
    *err = errno;
    return false;
  }
  out->size = static_cast<uint64_t>(st.st_size);
  out->lastAccessTime = ToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  out->lastWriteTime = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  out->creationTime = out->lastWriteTime;
  out->attributes = AttributesOf(fullPath, st, isLink);
  return true;
}

// Lower-cases one code unit by arithmetic, without the locale, so matching gives the same result
// on every system. It covers ASCII and parts of the Latin, Greek and Cyrillic blocks; other
// characters come back unchanged and match only themselves.
char16_t Fold(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // 0xD7 is the multiplication sign in the middle of the letters; adding 32 would turn it into the
  // division sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
    // Latin Extended-A pairs upper/lower case as even/odd, except in 0x139..0x148 and 0x179..0x17E.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Here the odd code is the capital: 0x139 becomes 0x13A, and 0x13A stays.
    if (oddUpper) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    // Here the even code is the capital: 0x100 becomes 0x101, and 0x101 stays.
    return static_cast<char16_t>(c | 1);
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  // These capitals lie 80 below their small letters, not 32: 0x401 becomes 0x451.
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}

// Guards shareFolders, which holds native paths without trailing slashes.
std::mutex shareMutex;
std::vector<std::string> shareFolders;

bool IsSpecial(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode); }

void TellSpecial(const std::string& path) {
  debug::DebugPrintf("cannot open %s: not a regular file (a pipe, socket or device)", path.c_str());
}

}  // namespace

// Opens without blocking and then checks the descriptor itself, so what was checked is what was
// opened. Returns -1 with the reason in errno, where kNotARegularFile stands for a pipe, socket or
// device. A folder opened for reading passes, so callers have to test the mode in info. That
// struct is written only on success.
int OpenNoWait(const std::string& path, int flags, unsigned mode, struct stat* info) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  struct stat st {};
  if (fd < 0) {
    // Saved first, because the stat and the debug print below may overwrite errno.
    const int err = errno;
    // ENXIO: a FIFO opened for writing that nobody reads, or a device without its driver.
    if ((err == ENXIO || err == ENODEV) && ::stat(path.c_str(), &st) == 0 && IsSpecial(st.st_mode)) {
      TellSpecial(path);
      errno = kNotARegularFile;
      return -1;
    }
    errno = err;
    return -1;
  }
  if (::fstat(fd, &st) != 0 || IsSpecial(st.st_mode)) {
    // When fstat failed, st is still all zero, so this is false and the errno of fstat is what
    // gets reported. Both values are taken before close can change errno.
    const bool special = IsSpecial(st.st_mode);
    const int err = errno;
    ::close(fd);
    if (special) TellSpecial(path);
    errno = special ? kNotARegularFile : err;
    return -1;
  }
  // O_NONBLOCK was wanted only for the open. Left on, it would stay with the descriptor for all
  // later reads and writes, so it is removed unless the caller asked for it.
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (info) *info = st;
  return fd;
}

// Reads up to limit bytes; a longer file is cut there and still counts as success. If the open
// fails, data keeps its old content, while a later read error leaves what had been read so far.
bool ReadWholeFile(std::u16string_view path, std::string* data, size_t limit) {
  File file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file) return false;
  data->clear();
  char buffer[16384];
  while (data->size() < limit) {
    size_t got = 0;
    // The last request shrinks to what the limit leaves: with a limit of 20000 the reads ask for
    // 16384 and then 3616 bytes.
    if (!ReadFile(file, buffer, std::min(sizeof buffer, limit - data->size()), &got)) return false;
    if (got == 0) return true;
    data->append(buffer, got);
  }
  return true;
}

// ENOENT always becomes "file not found" here; FailPath makes the finer choice between a missing
// file and a missing folder. An errno without a case of its own becomes ERROR_GEN_FAILURE.
uint32_t Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ELOOP: return ERROR_INVALID_NAME;
    case EFBIG: return ERROR_DISK_FULL;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN: return ERROR_DEVICE_REMOVED;
    case EIO: return ERROR_IO_DEVICE;
    default: return ERROR_GEN_FAILURE;
  }
}

// ---- File ----

File::~File() { Close(); }

// The descriptor has one owner: the source is set to -1 so that its destructor does not close the
// file that moved here.
File::File(File&& other) noexcept : fd_(other.fd_), sizeAtOpen_(other.sizeAtOpen_) {
  other.fd_ = -1;
  other.sizeAtOpen_ = -1;
}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the file and then keep nothing.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    sizeAtOpen_ = other.sizeAtOpen_;
    other.fd_ = -1;
    other.sizeAtOpen_ = -1;
  }
  return *this;
}

// Closing an already closed file succeeds and does nothing.
bool File::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  // Forgotten before the call, so that a failed close is not repeated later by the destructor on a
  // number that may by then belong to another file.
  fd_ = -1;
  sizeAtOpen_ = -1;
  // On Linux the descriptor is released even when close reports EINTR, so that counts as closed
  // and is not retried.
  if (::close(fd) != 0 && errno != EINTR) return FailErrno(errno);
  return true;
}

// Maps the Win32 creation modes onto open flags. Failure gives an invalid File with the last error
// set. Success sets the last error too, so a caller can tell a new file from one that was there.
// The share mode has no effect.
File CreateFile(std::u16string_view path, uint32_t access, uint32_t /*share*/, uint32_t creation, uint32_t attributes) {
  const std::string p = Native(path);
  if (p.empty()) {
    FailPath(ENOENT, p);
    return File();
  }
  int flags = 0;
  const bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
  // Without write access, even with no access bits at all, the file is opened for reading.
  flags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
  // These are the bits for a file created here, less the umask. A 0444 file can still be written
  // through the descriptor that created it, since the mode is checked only by later opens.
  const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  int fd = -1;
  bool existed = false;
  struct stat st {};
  // Never waits in the open (a FIFO's waits for its other end) and refuses a FIFO, socket or device.
  auto open = [&](int more, mode_t create = 0) { return OpenNoWait(p, flags | more, create, &st); };
  switch (creation) {
    case CREATE_NEW: fd = open(O_CREAT | O_EXCL, mode); break;
    case CREATE_ALWAYS:
      // Exclusive creation comes first because a plain O_CREAT | O_TRUNC would not tell whether a
      // file was already there.
      fd = open(O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) {
        existed = true;
        fd = open(O_TRUNC);
      }
      break;
    case OPEN_EXISTING: fd = open(0); break;
    case OPEN_ALWAYS:
      // Two steps so the caller learns whether the file was there; retried if it comes and goes.
      for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        fd = open(0);
        if (fd >= 0) {
          existed = true;
          break;
        }
        // Only "not there" leads on to creating; an access error, for one, would not be cured by
        // trying again.
        if (errno != ENOENT) break;
        fd = open(O_CREAT | O_EXCL, mode);
        // EEXIST means someone created the file between the two steps, so the next round opens
        // theirs.
        if (fd < 0 && errno != EEXIST) break;
      }
      break;
    case TRUNCATE_EXISTING:
      // Cutting a file to nothing is a change to it and needs write access.
      if (!w) {
        Fail(ERROR_INVALID_PARAMETER);
        return File();
      }
      fd = open(O_TRUNC);
      existed = true;
      break;
    default: Fail(ERROR_INVALID_PARAMETER); return File();
  }
  if (fd < 0) {
    const int err = errno;
    // A name that is a folder, or a path running through a file, is not a file to open; nor is a FIFO,
    // socket or device.
    if (err == EISDIR || err == kNotARegularFile) {
      Fail(ERROR_ACCESS_DENIED);
      return File();
    }
    FailPath(err, p);
    return File();
  }
  // Opening a folder read-only succeeds on Linux, so it is turned away here and gets the same
  // error as a folder opened for writing.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail(ERROR_ACCESS_DENIED);
    return File();
  }
  // TRUNCATE_EXISTING also sets existed but reports plain success, because for that mode an
  // existing file is no news.
  SetLastError((existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                   : ERROR_SUCCESS);
  File file(fd);
  // The size comes from the fstat done during the open. It is a snapshot, 0 after a truncating
  // open, and does not follow later writes.
  file.sizeAtOpen_ = static_cast<int64_t>(st.st_size);
  return file;
}

// Repeats short reads until count bytes have come or the file ends. Success with *read below count
// therefore means the end of the file, and 0 for a nonzero count means nothing was left.
bool ReadFile(File& file, void* buffer, size_t count, size_t* read) {
  if (read) *read = 0;
  if (!file.IsValid()) return Fail(ERROR_INVALID_HANDLE);
  if (count > 0 && !buffer) return Fail(ERROR_INVALID_PARAMETER);
  auto* p = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    // One system call moves a little under 2 GiB at most, so larger requests go in pieces of 1
    // GiB.
    const size_t chunk = std::min<size_t>(count - done, 1u << 30);
    const ssize_t n = ::read(file.NativeHandle(), p + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // Bytes read before the error are in the buffer and are reported, although the call fails.
      if (read) *read = done;
      return FailErrno(err);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (read) *read = done;
  return true;
}

bool WriteFile(File& file, const void* data, size_t count, size_t* written) {
  if (written) *written = 0;
  if (!file.IsValid()) return Fail(ERROR_INVALID_HANDLE);
  if (count > 0 && !data) return Fail(ERROR_INVALID_PARAMETER);
  const auto* p = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < count) {
    const size_t chunk = std::min<size_t>(count - done, 1u << 30);
    const ssize_t n = ::write(file.NativeHandle(), p + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      if (written) *written = done;
      return FailErrno(err);
    }
    // A write that makes no progress would loop forever; it is treated as a full disk.
    if (n == 0) {
      if (written) *written = done;
      return Fail(ERROR_DISK_FULL);
    }
    done += static_cast<size_t>(n);
  }
  if (written) *written = done;
  return true;
}

// Works out the absolute target itself instead of leaving it to lseek, so that a seek before the
// start gets its own error: 120 back from the end of a 100-byte file is -20 and gives
// ERROR_NEGATIVE_SEEK. Seeking past the end is allowed and does not change the size.
bool SetFilePointer(File& file, int64_t distance, uint32_t method, uint64_t* newPosition) {
  if (!file.IsValid()) return Fail(ERROR_INVALID_HANDLE);
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    const off_t cur = ::lseek(file.NativeHandle(), 0, SEEK_CUR);
    if (cur < 0) return FailErrno(errno);
    base = cur;
  } else if (method == FILE_END) {
    struct stat st;
    if (::fstat(file.NativeHandle(), &st) != 0) return FailErrno(errno);
    base = st.st_size;
  } else if (method != FILE_BEGIN) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // base is never negative, so the sum can overflow only upwards, with a positive distance.
  if ((distance > 0 && base > INT64_MAX - distance)) return Fail(ERROR_INVALID_PARAMETER);
  const int64_t target = base + distance;
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  const off_t got = ::lseek(file.NativeHandle(), static_cast<off_t>(target), SEEK_SET);
  if (got < 0) return FailErrno(errno);
  if (newPosition) *newPosition = static_cast<uint64_t>(got);
  return true;
}

// Asks the system afresh instead of using the size noted at the open, so growth since then is
// included.
bool GetFileSize(const File& file, uint64_t* size) {
  if (!file.IsValid()) return Fail(ERROR_INVALID_HANDLE);
  struct stat st;
  if (::fstat(file.NativeHandle(), &st) != 0) return FailErrno(errno);
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FlushFileBuffers(File& file) {
  if (!file.IsValid()) return Fail(ERROR_INVALID_HANDLE);
  if (::fsync(file.NativeHandle()) != 0) return FailErrno(errno);
  return true;
}

// Cuts the file at the current position, or lengthens it with zero bytes when the position is past
// the end. The position itself does not move, so callers seek first.
bool SetEndOfFile(File& file) {
  if (!file.IsValid()) return Fail(ERROR_INVALID_HANDLE);
  const off_t pos = ::lseek(file.NativeHandle(), 0, SEEK_CUR);
  if (pos < 0) return FailErrno(errno);
  if (::ftruncate(file.NativeHandle(), pos) != 0) return FailErrno(errno);
  return true;
}

bool GetFileTime(const File& file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  if (!file.IsValid()) return Fail(ERROR_INVALID_HANDLE);
  FindData d;
  int err = 0;
  // The empty name asks about the descriptor. The empty full path affects only the attributes,
  // which are not used here.
  if (!StatInto(file.NativeHandle(), "", "", &d, &err)) return FailErrno(err);
  if (creation) *creation = d.creationTime;
  if (lastAccess) *lastAccess = d.lastAccessTime;
  if (lastWrite) *lastWrite = d.lastWriteTime;
  return true;
}

// A null time leaves that time as it is. The creation time is ignored, since futimens sets only
// the access and the write time.
bool SetFileTime(File& file, const FileTime* /*creation*/, const FileTime* lastAccess, const FileTime* lastWrite) {
  if (!file.IsValid()) return Fail(ERROR_INVALID_HANDLE);
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = 0;
  // UTIME_OMIT tells futimens to keep the stored value; element 0 is the access time and element 1
  // the write time.
  ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
  if (lastAccess) ts[0] = ToTimespec(*lastAccess);
  if (lastWrite) ts[1] = ToTimespec(*lastWrite);
  if (::futimens(file.NativeHandle(), ts) != 0) return FailErrno(errno);
  return true;
}

// ---- Paths ----

bool GetFileAttributesEx(std::u16string_view path, FindData* data) {
  const std::string p = Native(path);
  FindData d;
  int err = 0;
  // For a link the size and times are the target's, with the reparse mark added. data is written
  // only on success.
  if (p.empty() || !StatInto(AT_FDCWD, p.c_str(), p, &d, &err)) return FailPath(p.empty() ? ENOENT : err, p);
  d.name = text::PathFromNative(NameOf(p));
  if (data) *data = std::move(d);
  return true;
}

uint32_t GetFileAttributes(std::u16string_view path) {
  FindData d;
  if (!GetFileAttributesEx(path, &d)) return INVALID_FILE_ATTRIBUTES;
  return d.attributes;
}

// Follows links. A path that cannot be queried gives false, so false does not mean that a regular
// file is there.
bool IsSpecialFile(std::u16string_view path) {
  struct stat st;
  return ::stat(Native(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Only the READONLY bit has an effect; the others have no counterpart in the mode. Setting it
// removes write permission for everyone, while clearing it gives it back to the owner alone: 0664
// becomes 0444 and then 0644.
bool SetFileAttributes(std::u16string_view path, uint32_t attributes) {
  const std::string p = Native(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return FailPath(errno, p);
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~static_cast<mode_t>(0222);
  else if (!(mode & S_IWUSR))
    mode |= S_IWUSR;
  // Skipping an unneeded chmod also lets the call succeed on a file the user does not own but that
  // is already as wanted.
  if (mode != (st.st_mode & 07777) && ::chmod(p.c_str(), mode) != 0) return FailErrno(errno);
  return true;
}

bool DeleteFile(std::u16string_view path) {
  const std::string p = Native(path);
  struct stat st;
  // lstat looks at the name itself: for a link, the link is deleted and its target stays.
  if (::lstat(p.c_str(), &st) != 0) return FailPath(errno, p);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // A read-only file is protected from deletion, as on the device.
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(p.c_str()) != 0) return FailErrno(errno);
  return true;
}

namespace {

// Returns 0 or an errno value and leaves the last error alone, since the callers map the same
// errno to different codes.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These three say that the kernel or file system lacks the flag; any other error is the real
  // answer, EEXIST included.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // File systems without the flag: a hard link refuses an existing name just as well.
  struct stat st;
  if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
  }
  // Folders cannot be hard-linked, so for them the target is looked up first and a plain rename
  // follows.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

struct ReplaceOptions {
  int mode = -1;           // permission bits for the new file; -1 keeps the target's (or the default)
  bool noReplace = false;  // fail with ERROR_FILE_EXISTS when the target exists
};

// The temporary file must share the target's folder, because rename works only within one file
// system. The leading dot makes it count as hidden. For "a.txt" in "/d" the result is
// "/d/.a.txt.", twelve hex digits and ".tmp".
std::string TempNameBeside(const std::string& dir, const std::string& name) {
  // One generator per thread, so no lock is needed.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%012llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
  std::string base = "." + name;
  // Linux file systems commonly allow 255 bytes in a name; 200 plus the 17 added below stays
  // within that.
  if (base.size() > 200) base.resize(200);
  return (dir == "/" ? std::string() : dir) + "/" + base + "." + suffix + ".tmp";
}

// Checks the target, lets writer fill a temporary file, syncs it and renames it over the target.
// Up to the rename a failure removes the temporary file and leaves the old content as it was.
bool ReplaceImpl(std::string target, const std::function<bool(File&)>& writer, const ReplaceOptions& opt) {
  if (target.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat lst;
  if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // Followed so that the link stays, but only to a regular file of the user's: a rename over anything
    // else would turn a device into a file, or write where the link's maker chose.
    char* real = ::realpath(target.c_str(), nullptr);
    struct stat named;
    const bool regular = real && ::stat(real, &named) == 0 && S_ISREG(named.st_mode) && named.st_uid == ::geteuid();
    if (!regular) {
      std::free(real);
      debug::DebugPrintf("cannot replace %s: the link there names no regular file of the user's", target.c_str());
      return Fail(ERROR_ACCESS_DENIED);
    }
    // From here on the real file is the target, so the temporary file is made in its folder, not
    // in the link's.
    target = real;
    std::free(real);
  }
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (exists && !S_ISREG(old.st_mode)) {
    debug::DebugPrintf("cannot replace %s: not a regular file (a pipe, socket or device)", target.c_str());
    return Fail(ERROR_ACCESS_DENIED);
  }
  // An early answer that saves the writing. A file that appears later is caught by RenameNoReplace
  // at the end.
  if (exists && opt.noReplace) return Fail(ERROR_FILE_EXISTS);

  const std::string dir = ParentOf(target);
  const std::string name = NameOf(target);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempNameBeside(dir, name);
    // A private file is never readable by others, not even before its mode is set.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, opt.mode == 0600 ? 0600 : 0666);
    // A taken name is worth another try with new random digits; any other error would come again.
    if (fd < 0 && errno != EEXIST) return FailPath(errno, target);
  }
  if (fd < 0) return FailErrno(EEXIST);
  File file(fd);

  // Fail comes last so that an error from closing does not replace the one being reported. The
  // argument is worked out by the caller before the close, while errno is still the right one.
  auto discard = [&](uint32_t error) {
    file.Close();
    ::unlink(temp.c_str());
    return Fail(error);
  };

  int mode = opt.mode;
  // Rename brings in a new file, so the old one's permission bits have to be carried over by hand.
  if (mode < 0 && exists) mode = static_cast<int>(old.st_mode & 07777);
  // The umask does not apply to fchmod, so the bits end up exactly as given. With neither a
  // requested mode nor an old file, the bits from the open stay.
  if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) return discard(Win32ErrorFromErrno(errno));

  // Cleared so that an old error is not taken for the writer's. If writer returns false without
  // setting one, ERROR_WRITE_FAULT is reported.
  SetLastError(ERROR_SUCCESS);
  bool ok = false;
  try {
    ok = writer(file);
  } catch (...) {
    // An exception from writer goes on to the caller, but the temporary file must not stay behind.
    file.Close();
    ::unlink(temp.c_str());
    throw;
  }
  if (!ok) {
    const uint32_t err = GetLastError();
    return discard(err != ERROR_SUCCESS ? err : ERROR_WRITE_FAULT);
  }
  // writer has the File itself and may have closed it; its data could then no longer be synced
  // here.
  if (!file.IsValid()) return discard(ERROR_INVALID_HANDLE);
  // The content must reach the disk before the rename does, or a crash could leave the target's
  // name on an empty or partial file.
  if (::fsync(file.NativeHandle()) != 0) return discard(Win32ErrorFromErrno(errno));
  // Some file systems, network ones above all, report a failed write only at close, so this result
  // counts as well.
  if (!file.Close()) return discard(GetLastError());

  // Rename swaps the name in one step: others see either the old file or the new one. Descriptors
  // already open on the old file keep its content.
  const int err =
      opt.noReplace ? RenameNoReplace(temp, target) : (::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno);
  if (err != 0) return discard(Win32ErrorFromErrno(err));

  // Make the new name durable too; some file systems cannot sync a folder, which is not an error.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

bool ReplaceFileAtomically(std::u16string_view path, const std::function<bool(File&)>& writer, FileAccess access) {
  ReplaceOptions opt;
  // Without this the mode stays -1, and an existing file keeps its own bits.
  if (access == FileAccess::Private) opt.mode = 0600;
  return ReplaceImpl(Native(path), writer, opt);
}

bool WriteFileAtomically(std::u16string_view path, const void* data, size_t size, FileAccess access) {
  return ReplaceFileAtomically(
      path, [&](File& f) { return WriteFile(f, data, size, nullptr); }, access);
}

// Copies through ReplaceImpl, so the target gets its name only once all data is written. A link
// given as the source is followed. An existing target gives ERROR_FILE_EXISTS when failIfExists is
// set.
bool CopyFile(std::u16string_view from, std::u16string_view to, bool failIfExists, std::atomic<uint64_t>* copied) {
  const std::string src = Native(from);
  struct stat st;
  const int fd = OpenNoWait(src, O_RDONLY, 0, &st);
  if (fd < 0) return errno == kNotARegularFile ? Fail(ERROR_ACCESS_DENIED) : FailPath(errno, src);
  // Owned by a File before the folder test, so each return below closes it.
  File in(fd);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);

  ReplaceOptions opt;
  // Only the nine rwx bits are copied; set-user-ID, set-group-ID and sticky are dropped.
  opt.mode = static_cast<int>(st.st_mode & 0777);
  opt.noReplace = failIfExists;
  return ReplaceImpl(
      Native(to),
      [&](File& out) {
        std::vector<unsigned char> buf(65536);
        for (;;) {
          size_t got = 0;
          if (!ReadFile(in, buf.data(), buf.size(), &got)) return false;
          if (got == 0) break;
          if (!WriteFile(out, buf.data(), got, nullptr)) return false;
          // Grows after each written block of up to 64 KiB, so another thread can follow the
          // progress. It is not taken back when the copy fails.
          if (copied) copied->fetch_add(got);
        }
        // Done after the last write, which would otherwise set a new write time. The values were
        // taken at the open, before reading could change the access time.
        const struct timespec ts[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out.NativeHandle(), ts) != 0) return FailErrno(errno);
        return true;
      },
      opt);
}

// Compares device numbers. A path that does not exist yet is judged by its parent folder, one
// level up only; if that is missing too, the answer is false.
bool IsSameVolume(std::u16string_view a, std::u16string_view b) {
  auto deviceOf = [](std::u16string_view path, dev_t* out) {
    const std::string p = Native(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 && (errno != ENOENT || ::stat(ParentOf(p).c_str(), &st) != 0)) return false;
    *out = st.st_dev;
    return true;
  };
  dev_t da = 0, db = 0;
  return deviceOf(a, &da) && deviceOf(b, &db) && da == db;
}

// Never replaces an existing target. Within a file system it is a rename; across two, a file is
// copied and the source then deleted.
bool MoveFile(std::u16string_view from, std::u16string_view to) {
  const std::string src = Native(from), dst = Native(to);
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) return FailPath(errno, src);
  const int err = RenameNoReplace(src, dst);
  if (err == 0) return true;
  // ENOTEMPTY can come from the plain rename of a folder onto one that has content, which to the
  // caller is also a taken name.
  if (err == EEXIST || err == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS);
  // The source was seen just above, so ENOENT is put down to the target's folder.
  if (err != EXDEV) return err == ENOENT ? FailPath(err, dst) : FailErrno(err);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
  if (!CopyFile(from, to, true)) {
    // CopyFile has its own code for a taken name; it is changed so that both ways of moving report
    // the same.
    if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  if (::unlink(src.c_str()) != 0) {
    // Leave one copy only: the source stays, the new copy goes.
    const int uerr = errno;
    ::unlink(dst.c_str());
    return FailErrno(uerr);
  }
  return true;
}

// Renames the file to its path plus ".kept-" and the local time, and returns the new name. Files
// moved within the same second get "-2", "-3" and so on. It gives up with nullopt after 998 tries,
// the last of them ending in "-998".
std::optional<std::u16string> KeepAside(std::u16string_view path) {
  const time::SystemTime t = time::GetLocalTime();
  const std::u16string stamp =
      text::Format(u"%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  const std::u16string base = std::u16string(path) + u".kept-" + stamp;
  std::u16string kept = base;
  for (int n = 2; n < 1000; ++n) {
    if (MoveFile(path, kept)) return kept;
    // Only a taken name is worth another one; other errors would stop each try, and the last error
    // still tells why.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    kept = base + u"-" + text::Format(u"%d", n);
  }
  return std::nullopt;
}

bool CreateDirectory(std::u16string_view path) {
  const std::string p = Native(path);
  if (::mkdir(p.c_str(), 0777) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    return FailPath(errno, p);
  }
  return true;
}

bool RemoveDirectory(std::u16string_view path) {
  const std::string p = Native(path);
  if (::rmdir(p.c_str()) != 0) {
    // For a folder with content, rmdir may report EEXIST or ENOTEMPTY depending on the file
    // system; both must give the same code.
    if (errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY);
    return FailPath(errno, p);
  }
  return true;
}

// ---- Search ----

bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  // By Win32 custom "*.*" means all names, including those without a dot.
  if (pattern == u"*.*") pattern = u"*";
  // starP is the place of the latest star and starN the name index up to which it has taken
  // characters. For "abcb" and "*b" the first b fits but text is left over, so the star takes more
  // until the final b ends both.
  size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string_view::npos) {
      // Lets the latest star take one more character and starts again behind it. Earlier stars
      // need no second try, since the latest one can take up whatever they could.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // Only stars may be left over, as they can stand for nothing; a remaining "?" or letter means no
  // match.
  return p == pattern.size();
}

// The state of one running search. It owns the directory stream and closes it when destroyed.
struct FindHandle::Impl {
  DIR* dir = nullptr;
  std::string folder;
  std::u16string pattern;
  ~Impl() {
    if (dir) ::closedir(dir);
  }
  // The next matching entry, or false at the end.
  bool Next(FindData* out) {
    for (;;) {
      errno = 0;
      const struct dirent* e = ::readdir(dir);
      if (!e) return false;
      const std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      std::u16string name = text::PathFromNative(n);
      if (!MatchesPattern(name, pattern)) continue;
      FindData d;
      int err = 0;
      // The full path serves only the attributes (hidden name, card root); the query itself goes
      // by the open folder and the entry's name.
      const std::string full = (folder == "/" ? std::string() : folder) + "/" + std::string(n);
      if (!StatInto(::dirfd(dir), e->d_name, full, &d, &err)) continue;  // gone meanwhile
      d.name = std::move(name);
      if (out) *out = std::move(d);
      return true;
    }
  }
};

// Defaulted here and not in the header because destroying or moving the handle needs the complete
// Impl.
FindHandle::FindHandle() = default;
FindHandle::~FindHandle() = default;
FindHandle::FindHandle(FindHandle&&) noexcept = default;
FindHandle& FindHandle::operator=(FindHandle&&) noexcept = default;

FindHandle FindFirstFile(std::u16string_view pattern, FindData* data) {
  FindHandle h;
  const size_t slash = pattern.rfind(u'/');
  auto impl = std::make_unique<FindHandle::Impl>();
  if (slash == std::u16string_view::npos) {
    impl->folder = ".";
    impl->pattern = pattern;
  } else {
    // For a slash at the very start the part before it would be empty, so the root is named
    // outright.
    impl->folder = slash == 0 ? "/" : Native(pattern.substr(0, slash));
    impl->pattern = pattern.substr(slash + 1);
  }
  if (impl->pattern.empty()) {
    Fail(ERROR_FILE_NOT_FOUND);
    return h;
  }
  impl->dir = ::opendir(impl->folder.c_str());
  if (!impl->dir) {
    Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return h;
  }
  if (!impl->Next(data)) {
    Fail(ERROR_FILE_NOT_FOUND);
    return h;
  }
  h.impl_ = std::move(impl);
  SetLastError(ERROR_SUCCESS);
  return h;
}

// After ERROR_NO_MORE_FILES the folder stays open until FindClose or the handle's destruction.
bool FindNextFile(FindHandle& handle, FindData* data) {
  if (!handle.impl_) return Fail(ERROR_INVALID_HANDLE);
  if (!handle.impl_->Next(data)) return Fail(ERROR_NO_MORE_FILES);
  return true;
}

void FindClose(FindHandle& handle) { handle.impl_.reset(); }

// ---- Volumes ----

bool IsNetworkFileSystem(int64_t fsType, std::string_view mountType) {
  // The type field may be a signed 32-bit number on some platforms, and a value such as 0xFF534D42
  // then arrives negative. Cutting to 32 bits makes both forms equal.
  switch (static_cast<uint32_t>(fsType)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x01021997:  // 9p
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x00C36400:  // Ceph
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
      return true;
    case 0x65735546:  // FUSE: the mount table names the real file system
      return mountType == "fuse.sshfs" || mountType == "fuse.curlftpfs" || mountType == "fuse.s3fs" ||
             mountType == "fuse.rclone" || mountType == "fuse.davfs" || mountType == "fuse.gvfsd-fuse";
    default:
      // Reached for unlisted numbers, including the 0 that IsNetworkPathByName passes when it
      // knows only the mount's name.
      return mountType == "nfs" || mountType == "nfs4" || mountType == "cifs" || mountType == "smb3" ||
             mountType == "9p" || mountType == "davfs";
  }
}

// Builds the new list before taking the lock, then swaps it in whole. Trailing slashes are cut
// because a folder kept as "/mnt/nas/" would not match the path "/mnt/nas" itself. Empty entries
// are dropped.
void SetShareFolders(std::vector<std::u16string> folders) {
  std::vector<std::string> list;
  for (const auto& f : folders) {
    std::string p = Native(f);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (!p.empty()) list.push_back(std::move(p));
  }
  std::lock_guard lock(shareMutex);
  shareFolders = std::move(list);
}

std::vector<std::u16string> GetShareFolders() {
  std::lock_guard lock(shareMutex);
  std::vector<std::u16string> out;
  for (const std::string& f : shareFolders) out.push_back(text::PathFromNative(f));
  return out;
}

namespace {

// A shared beginning is not enough: "/mnt/nas2" starts with "/mnt/nas" but the next character is
// no slash. A folder that ends in a slash, such as the root, needs no further one.
template <typename Char>
bool PathAtOrBelow(std::basic_string_view<Char> path, std::basic_string_view<Char> folder) {
  if (!path.starts_with(folder)) return false;
  // Equal lengths are tested first; that keeps the index into path below within range.
  return path.size() == folder.size() || (!folder.empty() && folder.back() == Char('/')) ||
         path[folder.size()] == Char('/');
}

}  // namespace

bool IsAtOrBelow(std::string_view path, std::string_view folder) { return PathAtOrBelow(path, folder); }
bool IsAtOrBelow(std::u16string_view path, std::u16string_view folder) { return PathAtOrBelow(path, folder); }

namespace {

// Takes shareMutex itself, so a caller must not already hold it.
bool IsInShareFolder(const std::string& path) {
  std::lock_guard lock(shareMutex);
  for (const auto& f : shareFolders) {
    if (IsAtOrBelow(path, f)) return true;
  }
  return false;
}

// The type of the mount that holds the path by its text (the longest mount point above it).
std::string MountTypeByName(const std::string& path) {
  std::string type;
  size_t best = 0;
  for (const auto& m : folders::ReadMountTable()) {
    const std::string mp = text::PathToNative(m.mountPoint);
    // For "/mnt/nas/a" the mount "/mnt/nas" (8 characters) beats "/" (1). With >= the later of two
    // entries for the same mount point wins.
    if (IsAtOrBelow(path, mp) && mp.size() >= best) {
      best = mp.size();
      type = m.type;
    }
  }
  return type;
}

}  // namespace

// Decides from the path's text, the share list and the mount table, with no stat or statfs on the
// path here. Links are not resolved, and a relative path gives false.
bool IsNetworkPathByName(std::u16string_view path) {
  const std::string p = Native(path);
  if (p.empty() || p[0] != '/') return false;
  if (IsInShareFolder(p)) return true;
  const std::string type = MountTypeByName(p);
  // A "fuse." type needs the FUSE number to reach the list of FUSE names; for other types 0
  // selects the comparison by mount type.
  return IsNetworkFileSystem(type.starts_with("fuse.") ? 0x65735546 : 0, type);
}

namespace {

// Reading one file's tags asks about its path several times in a row (the tag readers, each open of the
// file, its entry data): the file system's answer is kept for the last few paths, briefly.
struct NetworkAnswer {
  std::string path;
  bool network = false;
  std::chrono::steady_clock::time_point at;
};
constexpr auto kNetworkAnswerLife = std::chrono::seconds(1);
std::mutex networkAnswersLock;
// Unused slots have an empty path and match nothing, because IsNetworkPath turns empty paths away
// first.
std::array<NetworkAnswer, 8> networkAnswers;
// The slot to overwrite next, going round all eight, so the oldest answer goes first. Guarded by
// networkAnswersLock, like the array.
size_t nextNetworkAnswer = 0;

bool IsNetworkFileSystemOf(std::string p) {
  // A path that does not exist yet lies on the file system of its nearest existing folder.
  struct statfs sf;
  while (::statfs(p.c_str(), &sf) != 0) {
    // ParentOf stays at these two, so without this the loop would never end.
    if (p == "/" || p == ".") return false;
    p = ParentOf(p);
  }
  std::string mountType;
  // FUSE has one number for local and remote file systems alike, so the mount's type must decide.
  // Mount points are compared as text, hence links are resolved first.
  if (static_cast<uint32_t>(sf.f_type) == 0x65735546u) {
    char* real = ::realpath(p.c_str(), nullptr);
    const std::string rp = real ? real : p;
    std::free(real);
    mountType = MountTypeByName(rp);
  }
  return IsNetworkFileSystem(static_cast<int64_t>(sf.f_type), mountType);
}

}  // namespace

bool IsNetworkPath(std::u16string_view path) {
  std::string p = Native(path);
  if (p.empty()) return false;
  // Asked before the kept answers and not stored with them, so a change to the share folders takes
  // effect at once.
  if (IsInShareFolder(p)) return true;
  const auto now = std::chrono::steady_clock::now();
  {
    // The lock is released before the file system is asked, since a network one may be slow to
    // answer. Two threads may therefore ask about the same path at once, and each stores its
    // answer.
    std::lock_guard lock(networkAnswersLock);
    for (const NetworkAnswer& answer : networkAnswers) {
      if (answer.path == p && now - answer.at < kNetworkAnswerLife) return answer.network;
    }
  }
  const bool network = IsNetworkFileSystemOf(p);
  std::lock_guard lock(networkAnswersLock);
  // The age counts from before the question was asked, not from when the answer came.
  networkAnswers[nextNetworkAnswer] = {std::move(p), network, now};
  nextNetworkAnswer = (nextNetworkAnswer + 1) % networkAnswers.size();
  return network;
}

namespace {
std::mutex g_diskFakeLock;
// While set, it replaces both free-space figures in GetDiskFreeSpaceEx. Guarded by g_diskFakeLock.
std::optional<uint64_t> g_diskFake;
}  // namespace

bool GetDiskFreeSpaceEx(std::u16string_view path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree) {
  const std::string p = Native(path);
  struct statvfs sv;
  if (::statvfs(p.c_str(), &sv) != 0) return FailPath(errno, p);
  // The counts are in units of f_frsize, with f_bsize used if that is 0: 1000 blocks of 4096 bytes
  // make 4096000.
  const uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  // f_bavail is what ordinary users may still use; f_bfree also counts blocks reserved for the
  // administrator.
  uint64_t available = static_cast<uint64_t>(sv.f_bavail) * unit, free = static_cast<uint64_t>(sv.f_bfree) * unit;
  {
    std::lock_guard<std::mutex> guard(g_diskFakeLock);
    if (g_diskFake) available = free = *g_diskFake;
  }
  if (freeToCaller) *freeToCaller = available;
  if (total) *total = static_cast<uint64_t>(sv.f_blocks) * unit;
  if (totalFree) *totalFree = free;
  return true;
}

// A null pointer brings the real figures back. The total size is never replaced.
void SetDiskFreeSpaceForTest(const uint64_t* freeBytes) {
  std::lock_guard<std::mutex> guard(g_diskFakeLock);
  g_diskFake = freeBytes ? std::optional<uint64_t>(*freeBytes) : std::nullopt;
}

// Creates the file if needed. O_APPEND makes the system put each write at the current end, even
// when several processes write.
File OpenForAppend(std::u16string_view path) {
  const std::string p = Native(path);
  const int fd = p.empty() ? -1 : OpenNoWait(p, O_WRONLY | O_CREAT | O_APPEND, 0666);
  // The empty path is tested first, because no call was made for it and errno would mean nothing.
  if (fd < 0) p.empty() ? FailPath(ENOENT, p) : errno == kNotARegularFile ? Fail(ERROR_ACCESS_DENIED) : FailPath(errno, p);
  return File(fd);
}

// Adds one record, with the header before it if the file is still empty. The lock is advisory and
// binds only writers that take it as well.
bool AppendRecord(File& file, std::string_view header, std::string_view record) {
  const int fd = file.NativeHandle();
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  // The lock keeps a header from landing behind another writer's record and a record written in
  // pieces (a short write) from being split by another's.
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return Fail(Win32ErrorFromErrno(errno));
  std::string bytes;
  struct stat st;
  // This size is also the mark for taking back a failed write: with 500 bytes in the file and 30
  // of an 80-byte record written, it is cut to 500 again. If fstat fails, no header is written and
  // nothing is cut back.
  const bool sized = ::fstat(fd, &st) == 0;
  // Looked at under the lock, so of two writers starting on an empty file only one adds the
  // header.
  if (sized && st.st_size == 0) bytes = header;
  bytes += record;
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so it is given the code for a full disk.
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A record cut short by a full disk is taken back, so the file holds only whole records.
  if (err && done > 0 && sized && ::ftruncate(fd, st.st_size) != 0) err = errno;
  ::flock(fd, LOCK_UN);
  return err ? Fail(Win32ErrorFromErrno(err)) : true;
}

}  // namespace plat::files
