#pragma once
// Shared by the registry's own sources only.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/state.h"

namespace plat::registry::detail {

// Simple case folding (to lower case) of the scripts that key and value names use in practice: Latin-1,
// Latin Extended-A, Greek and Cyrillic. Other characters compare as they are.
std::u16string Fold(std::u16string_view s);

// UTF-16 text as little-endian bytes, the form names and folded names take in the store.
std::string ToBytes(std::u16string_view s);
std::u16string FromBytes(const void* data, size_t size);

std::u16string_view View(const char16_t* s);  // null -> empty

// Splits a backslash path into its components (see registry.h for the rules).
LONG SplitPath(std::u16string_view path, std::vector<std::u16string>* parts);

// What a watch looked at when it last looked.
struct Snapshot {
  bool keyExists = false;
  std::int64_t keyId = 0;
  std::int64_t keyVersion = 0;
  bool valueExists = false;
  DWORD type = 0;
  std::string data;
};

struct Store;

struct Watch {
  std::uint64_t id = 0;
  Store* store = nullptr;  // the store that holds what it watches
  HKEY root{};
  std::u16string subKey;
  bool wholeKey = true;
  std::u16string valueName;
  std::int64_t rootId = 0;
  std::vector<std::u16string> foldedPath;
  std::u16string foldedValue;
  DWORD mask = 0;
  NotifyCallback callback;
  Snapshot snapshot;
};

struct Handle {
  std::int64_t keyId = 0;
  HKEY root{};
  std::u16string path;  // below the root, as the caller wrote it
};

// The process's store: one connection guarded by `mu`.
struct Store {
  std::mutex mu;
  sqlite3* db = nullptr;
  std::string path;
  std::unordered_map<const char*, sqlite3_stmt*> statements;
  std::unordered_map<std::uintptr_t, Handle> handles;
  std::uintptr_t nextHandle = 0x10;
  // A transaction scope (registry.h): the connection belongs to its thread until the scope ends; other
  // threads' calls wait on `txEnded`.
  std::condition_variable txEnded;
  std::thread::id txOwner;
  int txDepth = 0;
  bool txWrote = false;   // a write committed inside it, to be announced when it commits
  bool txFailed = false;  // an inner scope ended without committing
  bool inMemory = false;  // a copy of the file in memory (KeepWritesInMemory)
  std::string told;       // the open's failure last logged
};

// The notification thread and its watches, guarded by `mu`. Lock order: Store::mu before Watcher::mu.
struct Watcher {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::uint64_t, std::shared_ptr<Watch>> watches;
  std::uint64_t nextId = 1;
  std::thread thread;
  std::thread::id threadId;
  std::uint64_t generation = 0;  // a thread runs while its generation is current and stop is clear
  bool stop = false;
  bool wake = false;
  bool rescan = false;
  std::uint64_t dispatching = 0;  // the watch whose callback runs now
  std::map<const Store*, std::int64_t> lastCounters;
  int wakeFd = -1;                 // the running thread's eventfd, which it waits on beside the store's files
  std::atomic<std::uint64_t> counterReads{0};  // for tests
};

struct State {
  State();
  Watcher watcher;  // declared first: outlives the stores at exit
  Store store;
  Store volatileStore;  // volatile.cpp
  ~State();
};
State& Global();

// A locked store, opened when nobody opened it yet: the main one with the default path, the volatile one
// beside the main one it belongs to.
class Session {
 public:
  explicit Session(Store& store = Global().store);
  LONG status() const { return status_; }
  sqlite3* db() const { return store_->db; }
  Store& store() const { return *store_; }

 private:
  Store* store_;
  std::unique_lock<std::mutex> lock_;
  LONG status_ = ERROR_SUCCESS;
};

// Opens (or keeps) the store file at `path` on a locked store (store.cpp).
LONG OpenStoreLocked(Store& s, const std::string& path, std::string* error);
// The same, but a file that holds no readable store is kept aside for a new one; failures are logged.
LONG OpenOrReplaceLocked(Store& s, const std::string& path);
// An empty store of this process alone, never written to any file.
LONG OpenInProcessLocked(Store& s);
// Closes a locked store (store.cpp).
void CloseStoreLocked(Store& s);

// --- The volatile sub-store (volatile.cpp) -------------------------------------------------------------
// Values that only describe the running player (the published player state) change every second and
// mean nothing once it quits: they live in a store of the same form in the user's runtime folder, which
// is memory, so writing them costs no disk. Which keys go there is decided by their path alone, so every
// process of the user and data folder finds them in the same place. Without a usable runtime folder they
// stay in the main store.
//
// The store that holds an opened key's handle.
Store& StoreOfHandle(HKEY key);
// The store for key\parts. A main-store handle whose path leads into a volatile key is replaced by its
// root and the whole path, so that the volatile store can resolve it.
Store& RouteKey(HKEY* key, std::vector<std::u16string>* parts);
// Opens the volatile store for the main store now open (called with the volatile store locked).
LONG OpenVolatileLocked(Store& s);
// Closes the volatile store (with the main one).
void CloseVolatile();
inline constexpr std::uintptr_t kVolatileHandleBase = 0x40000000;

// A cached prepared statement, reset when it goes out of scope.
class Stmt {
 public:
  Stmt(Store& store, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  int prepareError() const { return prepareRc_; }
  void Bind(int i, std::int64_t v);
  void Bind(int i, std::string_view bytes);
  int Step();  // SQLITE_ROW, SQLITE_DONE or an error
  std::int64_t Int(int col) const;
  std::string Bytes(int col) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepareRc_ = SQLITE_OK;
};

LONG ErrorFromSqlite(int rc);

// Key lookups on a locked store.
std::int64_t RootId(HKEY key);  // 0 when not a root
LONG ResolveHandle(Store& store, HKEY key, std::int64_t* keyId, HKEY* root, std::u16string* path);
LONG FindKey(Store& store, std::int64_t start, const std::vector<std::u16string>& foldedPath, std::int64_t* keyId,
             std::int64_t* version);
LONG ReadSnapshot(Store& store, const Watch& watch, Snapshot* out);
LONG ReadChangeCounter(Store& store, std::int64_t* counter);

// Wakes the notification thread (with `mu` held).
void WakeWatcherLocked(Watcher& w);
// Called with the store locked after every committed write: wakes the notification thread.
void NotifyLocalWrite();
// Drops every watch and stops the notification thread (joined unless called from it).
void StopWatches();

}  // namespace plat::registry::detail
