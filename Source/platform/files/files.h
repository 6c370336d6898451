#pragma once
// Files and folders over POSIX with the device's semantics: open modes, 64-bit positions, attributes,
// file times in 100-ns ticks since 1601 (UTC), wildcard search, and an atomic replace for files the
// user owns. Paths are native Linux paths in UTF-16. Every failing call sets plat::GetLastError().
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace plat::files {

// Access rights.
inline constexpr uint32_t GENERIC_READ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;
// Sharing: accepted and not enforced (Linux has no mandatory sharing modes).
inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr uint32_t FILE_SHARE_DELETE = 0x4;
// Creation dispositions.
inline constexpr uint32_t CREATE_NEW = 1;
inline constexpr uint32_t CREATE_ALWAYS = 2;
inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t OPEN_ALWAYS = 4;
inline constexpr uint32_t TRUNCATE_EXISTING = 5;
// Seek origins.
inline constexpr uint32_t FILE_BEGIN = 0;
inline constexpr uint32_t FILE_CURRENT = 1;
inline constexpr uint32_t FILE_END = 2;
// Attributes.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;      // also: the root of a storage card
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// 100-ns ticks since 1601-01-01 UTC.
using FileTime = uint64_t;

// Maps an errno value to the Win32 error number callers test for.
uint32_t Win32ErrorFromErrno(int err);

// An open file; closed when destroyed. Movable, not copyable.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  explicit operator bool() const { return IsValid(); }
  bool Close();  // false (with the last error) when closing reported a failure
  int NativeHandle() const { return fd_; }
  // The size CreateFile saw as it opened the file (it looks at the file anyway), so that an opener
  // need not ask again at once. False when it is not known; GetFileSize tells the size now.
  bool SizeAtOpen(uint64_t* size) const {
    if (sizeAtOpen_ < 0) return false;
    *size = static_cast<uint64_t>(sizeAtOpen_);
    return true;
  }

 private:
  friend File CreateFile(std::u16string_view, uint32_t, uint32_t, uint32_t, uint32_t);
  int fd_ = -1;
  int64_t sizeAtOpen_ = -1;
};

// CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and then set ERROR_ALREADY_EXISTS; a new
// file sets ERROR_SUCCESS. CREATE_NEW on an existing file fails with ERROR_FILE_EXISTS. A folder cannot
// be opened (ERROR_ACCESS_DENIED), nor can a FIFO, socket or device (ERROR_ACCESS_DENIED, and a line in the
// debug output): the open never waits. FILE_ATTRIBUTE_READONLY in attributes makes a new file read-only.
File CreateFile(std::u16string_view path, uint32_t access, uint32_t share, uint32_t creation,
                uint32_t attributes = FILE_ATTRIBUTE_NORMAL);

// open(2) for a file the player reads or writes by its native name: it never waits in the open (a FIFO's
// open waits for its other end) and a FIFO, socket or device is refused (-1 with errno kNotARegularFile,
// and a line in the debug output saying so). A folder is left to the caller. O_CLOEXEC is always added;
// O_NONBLOCK stays only when asked for. `info` (may be null) gets the file's stat.
inline constexpr int kNotARegularFile = EMEDIUMTYPE;
int OpenNoWait(const std::string& nativePath, int flags, unsigned mode = 0, struct stat* info = nullptr);
// The file's whole contents as they are on disk (no size is trusted but the bytes that arrive), or its
// first `limit` bytes; false when it cannot be opened (see CreateFile) or read.
bool ReadWholeFile(std::u16string_view path, std::string* data, size_t limit = SIZE_MAX);

// Reads up to count bytes; true with *read == 0 at the end of the file.
bool ReadFile(File& file, void* buffer, size_t count, size_t* read);
// Writes all bytes unless an error stops it; *written tells how many went out.
bool WriteFile(File& file, const void* data, size_t count, size_t* written);
// Moves the position; a target before the start fails with ERROR_NEGATIVE_SEEK.
bool SetFilePointer(File& file, int64_t distance, uint32_t method, uint64_t* newPosition = nullptr);
bool GetFileSize(const File& file, uint64_t* size);
bool FlushFileBuffers(File& file);
// Cuts or extends the file at the current position.
bool SetEndOfFile(File& file);
// Creation time is the birth time where the file system records one, else the last-write time.
bool GetFileTime(const File& file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite);
// Null leaves a time unchanged; the creation time cannot be set on Linux and is ignored.
bool SetFileTime(File& file, const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite);

// What a search or an attribute query learns about one entry.
struct FindData {
  uint32_t attributes = 0;
  FileTime creationTime = 0;
  FileTime lastAccessTime = 0;
  FileTime lastWriteTime = 0;
  uint64_t size = 0;
  std::u16string name;  // the file name alone
};

// Directory, read-only (no owner write bit), hidden (name begins with '.'), normal for a plain file,
// reparse point for a symbolic link (its target's attributes otherwise), temporary for the mount
// point of removable media under /media or /run/media. INVALID_FILE_ATTRIBUTES on failure.
uint32_t GetFileAttributes(std::u16string_view path);
// Whether anything (a file, a folder) is at the path.
inline bool PathExists(std::u16string_view path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }
bool GetFileAttributesEx(std::u16string_view path, FindData* data);
// Whether something other than a regular file or a folder (a FIFO, a device, a socket) is at the path,
// links followed: opening one may block or read what no file holds.
bool IsSpecialFile(std::u16string_view path);
// Only FILE_ATTRIBUTE_READONLY has an effect (clears or restores the write bits).
bool SetFileAttributes(std::u16string_view path, uint32_t attributes);
bool DeleteFile(std::u16string_view path);  // files only; a folder gives ERROR_ACCESS_DENIED
// Fails with ERROR_ALREADY_EXISTS when the target exists. A file on another file system is copied
// (keeping its last-write time) and then deleted; a folder there fails with ERROR_NOT_SAME_DEVICE.
bool MoveFile(std::u16string_view from, std::u16string_view to);
// Moves a damaged file out of the way, never over another: to "<path>.kept-<local date-time>", with
// "-2", "-3", ... after it when that name is taken. The new name, or nothing when it could not be moved.
std::optional<std::u16string> KeepAside(std::u16string_view path);
// Copies contents, permission bits and last-write time in blocks of 64 KB. The copy is written beside
// the target and renamed into place, so a failed copy leaves an existing target as it was. With
// `copied`, every block written is added to it (another thread may watch the copy grow).
bool CopyFile(std::u16string_view from, std::u16string_view to, bool failIfExists,
              std::atomic<uint64_t>* copied = nullptr);
// Whether both paths lie on one file system, so that a rename can move a file from one to the other;
// a path that does not exist yet counts by its folder. False when either cannot be reached.
bool IsSameVolume(std::u16string_view a, std::u16string_view b);
// Whether `path` is `folder` or lies below it, comparing the text as it stands: /musicals is not below
// /music, and a folder that ends in '/' (the root) holds everything that begins with it.
bool IsAtOrBelow(std::string_view path, std::string_view folder);
bool IsAtOrBelow(std::u16string_view path, std::u16string_view folder);
bool CreateDirectory(std::u16string_view path);  // ERROR_ALREADY_EXISTS when it exists
bool RemoveDirectory(std::u16string_view path);  // ERROR_DIR_NOT_EMPTY when it holds entries

// Search handle; closed when destroyed.
class FindHandle {
 public:
  FindHandle();
  ~FindHandle();
  FindHandle(FindHandle&&) noexcept;
  FindHandle& operator=(FindHandle&&) noexcept;
  bool IsValid() const { return impl_ != nullptr; }
  explicit operator bool() const { return IsValid(); }

  struct Impl;

 private:
  friend FindHandle FindFirstFile(std::u16string_view, FindData*);
  friend bool FindNextFile(FindHandle&, FindData*);
  friend void FindClose(FindHandle&);
  std::unique_ptr<Impl> impl_;
};

// The pattern is a folder and a name with '*' and '?' ("/music/*.mp3"); the name part matches
// case-insensitively and "*.*" matches every name. "." and ".." are never returned. No match gives
// an invalid handle with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when the folder is missing).
FindHandle FindFirstFile(std::u16string_view pattern, FindData* data);
// False with ERROR_NO_MORE_FILES at the end.
bool FindNextFile(FindHandle& handle, FindData* data);
void FindClose(FindHandle& handle);
// The name matcher used by the search ('*', '?', case-insensitive).
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern);

// Replaces the file at path with what writer writes: the data goes to a new file in the same folder,
// which is synced and renamed over the target, then the folder is synced. When writer returns false
// or any step fails, the old file stays as it was and the temporary file is removed. A symbolic link
// at path is followed, so the link stays and its target is replaced. A new file gets the usual
// permissions (0666 less the umask); a replaced one keeps the old file's permission bits.
// FileAccess::Private is for files that hold what only their user may read (URLs with passwords):
// the new file is the user's alone (0600) from its creation on, also when it replaces a wider one.
enum class FileAccess { Usual, Private };
bool ReplaceFileAtomically(std::u16string_view path, const std::function<bool(File&)>& writer,
                           FileAccess access = FileAccess::Usual);
bool WriteFileAtomically(std::u16string_view path, const void* data, size_t size,
                         FileAccess access = FileAccess::Usual);

// Network paths: on a network file system (NFS, SMB/CIFS, 9p, AFS, Ceph, sshfs and other network
// FUSE file systems) or below one of the configured share folders.
bool IsNetworkPath(std::u16string_view path);
// The same answer from the share folders and the mount table alone: the path itself is never
// touched, so a server that is gone cannot stall the caller.
bool IsNetworkPathByName(std::u16string_view path);
void SetShareFolders(std::vector<std::u16string> folders);
std::vector<std::u16string> GetShareFolders();
// fsType is statfs's f_type; mountType is the type named in the mount table ("fuse.sshfs").
bool IsNetworkFileSystem(int64_t fsType, std::string_view mountType);

// Bytes free to this user, total bytes, bytes free in all, of the file system holding path.
bool GetDiskFreeSpaceEx(std::u16string_view path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);
// Tests: every volume that exists reports this many bytes free (to the caller and in all) in place of
// what it has; null restores the system's answer.
void SetDiskFreeSpaceForTest(const uint64_t* freeBytes);

// Opens (creating when missing) a file that several writers, in this process or others, append whole
// records to.
File OpenForAppend(std::u16string_view path);
// Appends one record whole, under an exclusive lock of the file and at its end, with `header` put
// first when the file is empty (new, or emptied since). False when the record could not be written.
bool AppendRecord(File& file, std::string_view header, std::string_view record);

}  // namespace plat::files
