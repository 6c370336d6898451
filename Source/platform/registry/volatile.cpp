// The volatile sub-store: which keys live in memory (the runtime folder, else /dev/shm), where that store
// lies, and which store a call goes to.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <string>
#include <mutex>
#include <thread>

#include "platform/debug/debug.h"
#include "platform/folders/runtime_folder.h"
#include "platform/registry/internal.h"

namespace plat::registry::detail {
namespace {

struct VolatileKey {
  HKEY root;
  const char16_t* path;  // folded
};
// The published player state: rewritten every second while playing, deleted at quit.
constexpr VolatileKey kVolatileKeys[] = {{HKEY_CURRENT_USER, u"system\\state\\orvanto"}};

bool IsVolatile(HKEY root, const std::vector<std::u16string>& parts) {
  for (const VolatileKey& key : kVolatileKeys) {
    if (RootId(key.root) != RootId(root)) continue;
    std::vector<std::u16string> prefix;
    SplitPath(key.path, &prefix);
    if (parts.size() < prefix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < prefix.size() && same; ++i) same = Fold(parts[i]) == prefix[i];
    if (same) return true;
  }
  return false;
}

// Each store has a note beside it, "<name>.main", naming its main store. Stores whose main store is gone
// (a data folder removed, as every test run removes its own) are removed, so the folder, which is
// memory, does not fill up over time. Every process that has a store open holds its note locked shared:
// a store is an orphan only when no process does, whatever became of its main store's file.
std::string NoteOf(const std::string& store) { return store.substr(0, store.size() - 3) + ".main"; }

void WriteOwnerNote(const std::string& store, const std::string& mainPath) {
  const std::string note = NoteOf(store);
  if (::access(note.c_str(), F_OK) == 0) return;
  const std::string temp = note + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = ::write(fd, mainPath.data(), mainPath.size()) == static_cast<ssize_t>(mainPath.size());
  ::close(fd);
  if (!written || ::rename(temp.c_str(), note.c_str()) != 0) ::unlink(temp.c_str());
}

// True when `fd` is still the file at `path`, not one a remover has unlinked.
bool StillThere(int fd, const std::string& path) {
  struct stat held {}, now {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

// The note this process holds for its open store; guarded by the volatile store's lock.
int heldNote = -1;

void ReleaseNote() {
  if (heldNote >= 0) ::close(heldNote);
  heldNote = -1;
}

// A remover holds a note only for the few unlinks it makes, so a short, bounded wait outlasts it. When
// the note cannot be held the store is still opened, only as unguarded as a store without a note.
void HoldNote(const std::string& store, const std::string& mainPath) {
  ReleaseNote();
  const std::string note = NoteOf(store);
  for (int attempt = 0; attempt < 50; ++attempt) {
    WriteOwnerNote(store, mainPath);
    const int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 && StillThere(fd, note)) {
      heldNote = fd;
      return;
    }
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void RemoveOrphans(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".main") != 0) continue;
    const std::string note = folder + "/" + name;
    char owner[PATH_MAX + 1] = {};
    const int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, owner, PATH_MAX);
    struct stat st {};
    const bool orphan = n > 0 && owner[0] == '/' && ::stat(owner, &st) != 0 && errno == ENOENT &&
                        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillThere(fd, note);
    if (orphan) {
      const std::string store = folder + "/" + name.substr(0, name.size() - 5) + ".db";
      for (const char* suffix : {"-wal", "-shm", ""}) ::unlink((store + suffix).c_str());
      ::unlink(note.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// The volatile store that belongs to the main store at `mainPath`, one per main store file; empty when
// there is no private folder in memory.
std::string VolatilePath(const std::string& mainPath) {
  const std::string folder = plat::folders::PrivateMemoryFolder("orvanto-state");
  if (folder.empty()) return {};
  char resolved[PATH_MAX];
  const std::string real = ::realpath(mainPath.c_str(), resolved) ? std::string(resolved) : mainPath;
  // FNV-1a: short, and the same in every process.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : real) hash = (hash ^ c) * 0x100000001b3ull;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) name[static_cast<size_t>(i)] = kHex[hash & 15];
  return folder + "/" + name + ".db";
}

// The main store's path, empty while it is closed. Called with the volatile store locked: the main
// store's lock is taken inside the volatile one's, never the other way round, and never waited on.
std::string MainPath() {
  Store& main = Global().store;
  std::lock_guard<std::mutex> lock(main.mu);
  return main.path;
}

}  // namespace

Store& StoreOfHandle(HKEY key) {
  const auto v = static_cast<std::uintptr_t>(key);
  const std::uintptr_t high = v >> 32, low = v & 0xFFFFFFFFu;
  const bool volatileHandle = (high == 0 || high == 0xFFFFFFFFu) && low >= kVolatileHandleBase && low < 0x80000000u;
  return volatileHandle && !RootId(key) ? Global().volatileStore : Global().store;
}

Store& RouteKey(HKEY* key, std::vector<std::u16string>* parts) {
  Store& holder = StoreOfHandle(*key);
  if (&holder == &Global().volatileStore) return holder;
  if (RootId(*key) && !IsVolatile(*key, *parts)) return holder;
  HKEY root = *key;
  std::vector<std::u16string> whole;
  {
    // Opens the main store as a first call would: the volatile one lies beside it.
    Session session;
    std::int64_t id = 0;
    std::u16string path;
    if (session.status() != ERROR_SUCCESS) return holder;  // the main store reports what is wrong
    if (!RootId(*key)) {
      if (ResolveHandle(session.store(), *key, &id, &root, &path) != ERROR_SUCCESS) return holder;
      SplitPath(path, &whole);
    }
  }
  whole.insert(whole.end(), parts->begin(), parts->end());
  if (!IsVolatile(root, whole)) return holder;
  Store& store = Global().volatileStore;
  {
    std::lock_guard<std::mutex> lock(store.mu);
    if (!store.db && OpenVolatileLocked(store) != ERROR_SUCCESS) return holder;
  }
  *key = root;
  *parts = std::move(whole);
  return store;
}

LONG OpenVolatileLocked(Store& s) {
  const std::string mainPath = MainPath();
  if (mainPath.empty()) return ERROR_CANTOPEN;
  s.inMemory = false;
  const std::string path = VolatilePath(mainPath);
  if (path.empty()) {
    // Rewritten every second while playing: with no private memory folder it stays in this process
    // (other processes do not see it) rather than wearing a disk.
    static std::once_flag told;
    std::call_once(told, [] {
      plat::debug::OutputDebugString(
          std::string_view("published state: no private folder in memory (runtime folder or /dev/shm); "
                           "it is kept in this process only"));
    });
    return OpenInProcessLocked(s);
  }
  RemoveOrphans(path.substr(0, path.find_last_of('/')));
  char resolved[PATH_MAX];
  HoldNote(path, ::realpath(mainPath.c_str(), resolved) ? std::string(resolved) : mainPath);
  const LONG status = OpenOrReplaceLocked(s, path);
  if (status != ERROR_SUCCESS) ReleaseNote();
  return status;
}

void CloseVolatile() {
  Store& s = Global().volatileStore;
  std::lock_guard<std::mutex> lock(s.mu);
  CloseStoreLocked(s);
  ReleaseNote();
}

State::State() { volatileStore.nextHandle = kVolatileHandleBase; }

}  // namespace plat::registry::detail
