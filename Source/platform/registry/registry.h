#pragma once
// The registry: keys and typed values under three roots, kept in one SQLite store per data folder and
// shared by every process of the user (the player, the Today item and its host). Calls are shaped after
// the Windows ones and return their error numbers (errors.h). Every call is thread-safe.
//
// Names of keys and values compare without regard to case; they and string data are kept exactly as the
// caller wrote them. A committed write survives the writer being killed.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/errors.h"

namespace plat::registry {

// A key handle: opaque and pointer-sized (HKEY{} is "no key"). An opened handle stays valid until
// RegCloseKey; once its key is deleted (by any process) calls on it fail with ERROR_KEY_DELETED. Opened
// handles are small numbers, so they also survive a trip through a 32-bit slot.
enum class HKEY : std::uintptr_t {};

// The roots carry the Windows handle values, sign-extended as 64-bit Windows does; a root kept in 32 bits
// and widened without sign extension is recognised too.
inline constexpr HKEY HKEY_CLASSES_ROOT = HKEY(static_cast<std::uintptr_t>(std::intptr_t{INT32_MIN}));
inline constexpr HKEY HKEY_CURRENT_USER = HKEY(static_cast<std::uintptr_t>(std::intptr_t{INT32_MIN} + 1));
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY(static_cast<std::uintptr_t>(std::intptr_t{INT32_MIN} + 2));

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;  // UTF-16 with terminator, size counts the terminator
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;     // 4 bytes little-endian
inline constexpr DWORD REG_MULTI_SZ = 7;  // terminated strings followed by one more terminator

// Dispositions of RegCreateKeyEx.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// --- The store -------------------------------------------------------------------------------------------

// Opens (creating when missing) the store file at `path` (UTF-8). A file that is corrupt, unreadable or
// not a registry store is left untouched and the result is ERROR_BADDB or ERROR_CANTOPEN, with a
// readable reason in *error. A new store is made whole under a temporary name and linked into place.
// Opening another path first closes the current store. A forked child must not use a store its parent
// had open: close it before fork() and open it again in the child.
LONG Open(const std::string& path, std::string* error = nullptr);

// Closes the store: stops and joins the notification thread, drops every watch and invalidates every
// open handle. Must not be called from a notification callback.
void Close();

bool IsOpen();

// From now on this process keeps its writes in memory: a store opened later is read as its file stood
// then, and its file (or its folder, when there is none) is never created or written. For commands that
// only look at the data folder. Closes the open store; false goes back to the file at the next open.
void KeepWritesInMemory(bool keep = true);
// Whether this process keeps its writes in memory (KeepWritesInMemory).
bool WritesKeptInMemory();

// Where the store lives when nobody called Open: registry.db in the data folder ($ORVANTO_HOME, else
// $XDG_DATA_HOME/orvanto, else ~/.local/share/orvanto). The first registry call opens it, creating the
// folder when needed. Unlike Open, it keeps a file there that holds no readable store (damaged, or another
// kind of file) aside as "registry.db.kept-<date-time>" and makes a new store; each failure is told once
// in the debug log.
std::string DefaultPath();

// --- Transactions --------------------------------------------------------------------------------------

// Makes the registry calls of this thread that follow, up to Commit, one transaction: all of them reach
// the store or none does, also when the process is killed in between. While a scope is open the store
// belongs to its thread: other threads' calls wait until it ends, so keep scopes short. A scope left
// without Commit rolls everything back. Scopes nest: an inner one's Commit only ends it, the outermost
// commits, and an inner one left without Commit makes the outer Commit fail (ERROR_REGISTRY_IO_FAILED).
// Close() must not be called while the calling thread holds a scope.
class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // ERROR_SUCCESS when the scope is open.
  LONG status() const { return status_; }
  // Ends the scope; ERROR_SUCCESS when its writes are stored (for an inner scope: handed to the outer).
  LONG Commit();

 private:
  LONG status_ = ERROR_SUCCESS;
  bool open_ = false;
  bool outer_ = false;
};

// --- Keys --------------------------------------------------------------------------------------------------

// Sub-key paths are backslash-separated ("Software\\Quillora\\Orvanto\\2.0"); a leading or trailing
// backslash is ignored, an empty component is ERROR_BAD_PATHNAME, a component longer than 255
// characters ERROR_INVALID_PARAMETER. A null or empty path names `key` itself.

// Opens the key, creating it and every missing key on the way. *disposition (optional) tells which.
LONG RegCreateKeyEx(HKEY key, const char16_t* subKey, HKEY* result, DWORD* disposition = nullptr);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyEx(HKEY key, const char16_t* subKey, HKEY* result);
// Closing a root succeeds and does nothing.
LONG RegCloseKey(HKEY key);
// Deletes the sub-key with all its values and its whole subtree (as Windows CE does). The sub-key must be
// named; a root cannot be deleted.
LONG RegDeleteKey(HKEY key, const char16_t* subKey);

// Sub-keys in creation order. *nameChars: in, the buffer's size in characters; out, the name's length
// without terminator. A buffer too small gives ERROR_MORE_DATA with *nameChars = length + 1.
// ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameChars);

// Any out pointer may be null. Name lengths in characters without terminator, data in bytes.
LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values, DWORD* maxValueNameLen,
                     DWORD* maxValueLen);

// --- Values -------------------------------------------------------------------------------------------------

// A null or empty name is the key's default value. Data is stored and returned byte for byte as given,
// whatever the type (a string written without terminator reads back without one).
LONG RegSetValueEx(HKEY key, const char16_t* valueName, DWORD type, const void* data, DWORD dataSize);

// *type (optional) receives the type. With data null, *dataSize receives the size. With data given,
// *dataSize is the buffer's size in, the value's size out; a buffer too small gives ERROR_MORE_DATA with
// the size needed and the buffer untouched. ERROR_FILE_NOT_FOUND when the value does not exist.
LONG RegQueryValueEx(HKEY key, const char16_t* valueName, DWORD* type, void* data, DWORD* dataSize);

LONG RegDeleteValue(HKEY key, const char16_t* valueName);

// Values in creation order (rewriting a value keeps its place). Name buffer as in RegEnumKeyEx, data as
// in RegQueryValueEx; when either is too small the result is ERROR_MORE_DATA with both sizes needed
// filled in (the name's as length + 1).
LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameChars, DWORD* type, void* data, DWORD* dataSize);

// --- Whole listings ---------------------------------------------------------------------------------------
// One read of the store each, where walking a long list by index reads it once per entry.

// Every sub-key's name, in creation order.
LONG ReadSubKeyNames(HKEY key, std::vector<std::u16string>* names);

struct NamedValue {
  std::u16string name;
  DWORD type = 0;
  std::string data;  // the bytes as stored
};
// Every value, in creation order.
LONG ReadValues(HKEY key, std::vector<NamedValue>* values);

}  // namespace plat::registry
