/*
 * Adds a SQLite file layer that passes its work to the default one and lets a callback rename
 * journals and temporary files. VfsOpen settles the name and opens the default layer's file inside
 * a MappedFile; after that SQLite works through kMethods, which forwards to that inner file.
 * Deletes and existence tests go through MapByName, so they reach a journal under the name its
 * open gave it. The naming settings are shared by the whole process, so they should be in place
 * before databases are opened, and a connection uses the layer by the name LibraryVfsName returns.
 */
#include "library/engine_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/folders/folders.h"
#include "platform/text/utf.h"

namespace orv {
namespace {

constexpr uint32_t kNameBufferSize = 1024;
constexpr int kJournalTypes = SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL;
constexpr int kTempTypes =
    SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB;

// The lock guards the prefix, callback and size pointer; the counter is atomic and is advanced
// without it.
struct Hooks {
  std::mutex lock;
  std::string prefix = "etilqs_";
  TempFileNameCallback callback = nullptr;
  uint32_t* bufferSize = nullptr;
  std::atomic<uint64_t> counter{0};
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// A super-journal is named "<db>-mj" and eight hexadecimal digits.
bool IsSuperJournalName(const std::string& name) {
  const size_t dash = name.rfind("-mj");
  // Eleven is the three characters of "-mj" plus eight digits, so "a.db-mj0A1B2C3D" passes and
  // "a.db-mj0A1B" does not.
  if (dash == std::string::npos || name.size() - dash != 11) return false;
  for (size_t i = dash + 3; i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Returns the path unchanged when there is no callback, the path does not fit, or the callback
// returns false. The callback runs with the lock held, so it must not call the setters below.
std::string ApplyCallback(const std::string& path) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  if (!hooks.callback) return path;
  // The caller's size is read anew each time and can only shrink the buffer: 260 stays 260, 4096
  // becomes 1024. With 260, a path of 259 bytes plus its NUL still fits, and one of 260 keeps its
  // name.
  const uint32_t size = std::min(hooks.bufferSize ? *hooks.bufferSize : kNameBufferSize, kNameBufferSize);
  if (size == 0 || path.size() + 1 > size) return path;
  std::vector<char> buffer(size, 0);
  std::memcpy(buffer.data(), path.c_str(), path.size() + 1);
  if (!hooks.callback(buffer.data())) return path;
  buffer[size - 1] = 0;  // a callback that ran past the end is cut at the buffer
  return std::string(buffer.data());
}

std::string NewTempName() {
  Hooks& hooks = TheHooks();
  std::string prefix;
  {
    std::lock_guard<std::mutex> guard(hooks.lock);
    prefix = hooks.prefix;
  }
  char unique[40];
  // The process id separates processes sharing the temp folder, the counter separates files within
  // one; process 412 gets "412_0", then "412_1".
  std::snprintf(unique, sizeof unique, "%d_%llu", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(hooks.counter.fetch_add(1)));
  return plat::text::Utf16ToUtf8(plat::folders::TempFolder()) + "/" + prefix + unique;
}

// The file object: our methods first, the mapped name it was opened under (the default layer keeps a
// pointer to it), then the default layer's own file.
struct MappedFile {
  // Must stay the first member: SQLite only knows the sqlite3_file pointer, and Mapped casts it
  // back.
  sqlite3_file base;
  char* name;
  // The inner file lies directly behind this struct, in the room Register reserves through
  // szOsFile.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

// Set by Register before the layer is registered, so the functions below use it unchecked.
sqlite3_vfs* g_default = nullptr;
std::atomic<bool> g_writesFail{false};

MappedFile* Mapped(sqlite3_file* file) { return reinterpret_cast<MappedFile*>(file); }
sqlite3_file* Real(sqlite3_file* file) { return Mapped(file)->real(); }

int FileClose(sqlite3_file* file) {
  MappedFile* mapped = Mapped(file);
  int rc = SQLITE_OK;
  if (mapped->real()->pMethods) rc = mapped->real()->pMethods->xClose(mapped->real());
  // Freed only after the inner close, since the default layer still points to the name until then.
  // It is null for files opened under their own name, which sqlite3_free accepts.
  sqlite3_free(mapped->name);
  mapped->name = nullptr;
  return rc;
}
int FileRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); }
int FileWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  // Reports a full disk without touching the file; reads, truncates and syncs still go through.
  if (g_writesFail.load()) return SQLITE_FULL;
  return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int FileTruncate(sqlite3_file* f, sqlite3_int64 s) { return Real(f)->pMethods->xTruncate(Real(f), s); }
int FileSync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); }
int FileLock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int FileUnlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int FileCheckReserved(sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int FileSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int FileDevice(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int FileShmMap(sqlite3_file* f, int i, int s, int e, void volatile** p) {
  return Real(f)->pMethods->xShmMap ? Real(f)->pMethods->xShmMap(Real(f), i, s, e, p) : SQLITE_IOERR;
}
int FileShmLock(sqlite3_file* f, int o, int n, int fl) {
  return Real(f)->pMethods->xShmLock ? Real(f)->pMethods->xShmLock(Real(f), o, n, fl) : SQLITE_IOERR;
}
void FileShmBarrier(sqlite3_file* f) {
  if (Real(f)->pMethods->xShmBarrier) Real(f)->pMethods->xShmBarrier(Real(f));
}
int FileShmUnmap(sqlite3_file* f, int d) {
  return Real(f)->pMethods->xShmUnmap ? Real(f)->pMethods->xShmUnmap(Real(f), d) : SQLITE_OK;
}
int FileFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
  // kMethods announces version 3 for every file, whatever the inner one supports, so the inner
  // version is checked before its later fields are read. A null pointer with SQLITE_OK makes
  // SQLite fall back to xRead.
  if (Real(f)->pMethods->iVersion < 3 || !Real(f)->pMethods->xFetch) {
    *p = nullptr;
    return SQLITE_OK;
  }
  return Real(f)->pMethods->xFetch(Real(f), o, n, p);
}
int FileUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
  if (Real(f)->pMethods->iVersion < 3 || !Real(f)->pMethods->xUnfetch) return SQLITE_OK;
  return Real(f)->pMethods->xUnfetch(Real(f), o, p);
}

const sqlite3_io_methods kMethods = {
    3,           FileClose,      FileRead,          FileWrite,   FileTruncate,   FileSync,   FileSize,
    FileLock,    FileUnlock,     FileCheckReserved, FileControl, FileSectorSize, FileDevice, FileShmMap,
    FileShmLock, FileShmBarrier, FileShmUnmap,      FileFetch,   FileUnfetch};

// Creating a file in another folder is made durable the way the default layer does it beside the
// database: the folder entry is synced.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  // For "/x" the slash is at 0 and substr would give an empty name, hence the root case.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the file is already open, so a folder that cannot be opened or synced does not
  // fail the open.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int VfsOpen(sqlite3_vfs*, sqlite3_filename zName, sqlite3_file* file, int flags, int* outFlags) {
  MappedFile* mapped = Mapped(file);
  // SQLite calls xClose after a failed open too if pMethods is set, so it stays null until there
  // is something to close.
  mapped->base.pMethods = nullptr;
  mapped->name = nullptr;
  mapped->real()->pMethods = nullptr;
  std::string name;
  int openFlags = flags;
  // SQLite passes no name for a temporary file it leaves to the layer to place. The name made here
  // needs the added flags so the file is created and disappears on close.
  if (!zName) {
    name = ApplyCallback(NewTempName());
    openFlags |= SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE;
  } else if (flags & (kJournalTypes | kTempTypes)) {
    name = ApplyCallback(zName);
  }
  // Taken by main databases and write-ahead logs, whose name was never mapped, and by names the
  // callback left alone or emptied. The original zName and flags are passed on, because SQLite
  // keeps URI parameters behind that very pointer.
  if (name.empty() || name == (zName ? zName : "")) {
    const int rc = g_default->xOpen(g_default, zName, mapped->real(), flags, outFlags);
    // Done even when rc is an error, so that SQLite's close reaches the inner file.
    if (mapped->real()->pMethods) mapped->base.pMethods = &kMethods;
    return rc;
  }
  // The default layer takes a journal's permissions from the database named by the journal's own
  // name; a renamed journal is opened as a plain file of ours instead, with the folder synced.
  const bool journal = (flags & kJournalTypes) != 0;
  if (journal) openFlags = (openFlags & ~kJournalTypes) | SQLITE_OPEN_SUBJOURNAL;
  // Two bytes beyond the text hold the double NUL: a 30-byte name takes 32. It comes from SQLite's
  // allocator because sqlite3_free releases it.
  mapped->name = static_cast<char*>(sqlite3_malloc64(name.size() + 2));
  if (!mapped->name) return SQLITE_NOMEM;
  std::memcpy(mapped->name, name.c_str(), name.size() + 1);
  mapped->name[name.size() + 1] = 0;  // the default layer reads URI parameters after a double NUL
  const int rc = g_default->xOpen(g_default, mapped->name, mapped->real(), openFlags, outFlags);
  // No methods are installed on this path, so FileClose will not run and the name must be released
  // here.
  if (rc != SQLITE_OK || !mapped->real()->pMethods) {
    sqlite3_free(mapped->name);
    mapped->name = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  // Tests the original flags; a journal opened without the create flag adds no folder entry to
  // sync.
  if (journal && (flags & SQLITE_OPEN_CREATE)) SyncFolderOf(name);
  // From here on FileClose owns the name.
  mapped->base.pMethods = &kMethods;
  return rc;
}

// Names tested for and deleted by name are journals; map them like their open did.
std::string MapByName(const char* zName) {
  const std::string name(zName);
  // The callback must give the same answer for the same journal path every time; otherwise SQLite
  // would miss a journal left by a crash, or fail to delete a finished one.
  if (EndsWith(name, "-journal") || IsSuperJournalName(name)) return ApplyCallback(name);
  return name;
}

int VfsDelete(sqlite3_vfs*, const char* zName, int syncDir) {
  return g_default->xDelete(g_default, MapByName(zName).c_str(), syncDir);
}
int VfsAccess(sqlite3_vfs*, const char* zName, int flags, int* out) {
  return g_default->xAccess(g_default, MapByName(zName).c_str(), flags, out);
}
int VfsFullPathname(sqlite3_vfs*, const char* zName, int n, char* out) {
  // Left unmapped, so SQLite derives journal names from the database's real path and the callback
  // sees those.
  return g_default->xFullPathname(g_default, zName, n, out);
}
void* VfsDlOpen(sqlite3_vfs*, const char* zName) { return g_default->xDlOpen(g_default, zName); }
void VfsDlError(sqlite3_vfs*, int n, char* out) { g_default->xDlError(g_default, n, out); }
void (*VfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_default->xDlSym(g_default, handle, symbol);
}
void VfsDlClose(sqlite3_vfs*, void* handle) { g_default->xDlClose(g_default, handle); }
int VfsRandomness(sqlite3_vfs*, int n, char* out) { return g_default->xRandomness(g_default, n, out); }
int VfsSleep(sqlite3_vfs*, int us) { return g_default->xSleep(g_default, us); }
int VfsCurrentTime(sqlite3_vfs*, double* out) { return g_default->xCurrentTime(g_default, out); }
int VfsGetLastError(sqlite3_vfs*, int n, char* out) { return g_default->xGetLastError(g_default, n, out); }
int VfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_default->xCurrentTimeInt64(g_default, out); }

constexpr char kVfsName[] = "orvanto-library";
sqlite3_vfs g_vfs;

void Register() {
  // Initialising first makes sure the default layer is registered before it is looked up.
  sqlite3_initialize();
  g_default = sqlite3_vfs_find(nullptr);
  std::memset(&g_vfs, 0, sizeof g_vfs);
  // Version 2 covers xCurrentTimeInt64; the version 3 system call hooks stay null and are not
  // offered.
  g_vfs.iVersion = 2;
  // SQLite allocates this many bytes per file, enough for our struct and the default layer's file
  // behind it.
  g_vfs.szOsFile = static_cast<int>(sizeof(MappedFile)) + g_default->szOsFile;
  g_vfs.mxPathname = g_default->mxPathname;
  g_vfs.zName = kVfsName;
  g_vfs.xOpen = VfsOpen;
  g_vfs.xDelete = VfsDelete;
  g_vfs.xAccess = VfsAccess;
  g_vfs.xFullPathname = VfsFullPathname;
  g_vfs.xDlOpen = VfsDlOpen;
  g_vfs.xDlError = VfsDlError;
  g_vfs.xDlSym = VfsDlSym;
  g_vfs.xDlClose = VfsDlClose;
  g_vfs.xRandomness = VfsRandomness;
  g_vfs.xSleep = VfsSleep;
  g_vfs.xCurrentTime = VfsCurrentTime;
  g_vfs.xGetLastError = VfsGetLastError;
  g_vfs.xCurrentTimeInt64 = VfsCurrentTimeInt64;
  // The 0 keeps this from becoming the default, so connections that do not name it are unaffected.
  sqlite3_vfs_register(&g_vfs, 0);
}

}  // namespace

const char* LibraryVfsName() {
  static std::once_flag once;
  // Threads arriving together wait until registration has finished, so the returned name is always
  // usable.
  std::call_once(once, Register);
  return kVfsName;
}

void SetTempFilePrefix(const char* prefix) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  // Null, empty or slash-containing prefixes fall back to the standard one; a slash would move the
  // files out of the temp folder.
  hooks.prefix = prefix && *prefix && !std::strchr(prefix, '/') ? prefix : "etilqs_";
}

// The size pointer is kept and read at every mapping, so it must stay valid until replaced. It is
// set to 1024 here, and the caller may lower it afterwards. A null callback turns renaming off.
void SetTempFileNameCallback(TempFileNameCallback callback, uint32_t* bufferSize) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  hooks.callback = callback;
  hooks.bufferSize = bufferSize;
  if (bufferSize) *bufferSize = kNameBufferSize;
}

// Only journal and super-journal names are mapped; other paths come back as given.
std::string MappedEngineFileName(const std::string& path) { return MapByName(path.c_str()); }

void SetWritesFailForTest(bool fail) { g_writesFail.store(fail); }

}  // namespace orv
