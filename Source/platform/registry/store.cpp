// The registry store: SQLite in WAL mode, one connection per process behind a mutex.
//
// keys(id, parent, name, name_fold, version) holds every key; the roots are the rows 1-3 with parent 0.
// vals(seq, key, name, name_fold, type, data) holds the values. Names are UTF-16LE bytes as written plus
// their folded form, which carries the uniqueness. Triggers bump the owning key's version and the global
// change counter in the same transaction as every change, which is what notifications watch. Ids are
// never reused, so a handle to a deleted key cannot come to name a newer one.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/registry/internal.h"
#include "platform/text/utf.h"

namespace plat::registry {
namespace detail {
namespace {

constexpr int kApplicationId = 0x4F565247;  // marks the file as a registry store
// Kept in the file as user_version. OpenLocked refuses a file that has tables under another number
// and does not convert it, so a change to kSchema that existing files lack needs a new number
// here; otherwise they would pass the checks and fail later, at the first query that relies on the
// change.
constexpr int kSchemaVersion = 1;
// How long SQLite keeps retrying a lock held by another process: 10000 ms is ten seconds. After
// that the statement ends with SQLITE_BUSY, which ErrorFromSqlite reports as
// ERROR_REGISTRY_IO_FAILED.
constexpr int kBusyTimeoutMs = 10000;

// The trigger bodies update keys, but keys has no update trigger, so one change does not set off a
// chain. Rewriting a value with the same bytes still fires vals_update and counts as a change.
// AUTOINCREMENT makes ids and seqs grow with time, which is why ordering by them gives creation
// order.
const char* const kSchema = R"sql(
CREATE TABLE meta(id INTEGER PRIMARY KEY CHECK (id = 1), changes INTEGER NOT NULL);
INSERT INTO meta VALUES (1, 0);
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name BLOB NOT NULL,
  name_fold BLOB NOT NULL,
  version INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX keys_by_name ON keys(parent, name_fold);
CREATE TABLE vals(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name BLOB NOT NULL,
  name_fold BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX vals_by_name ON vals(key, name_fold);
CREATE TRIGGER vals_insert AFTER INSERT ON vals BEGIN
  UPDATE keys SET version = version + 1 WHERE id = NEW.key;
  UPDATE meta SET changes = changes + 1;
END;
CREATE TRIGGER vals_update AFTER UPDATE ON vals BEGIN
  UPDATE keys SET version = version + 1 WHERE id = NEW.key;
  UPDATE meta SET changes = changes + 1;
END;
CREATE TRIGGER vals_delete AFTER DELETE ON vals BEGIN
  UPDATE keys SET version = version + 1 WHERE id = OLD.key;
  UPDATE meta SET changes = changes + 1;
END;
CREATE TRIGGER keys_insert AFTER INSERT ON keys BEGIN
  UPDATE keys SET version = version + 1 WHERE id = NEW.parent;
  UPDATE meta SET changes = changes + 1;
END;
CREATE TRIGGER keys_delete AFTER DELETE ON keys BEGIN
  UPDATE keys SET version = version + 1 WHERE id = OLD.parent;
  UPDATE meta SET changes = changes + 1;
END;
)sql";

// Ties a root's handle to its row: value is the low 32 bits of the handle, id the primary key that
// InitSchema gives the row.
struct RootInfo {
  std::uint32_t value;
  std::int64_t id;
  const char16_t* name;
};
// The entries must stay in id order starting at 1, because ResolveHandle finds a root's entry as
// kRoots[id - 1]. The ids are also written into existing files, so they cannot be renumbered.
constexpr RootInfo kRoots[] = {
    {0x80000000u, 1, u"HKEY_CLASSES_ROOT"},
    {0x80000001u, 2, u"HKEY_CURRENT_USER"},
    {0x80000002u, 3, u"HKEY_LOCAL_MACHINE"},
};

// Must run before the connection is closed, since the error text belongs to it. A null db means
// that SQLite could not even allocate the connection.
std::string Message(sqlite3* db, const std::string& path, const char* what) {
  return "registry store " + path + ": " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Runs a one-row query and returns its first column as text (empty when there is no row).
int QueryText(sqlite3* db, const char* sql, std::string* out) {
  // Prepared and finalized here rather than through Stmt, because these queries run while a
  // connection is still being checked and does not yet belong to a Store with its statement cache.
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      // The text belongs to the statement and dies with sqlite3_finalize, so it is copied out
      // first.
      const unsigned char* t = sqlite3_column_text(st, 0);
      *out = t ? reinterpret_cast<const char*>(t) : "";
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      out->clear();
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(st);
  return rc;
}

// Goes through text: a row "1" gives 1, and no row gives an empty string, which strtoll reads as
// 0. On an error *out keeps its old value, so callers start it at 0.
int QueryInt(sqlite3* db, const char* sql, std::int64_t* out) {
  std::string text;
  int rc = QueryText(db, sql, &text);
  if (rc == SQLITE_OK) *out = std::strtoll(text.c_str(), nullptr, 10);
  return rc;
}

// The caller holds s.mu. Statements are finalized first because sqlite3_close refuses a connection
// that still has some. Dropping the handles makes later calls with them fail with
// ERROR_INVALID_HANDLE. inMemory and nextHandle are kept on purpose: the mode outlasts a close,
// and an old handle's number is not given out again. A store that is not open passes through
// unharmed.
void CloseLocked(Store& s) {
  for (auto& [sql, st] : s.statements) sqlite3_finalize(st);
  s.statements.clear();
  s.handles.clear();
  if (s.db) sqlite3_close(s.db);
  s.db = nullptr;
  s.path.clear();
}

// Lays out a new store on an open, empty database file. Runs in one transaction.
int InitSchema(sqlite3* db) {
  // Takes the write lock at once. When two processes find the same empty file, the second waits
  // here, then counts the first one's tables and commits without laying out anything.
  int rc = Exec(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  std::int64_t tables = 0;
  rc = QueryInt(db, "SELECT count(*) FROM sqlite_master", &tables);
  if (rc == SQLITE_OK && tables == 0) {  // looked at again under the write lock
    rc = Exec(db, kSchema);
    // Each insert fires keys_insert. No row has id 0, so the parent's version update matches
    // nothing, but the change counter still moves: a new store with its three roots starts at 3,
    // not 0.
    for (const RootInfo& r : kRoots) {
      if (rc != SQLITE_OK) break;
      sqlite3_stmt* st = nullptr;
      rc =
          sqlite3_prepare_v2(db, "INSERT INTO keys(id, parent, name, name_fold) VALUES (?, 0, ?, ?)", -1, &st, nullptr);
      if (rc == SQLITE_OK) {
        std::string name = ToBytes(r.name), fold = ToBytes(Fold(r.name));
        sqlite3_bind_int64(st, 1, r.id);
        sqlite3_bind_blob(st, 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 3, fold.data(), int(fold.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
      }
      sqlite3_finalize(st);
    }
    if (rc == SQLITE_OK) {
      // Both numbers live in the database header and are covered by the transaction, so a file
      // cannot end up with tables but without its marks, which OpenLocked would take for another
      // kind of database.
      std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                            "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
      rc = Exec(db, pragmas.c_str());
    }
  }
  if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
  // Also reached when COMMIT itself fails. The result of the rollback is ignored so that rc keeps
  // the first error.
  if (rc != SQLITE_OK) Exec(db, "ROLLBACK");
  return rc;
}

void RemoveWithSidecars(const std::string& file) {
  unlink(file.c_str());
  unlink((file + "-wal").c_str());
  unlink((file + "-shm").c_str());
}

// A new store is made complete (schema, write-ahead log mode) under a temporary name and then linked
// into place, so no process ever sees a half-made store, and processes starting together do not race to
// set it up: the first link wins and the others use its file.
LONG CreateStore(const std::string& path, std::string& err) {
  // The temporary file lies in the same folder as the store because a hard link cannot cross file
  // systems. mkstemp replaces the six X characters in place, so temp holds the real name
  // afterwards.
  std::string temp = path + ".new-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    err = "registry store " + path + ": cannot create: " + std::strerror(errno);
    return ERROR_CANTOPEN;
  }
  // Closed before SQLite opens the file by name: on POSIX, closing a descriptor drops all locks
  // the process holds on that file, including those SQLite would have taken by then. The
  // zero-length file left behind counts as an empty database.
  close(fd);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string mode;
  if (rc == SQLITE_OK) rc = QueryText(db, "PRAGMA journal_mode=WAL", &mode);
  if (rc == SQLITE_OK) rc = InitSchema(db);
  if (rc != SQLITE_OK) err = Message(db, path, "cannot create");
  // Closing comes before linking. The last connection to close moves the log's contents into the
  // main file, so the one name linked below carries the complete store.
  sqlite3_close(db);
  // EEXIST means another process linked its store first. That counts as success: this one's
  // temporary file is thrown away and the caller opens the file that is there.
  if (rc == SQLITE_OK && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    err = "registry store " + path + ": cannot create: " + std::strerror(errno);
    rc = SQLITE_CANTOPEN;
  }
  // Runs on success as well. The linked name keeps the file's contents alive when the temporary
  // name goes.
  RemoveWithSidecars(temp);
  // ERROR_BADDB is kept for an existing file that holds no readable store, so a failure while
  // making a new one is reported as ERROR_CANTOPEN instead.
  return rc == SQLITE_OK ? ERROR_SUCCESS : ErrorFromSqlite(rc) == ERROR_BADDB ? ERROR_CANTOPEN : ErrorFromSqlite(rc);
}

// A copy of the store's file in memory (an empty database when there is none): the file is read once,
// never written. While no writer keeps a log beside it the file is whole and is read without locks, so
// that no log or shared-memory file is made beside it either.
int OpenMemoryCopy(const std::string& path, bool exists, sqlite3** db) {
  // SQLite hands back a connection in *db even when opening fails, except when memory runs out.
  // The caller owns it in both cases and closes it.
  int rc = sqlite3_open_v2(":memory:", db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK || !exists) return rc;
  // The path becomes a file: URI, so characters with a meaning there must be escaped or part of
  // the name would be read as options. "/a b?c" becomes "file:/a%20b%3Fc". The loop variable is
  // unsigned so that UTF-8 bytes above 127 are valid for isalnum and for the two hex digits.
  std::string uri = "file:";
  for (unsigned char c : path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  uri += access((path + "-wal").c_str(), F_OK) == 0 ? "?mode=ro" : "?immutable=1";
  sqlite3* file = nullptr;
  rc = sqlite3_open_v2(uri.c_str(), &file, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(file, kBusyTimeoutMs);
    // A step of -1 copies all pages in one go. Its result need not be looked at, because
    // sqlite3_backup_finish returns the error of a failed step. When the backup cannot start, the
    // error is kept on the destination connection, hence *db.
    sqlite3_backup* copy = sqlite3_backup_init(*db, "main", file, "main");
    if (copy) sqlite3_backup_step(copy, -1);
    rc = copy ? sqlite3_backup_finish(copy) : sqlite3_errcode(*db);
  }
  sqlite3_close(file);
  return rc;
}

// Checks the file before anything is written to it. A file that is not a sound registry store is never
// changed. `damaged` (may be null) tells a file that holds no readable store, as opposed to one that is
// busy, locked away or of another version.
// `ignoreFile` (a store kept in memory only): it starts empty, as if there were no file.
LONG OpenLocked(Store& s, const std::string& path, std::string* error, bool* damaged = nullptr,
                bool ignoreFile = false) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  err.clear();
  bool notUsed = false;
  bool& bad = damaged ? *damaged : notUsed;
  bad = false;
  // A store already open at this path is kept with its handles and statements. For another path
  // the old one is closed before the new file is looked at, so a failure below leaves the store
  // closed.
  if (s.db) {
    if (s.path == path) return ERROR_SUCCESS;
    CloseLocked(s);
  }
  struct stat info;
  const bool exists = !ignoreFile && stat(path.c_str(), &info) == 0;
  // SQLite's open of a FIFO or a device waits for a writer that may never come.
  if (exists && !S_ISREG(info.st_mode)) {
    err = "registry store " + path + ": cannot open: not a regular file";
    return ERROR_CANTOPEN;
  }
  // errno still comes from the stat above, so no call may be put in between. Errors other than a
  // missing file, such as a folder that may not be searched, must not lead to creating a store.
  if (!exists && !ignoreFile) {
    if (errno != ENOENT) {
      err = "registry store " + path + ": cannot open: " + std::strerror(errno);
      return ERROR_CANTOPEN;
    }
    // A process that keeps its writes in memory makes no file: OpenMemoryCopy then yields an empty
    // database, which InitSchema fills further down.
    if (!s.inMemory)
      if (LONG r = CreateStore(path, err); r != ERROR_SUCCESS) return r;
  }
  sqlite3* db = nullptr;
  int rc = s.inMemory ? OpenMemoryCopy(path, exists, &db)
                      : sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Builds the message before closing, because the text comes from the connection. After it db is
  // gone, so its result must be returned at once.
  auto fail = [&](LONG result, const char* what) {
    err = Message(db, path, what);
    sqlite3_close(db);
    return result;
  };
  if (rc != SQLITE_OK) {
    // The copy in memory reads the file whole: what it cannot read is as unreadable as a failed check.
    bad = s.inMemory && ErrorFromSqlite(rc) == ERROR_BADDB;
    return fail(bad ? ERROR_BADDB : ERROR_CANTOPEN, "cannot open");
  }
  // Asked for read and write, SQLite quietly opens a file read-only when it may not write it.
  // Checking here reports that at opening instead of at the first write.
  if (sqlite3_db_readonly(db, "main") == 1) return fail(ERROR_CANTOPEN, "cannot write (read-only)");
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  std::string check;
  // quick_check answers with the single row "ok" for a sound file, otherwise with a description of
  // the first problem. A file too damaged to be queried shows up as an error code instead, and
  // both ways set bad.
  rc = QueryText(db, "PRAGMA quick_check", &check);
  if (rc != SQLITE_OK) {
    bad = ErrorFromSqlite(rc) == ERROR_BADDB;
    return fail(bad ? ERROR_BADDB : ERROR_CANTOPEN, "unreadable");
  }
  if (check != "ok") {
    err = "registry store " + path + ": corrupt (" + check + ")";
    sqlite3_close(db);
    bad = true;
    return ERROR_BADDB;
  }
  std::int64_t appId = 0, tables = 0, version = 0;
  // The three reads must see one state. Without the transaction another process could finish
  // InitSchema between them: application_id would be read as 0 and the table count as nonzero, and
  // a good store would be refused as another kind of database.
  if ((rc = Exec(db, "BEGIN")) != SQLITE_OK) return fail(ErrorFromSqlite(rc), "unreadable");
  rc = QueryInt(db, "PRAGMA application_id", &appId);
  if (rc == SQLITE_OK) rc = QueryInt(db, "SELECT count(*) FROM sqlite_master", &tables);
  if (rc == SQLITE_OK) rc = QueryInt(db, "PRAGMA user_version", &version);
  Exec(db, "COMMIT");
  if (rc != SQLITE_OK) {
    bad = ErrorFromSqlite(rc) == ERROR_BADDB;
    return fail(ErrorFromSqlite(rc), "unreadable");
  }
  // A file without tables passes both this check and the next, whatever its marks, and is set up
  // as a new store below.
  if (tables != 0 && appId != kApplicationId) {
    err = "registry store " + path + ": not a registry store (another kind of database)";
    sqlite3_close(db);
    bad = true;
    return ERROR_BADDB;
  }
  // bad stays false here, so OpenReplacingDamaged leaves such a file in place and does not start a
  // new store over it.
  if (tables != 0 && version != kSchemaVersion) {
    err = "registry store " + path + ": written by another version (schema " + std::to_string(version) + ")";
    sqlite3_close(db);
    return ERROR_BADDB;
  }
  std::string mode;
  if ((rc = QueryText(db, "PRAGMA journal_mode", &mode)) != SQLITE_OK) return fail(ErrorFromSqlite(rc), "unreadable");
  if (mode != "wal" && (rc = QueryText(db, "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK)
    return fail(ErrorFromSqlite(rc), "cannot switch to write-ahead logging");
  // NORMAL in WAL mode: a commit survives the process being killed; only a power loss may drop the
  // newest commits (never corrupting the file).
  if ((rc = Exec(db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(ErrorFromSqlite(rc), "cannot set up");
  if (tables == 0) {
    // An empty file that was there before (made by hand or by an older tool): set it up in place.
    if ((rc = InitSchema(db)) != SQLITE_OK) return fail(ErrorFromSqlite(rc), "cannot create");
  }
  // Set last, after the checks and the set-up have passed. A nonnull s.db therefore means a usable
  // store, which Session and the calls behind it rely on.
  s.db = db;
  s.path = path;
  return ERROR_SUCCESS;
}

// Opens a store for a process's first call to it. A file that holds no readable store is kept aside under
// another name, with its log files, and a new store takes its place: the values start over, while the old
// file stays for whoever wants to look at it. Each failure is logged once.
LONG OpenReplacingDamaged(Store& s, const std::string& path) {
  std::string error;
  bool damaged = false;
  LONG status = OpenLocked(s, path, &error, &damaged);
  if (status == ERROR_SUCCESS) {
    // Forgets the last message, so that a failure after a good opening is logged again even if its
    // text is the same.
    s.told.clear();
    return status;
  }
  std::string message = error;
  if (damaged && s.inMemory) {
    // A process that only looks moves nothing: it sees what the player would after keeping the file aside.
    status = OpenLocked(s, path, &error, nullptr, true);
    message += "; it is left as it is and an empty store is read";
  } else if (damaged) {
    const std::u16string file = plat::text::PathFromNative(path);
    if (const std::optional<std::u16string> kept = plat::files::KeepAside(file)) {
      // The log must not meet the new store: it would be replayed into it.
      for (const char16_t* companion : {u"-wal", u"-shm"})
        if (plat::files::PathExists(file + companion)) plat::files::MoveFile(file + companion, *kept + companion);
      // The path is free now, so this call takes the route through CreateStore. It passes no
      // damaged flag and is not repeated: if the new store fails too, the result goes to the
      // caller.
      status = OpenLocked(s, path, &error);
      message += "; it is kept as " + plat::text::PathToNative(*kept) +
                 (status == ERROR_SUCCESS ? " and a new store is used" : "; a new store cannot be made: " + error);
    } else {
      message += "; it cannot be kept aside, so it is left as it is and no settings are kept";
    }
  }
  // While no store can be opened s.db stays null, and Session tries again at the next registry
  // call. Comparing with the last message keeps those repeats out of the log.
  if (message != s.told) plat::debug::OutputDebugString(std::string_view(message));
  s.told = status == ERROR_SUCCESS ? std::string() : message;
  return status;
}

// Makes missing parents first by calling itself. For "/a/b/c" with just "/a" present it goes down
// to "/a", then makes "/a/b" and "/a/b/c". The test slash > 0 ends the descent below the root
// folder. Something that exists but is no folder gives false. EEXIST is accepted because another
// process may have made the folder since the stat, and 0700 keeps new folders to the user.
bool MakeFolders(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// A write transaction: taken at once (so waiting for another writer follows the busy time-out instead of
// failing on an upgrade), rolled back unless committed. Inside a caller's transaction scope it is a
// savepoint of it, and the scope's commit decides.
class WriteTx {
 public:
  explicit WriteTx(Store& s) : s_(s), nested_(s.txDepth > 0) {
    // If this fails there is nothing to undo, so the destructor leaves the database alone. Callers
    // check status() before they write.
    rc_ = Exec(s.db, nested_ ? "SAVEPOINT write" : "BEGIN IMMEDIATE");
  }
  ~WriteTx() {
    // Runs when a function returns early with an error. ROLLBACK TO undoes the writes but leaves
    // the savepoint open, so RELEASE has to follow. The caller's outer transaction carries on in
    // either case.
    if (rc_ == SQLITE_OK && !done_) Exec(s_.db, nested_ ? "ROLLBACK TO write; RELEASE write" : "ROLLBACK");
  }
  LONG status() const { return rc_ == SQLITE_OK ? ERROR_SUCCESS : ErrorFromSqlite(rc_); }
  LONG Commit() {
    // When this fails done_ stays false, and the destructor rolls back.
    int rc = Exec(s_.db, nested_ ? "RELEASE write" : "COMMIT");
    if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
    done_ = true;
    // A released savepoint can still be undone by the outer scope, so the write is just noted in
    // txWrote and EndTransaction announces it after the real commit.
    if (nested_)
      s_.txWrote = true;
    else
      NotifyLocalWrite();
    return ERROR_SUCCESS;
  }

 private:
  Store& s_;
  bool nested_;
  int rc_;
  bool done_ = false;
};

// A read transaction, so several statements see one state of the store (inside a caller's transaction
// scope they already do).
class ReadTx {
 public:
  explicit ReadTx(Store& s) : s_(s), nested_(s.txDepth > 0) { rc_ = nested_ ? SQLITE_OK : Exec(s.db, "BEGIN"); }
  // Nothing was written, so COMMIT merely ends the read. If it fails, ROLLBACK keeps the shared
  // connection from staying inside a transaction, in which the next BEGIN would fail.
  ~ReadTx() {
    if (!nested_ && rc_ == SQLITE_OK && Exec(s_.db, "COMMIT") != SQLITE_OK) Exec(s_.db, "ROLLBACK");
  }
  LONG status() const { return rc_ == SQLITE_OK ? ERROR_SUCCESS : ErrorFromSqlite(rc_); }

 private:
  Store& s_;
  bool nested_;
  int rc_;
};

// Ends the outermost transaction scope: commits it (when asked and no inner scope failed) or rolls it
// back, and lets the other threads in.
LONG EndTransaction(Store& s, bool commit) {
  LONG result = ERROR_SUCCESS;
  if (s.db) {
    // An inner scope that ended without Commit has set txFailed. Its writes are mixed with the
    // outer ones, so the whole transaction is given up.
    if (commit && s.txFailed) {
      result = ERROR_REGISTRY_IO_FAILED;
      commit = false;
    }
    if (commit) {
      // A failed COMMIT can leave the transaction open, so commit is cleared to send it through
      // the ROLLBACK below.
      if (int rc = Exec(s.db, "COMMIT"); rc != SQLITE_OK) {
        result = ErrorFromSqlite(rc);
        commit = false;
      }
    }
    if (!commit) Exec(s.db, "ROLLBACK");
  } else if (commit) {
    result = ERROR_REGISTRY_IO_FAILED;  // the store was closed under the scope
  }
  if (commit && s.txWrote) NotifyLocalWrite();
  // Done whatever the outcome. Threads waiting in Session's constructor look at txDepth and would
  // wait for ever if a failed commit left it set.
  s.txDepth = 0;
  s.txOwner = {};
  s.txWrote = s.txFailed = false;
  s.txEnded.notify_all();
  return result;
}

// Handles outlive their keys, so a handle that resolves may name a row that is gone. Because ids
// are not reused, a missing row surely means the key was deleted.
LONG KeyExists(Store& s, std::int64_t id) {
  Stmt st(s, "SELECT 1 FROM keys WHERE id = ?");
  if (!st.ok()) return ErrorFromSqlite(st.prepareError());
  st.Bind(1, id);
  int rc = st.Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : ErrorFromSqlite(rc);
}

// Resolves a handle and checks that its key still exists.
LONG LiveKey(Store& s, HKEY key, std::int64_t* id) {
  // Call it inside a transaction: otherwise the key could be deleted by another process between
  // this check and the statement that uses the id.
  LONG r = ResolveHandle(s, key, id, nullptr, nullptr);
  if (r != ERROR_SUCCESS) return r;
  return KeyExists(s, *id);
}

// Two opens of one key give two handles, each closed on its own. The counter moves on and does not
// look for freed numbers, so a closed handle does not come to mean a different key.
HKEY NewHandle(Store& s, std::int64_t id, HKEY root, std::u16string path) {
  std::uintptr_t value = s.nextHandle++;
  s.handles[value] = Handle{id, root, std::move(path)};
  return HKEY(value);
}

// Joins without a leading backslash: base "Software" with parts "Quillora" and "Orvanto" gives
// "Software\Quillora\Orvanto", while an empty base, as for a root, gives "Quillora\Orvanto". The
// spelling is the caller's, not the one stored with the key.
std::u16string JoinPath(const std::u16string& base, const std::vector<std::u16string>& parts) {
  std::u16string out = base;
  for (const auto& p : parts) {
    if (!out.empty()) out += u'\\';
    out += p;
  }
  return out;
}

// Copies a name into a caller's buffer, Windows style (see RegEnumKeyEx).
bool PutName(const std::u16string& name, char16_t* buffer, DWORD* chars) {
  // The terminator needs room too. For "Run" a size of 3 fails and reports 4; a size of 4 succeeds
  // and reports 3. A null buffer counts as too small, which lets a caller ask for the size needed.
  if (!buffer || name.size() + 1 > *chars) {
    *chars = DWORD(name.size() + 1);
    return false;
  }
  name.copy(buffer, name.size());
  buffer[name.size()] = u'\0';
  *chars = DWORD(name.size());
  return true;
}

}  // namespace

// The watches are stopped before a store mutex is taken, as in Close: joining a thread while
// holding a mutex that it may be waiting for would hang. The connections are closed after that.
State::~State() {
  StopWatches();
  {
    std::lock_guard<std::mutex> lock(volatileStore.mu);
    CloseLocked(volatileStore);
  }
  std::lock_guard<std::mutex> lock(store.mu);
  CloseLocked(store);
}

LONG OpenStoreLocked(Store& s, const std::string& path, std::string* error) { return OpenLocked(s, path, error); }
LONG OpenOrReplaceLocked(Store& s, const std::string& path) { return OpenReplacingDamaged(s, path); }
// An empty database without a file. ignoreFile keeps OpenLocked from looking at the empty path,
// and inMemory sends it to ":memory:", where InitSchema then lays out the roots.
LONG OpenInProcessLocked(Store& s) {
  s.inMemory = true;
  return OpenLocked(s, std::string(), nullptr, nullptr, true);
}
void CloseStoreLocked(Store& s) { CloseLocked(s); }

// Built at the first call, which C++ guarantees to happen once even when threads race, and
// destroyed at process exit, when ~State closes the stores.
State& Global() {
  static State state;
  return state;
}

Session::Session(Store& store) : store_(&store), lock_(store.mu) {
  Store& s = store;
  // A Transaction scope spans many sessions and does not hold the mutex between them, so the mutex
  // alone would let other threads write into it. Waiting frees the mutex, so the owner can go on
  // working, and EndTransaction wakes the waiters.
  s.txEnded.wait(lock_, [&] { return s.txDepth == 0 || s.txOwner == std::this_thread::get_id(); });
  if (!s.db && &s == &Global().volatileStore) {
    status_ = OpenVolatileLocked(s);
  } else if (!s.db) {
    std::string path = DefaultPath();
    size_t slash = path.find_last_of('/');
    // With writes kept in memory no folder is made either. A path without a slash has no folder to
    // make.
    if (!s.inMemory && slash != std::string::npos && !MakeFolders(path.substr(0, slash))) {
      status_ = ERROR_CANTOPEN;
      return;
    }
    status_ = OpenReplacingDamaged(s, path);
  }
}

// Statements are prepared once per SQL text and shared from the store's cache. Two live Stmt
// objects with the same text would therefore step and bind the same statement, so callers keep
// each one to a narrow scope. Check ok() before binding.
Stmt::Stmt(Store& store, const char* sql) {
  auto it = store.statements.find(sql);
  if (it != store.statements.end()) {
    stmt_ = it->second;
    return;
  }
  prepareRc_ = sqlite3_prepare_v3(store.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  // A failed statement is not cached, so the next call prepares it afresh.
  if (prepareRc_ != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return;
  }
  store.statements.emplace(sql, stmt_);
}

Stmt::~Stmt() {
  if (stmt_) {
    // The statement stays in the cache. Resetting ends its read, which would otherwise hold an old
    // state of the store open after COMMIT. This is why callers declare Stmt after their
    // transaction object or in a block of its own: it must go first.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

void Stmt::Bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }

void Stmt::Bind(int i, std::string_view bytes) {
  // A zero-length blob must not be bound from a null pointer, which SQLite would store as NULL.
  sqlite3_bind_blob(stmt_, i, bytes.empty() ? "" : bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
}

int Stmt::Step() { return sqlite3_step(stmt_); }

std::int64_t Stmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

// SQLite gives a null pointer for a zero-length blob, which becomes an empty string here. The
// bytes are copied because the pointer holds just until the statement is stepped or reset.
std::string Stmt::Bytes(int col) const {
  const void* p = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return p && n > 0 ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
}

LONG ErrorFromSqlite(int rc) {
  // Extended result codes carry the basic code in the low byte: SQLITE_CORRUPT_VTAB, 267, masks to
  // 11, SQLITE_CORRUPT. Without the mask such codes would fall to the default and a damaged file
  // would pass for an I/O failure.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_BADDB;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

// Returns the root's row id, or 0 when the handle is no root. On 64 bits 0xFFFFFFFF80000001 has
// the high half 0xFFFFFFFF and 0x80000001 has 0; both match the second entry and give 2. Another
// high half is refused, so the low half alone cannot turn a number into a root.
std::int64_t RootId(HKEY key) {
  auto v = static_cast<std::uintptr_t>(key);
  std::uintptr_t high = v >> 32;
  if (high != 0 && high != 0xFFFFFFFFu) return 0;
  for (const RootInfo& r : kRoots)
    if ((v & 0xFFFFFFFFu) == r.value) return r.id;
  return 0;
}

LONG ResolveHandle(Store& s, HKEY key, std::int64_t* keyId, HKEY* root, std::u16string* path) {
  if (std::int64_t id = RootId(key)) {
    *keyId = id;
    // Passing through int32_t restores the sign extension, so callers get the same root value
    // whichever of the two forms came in.
    if (root) *root = HKEY(static_cast<std::uintptr_t>(std::intptr_t(std::int32_t(kRoots[id - 1].value))));
    if (path) path->clear();
    return ERROR_SUCCESS;
  }
  auto it = s.handles.find(static_cast<std::uintptr_t>(key));
  // Tells just that the handle is open, not that its key still exists; LiveKey and FindKey check
  // that.
  if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
  *keyId = it->second.keyId;
  if (root) *root = it->second.root;
  if (path) *path = it->second.path;
  return ERROR_SUCCESS;
}

// Walks down one component at a time, and each id found becomes the parent of the next lookup. The
// components must already be folded, as name_fold is compared byte by byte. An empty path gives
// the start key itself. The caller supplies the transaction that keeps the steps consistent.
LONG FindKey(Store& s, std::int64_t start, const std::vector<std::u16string>& foldedPath, std::int64_t* keyId,
             std::int64_t* version) {
  std::int64_t id = start;
  {
    Stmt st(s, "SELECT version FROM keys WHERE id = ?");
    if (!st.ok()) return ErrorFromSqlite(st.prepareError());
    st.Bind(1, id);
    int rc = st.Step();
    // A missing start key means that the caller's handle outlived it, while a component missing
    // below is an ordinary ERROR_FILE_NOT_FOUND.
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_KEY_DELETED : ErrorFromSqlite(rc);
    if (version) *version = st.Int(0);
  }
  for (const auto& part : foldedPath) {
    Stmt st(s, "SELECT id, version FROM keys WHERE parent = ? AND name_fold = ?");
    if (!st.ok()) return ErrorFromSqlite(st.prepareError());
    st.Bind(1, id);
    st.Bind(2, ToBytes(part));
    int rc = st.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ErrorFromSqlite(rc);
    id = st.Int(0);
    if (version) *version = st.Int(1);
  }
  *keyId = id;
  return ERROR_SUCCESS;
}

LONG ReadChangeCounter(Store& s, std::int64_t* counter) {
  Stmt st(s, "SELECT changes FROM meta WHERE id = 1");
  if (!st.ok()) return ErrorFromSqlite(st.prepareError());
  int rc = st.Step();
  // InitSchema puts in the one row and no code here removes it, so its absence is treated as
  // damage to the store.
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_BADDB : ErrorFromSqlite(rc);
  *counter = st.Int(0);
  return ERROR_SUCCESS;
}

LONG ReadSnapshot(Store& s, const Watch& w, Snapshot* out) {
  *out = Snapshot{};
  ReadTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  std::int64_t id = 0, version = 0;
  LONG r = FindKey(s, w.rootId, w.foldedPath, &id, &version);
  // A missing key is a valid state for a watch, which may be set before its key exists. The result
  // is success with keyExists false.
  if (r == ERROR_FILE_NOT_FOUND || r == ERROR_KEY_DELETED) return ERROR_SUCCESS;
  if (r != ERROR_SUCCESS) return r;
  out->keyExists = true;
  // Kept beside the version because a key deleted and made again starts at version 0 and could
  // reach the old number; its id is then still a different one.
  out->keyId = id;
  out->keyVersion = version;
  // The version is enough here: the triggers raise it when a value of the key changes and when a
  // direct sub-key comes or goes.
  if (w.wholeKey) return ERROR_SUCCESS;
  Stmt st(s, "SELECT type, data FROM vals WHERE key = ? AND name_fold = ?");
  if (!st.ok()) return ErrorFromSqlite(st.prepareError());
  st.Bind(1, id);
  st.Bind(2, ToBytes(w.foldedValue));
  int rc = st.Step();
  if (rc == SQLITE_ROW) {
    out->valueExists = true;
    out->type = DWORD(st.Int(0));
    out->data = st.Bytes(1);
  } else if (rc != SQLITE_DONE) {
    return ErrorFromSqlite(rc);
  }
  return ERROR_SUCCESS;
}

}  // namespace detail

using namespace detail;

LONG Open(const std::string& path, std::string* error) {
  {
    Store& s = Global().store;
    std::lock_guard<std::mutex> lock(s.mu);
    // Opening the same path again must not go through Close, which would drop watches and handles
    // still in use.
    if (s.db && s.path == path) {
      if (error) error->clear();
      return ERROR_SUCCESS;
    }
  }
  // Called with the mutex released, because Close takes the same one and std::mutex cannot be
  // locked twice by one thread.
  Close();
  Store& s = Global().store;
  std::lock_guard<std::mutex> lock(s.mu);
  return OpenLocked(s, path, error);
}

void Close() {
  StopWatches();
  CloseVolatile();
  Store& s = Global().store;
  std::lock_guard<std::mutex> lock(s.mu);
  CloseLocked(s);
}

bool IsOpen() {
  Store& s = Global().store;
  std::lock_guard<std::mutex> lock(s.mu);
  return s.db != nullptr;
}

void KeepWritesInMemory(bool keep) {
  // Closing comes first, since inMemory is looked at when a store is opened; the next opening then
  // follows the new mode.
  Close();
  Store& s = Global().store;
  std::lock_guard<std::mutex> lock(s.mu);
  s.inMemory = keep;
}

bool WritesKeptInMemory() {
  Store& s = Global().store;
  std::lock_guard<std::mutex> lock(s.mu);
  return s.inMemory;
}

Transaction::Transaction() {
  // The session, and the mutex with it, ends with the constructor. From then on txOwner and
  // txDepth keep other threads out.
  Session session;
  if ((status_ = session.status()) != ERROR_SUCCESS) return;
  Store& s = session.store();
  if (s.txDepth == 0) {
    // The write lock is taken before the first statement, so what the scope reads cannot be
    // changed by another process before it writes.
    if (int rc = Exec(s.db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
      status_ = ErrorFromSqlite(rc);
      return;
    }
    s.txOwner = std::this_thread::get_id();
  }
  // The outermost scope raises the depth from 0 to 1 and is the one that commits; an inner one
  // sees 2 or more.
  outer_ = ++s.txDepth == 1;
  open_ = true;
}

Transaction::~Transaction() {
  if (!open_) return;
  Session session;
  Store& s = session.store();
  if (outer_) {
    EndTransaction(s, false);
  } else {
    // The inner scope's writes are not undone at this point. Marking the transaction failed makes
    // the outer Commit roll back everything together.
    --s.txDepth;
    s.txFailed = true;
  }
}

LONG Transaction::Commit() {
  // A scope that could not open gives its opening error again, and a second Commit gives
  // ERROR_INVALID_HANDLE.
  if (!open_) return status_ == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : status_;
  // Cleared before the outcome is known: EndTransaction cleans up after a failed commit itself, so
  // the destructor must have nothing left to do.
  open_ = false;
  Session session;
  Store& s = session.store();
  if (!outer_) {
    --s.txDepth;
    return ERROR_SUCCESS;
  }
  return EndTransaction(s, true);
}

std::string DefaultPath() { return plat::text::PathToNative(plat::folders::DataFolder()) + "/registry.db"; }

LONG RegCreateKeyEx(HKEY key, const char16_t* subKey, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = HKEY{};
  std::vector<std::u16string> parts;
  if (LONG r = SplitPath(View(subKey), &parts); r != ERROR_SUCCESS) return r;
  // RouteKey gets both the key and the parts by pointer and picks the store, so the steps below
  // use them as it leaves them.
  Session session(RouteKey(&key, &parts));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  std::int64_t id = 0;
  HKEY root{};
  std::u16string base;
  if (LONG r = ResolveHandle(s, key, &id, &root, &base); r != ERROR_SUCCESS) return r;
  // Taken before the key is checked, so that no other process can delete it or add the same
  // sub-key in between. A call that finds the whole path present takes the write lock as well.
  WriteTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  if (LONG r = KeyExists(s, id); r != ERROR_SUCCESS) return r;
  // Ends up describing the last component. For "A\B" with A present and B missing it is true; with
  // both present, or with an empty path, it is false and the disposition is
  // REG_OPENED_EXISTING_KEY.
  bool created = false;
  for (const auto& part : parts) {
    std::string fold = ToBytes(Fold(part));
    Stmt find(s, "SELECT id FROM keys WHERE parent = ? AND name_fold = ?");
    if (!find.ok()) return ErrorFromSqlite(find.prepareError());
    find.Bind(1, id);
    find.Bind(2, fold);
    int rc = find.Step();
    if (rc == SQLITE_ROW) {
      id = find.Int(0);
      created = false;
      continue;
    }
    if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    Stmt add(s, "INSERT INTO keys(parent, name, name_fold) VALUES (?, ?, ?)");
    if (!add.ok()) return ErrorFromSqlite(add.prepareError());
    add.Bind(1, id);
    add.Bind(2, ToBytes(part));
    add.Bind(3, fold);
    if ((rc = add.Step()) != SQLITE_DONE) return ErrorFromSqlite(rc);
    // The new row becomes the parent of the next component. The triggers only update rows, so they
    // do not disturb this id.
    id = sqlite3_last_insert_rowid(s.db);
    created = true;
  }
  // The handle is made after the commit, so a failed one leaves no handle for a key that was
  // rolled back.
  if (LONG r = tx.Commit(); r != ERROR_SUCCESS) return r;
  *result = NewHandle(s, id, root, JoinPath(base, parts));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY key, const char16_t* subKey, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = HKEY{};
  std::vector<std::u16string> parts, folded;
  if (LONG r = SplitPath(View(subKey), &parts); r != ERROR_SUCCESS) return r;
  Session session(RouteKey(&key, &parts));
  // Folded after RouteKey, which may have changed the parts. The unfolded ones are still needed
  // for the path stored with the handle.
  for (const auto& p : parts) folded.push_back(Fold(p));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  std::int64_t id = 0;
  HKEY root{};
  std::u16string base;
  if (LONG r = ResolveHandle(s, key, &id, &root, &base); r != ERROR_SUCCESS) return r;
  ReadTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  // The start id is passed by value and the output written on success, so using the same variable
  // for both is fine.
  if (LONG r = FindKey(s, id, folded, &id, nullptr); r != ERROR_SUCCESS) return r;
  *result = NewHandle(s, id, root, JoinPath(base, parts));
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (RootId(key)) return ERROR_SUCCESS;
  // Takes the mutex without a Session: closing a handle need not open a store or wait for another
  // thread's transaction, because handles live in this process and not in the database.
  Store& s = StoreOfHandle(key);
  std::lock_guard<std::mutex> lock(s.mu);
  return s.handles.erase(static_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegDeleteKey(HKEY key, const char16_t* subKey) {
  std::vector<std::u16string> parts, folded;
  if (LONG r = SplitPath(View(subKey), &parts); r != ERROR_SUCCESS) return r;
  // An empty path would name the key itself, and through a root handle the root. Refusing it here
  // keeps the three root rows in place.
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  Session session(RouteKey(&key, &parts));
  for (const auto& p : parts) folded.push_back(Fold(p));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  std::int64_t id = 0;
  if (LONG r = ResolveHandle(s, key, &id, nullptr, nullptr); r != ERROR_SUCCESS) return r;
  WriteTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  if (LONG r = FindKey(s, id, folded, &id, nullptr); r != ERROR_SUCCESS) return r;
  {
    // The recursive query gathers the key and what lies below it: for key 7 with child 9 and
    // grandchild 12 it yields 7, 9 and 12. Values go first, because the tree is found through the
    // keys rows that the second statement removes.
    Stmt st(s,
            "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
            "DELETE FROM vals WHERE key IN (SELECT id FROM sub)");
    if (!st.ok()) return ErrorFromSqlite(st.prepareError());
    st.Bind(1, id);
    if (int rc = st.Step(); rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  }
  {
    // keys_delete raises the version of each removed key's parent, so the surviving parent shows
    // the change to its watches. Open handles to the removed keys stay in the table and give
    // ERROR_KEY_DELETED.
    Stmt st(s,
            "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
            "DELETE FROM keys WHERE id IN (SELECT id FROM sub)");
    if (!st.ok()) return ErrorFromSqlite(st.prepareError());
    st.Bind(1, id);
    if (int rc = st.Step(); rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  }
  return tx.Commit();
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameChars) {
  if (!nameChars) return ERROR_INVALID_PARAMETER;
  Session session(StoreOfHandle(key));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  ReadTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  std::int64_t id = 0;
  if (LONG r = LiveKey(s, key, &id); r != ERROR_SUCCESS) return r;
  // The index counts the keys present now, so deleting during a walk shifts it: once entry 0 is
  // gone, the former entry 1 is entry 0. A loop that deletes as it goes should keep asking for
  // index 0.
  Stmt st(s, "SELECT name FROM keys WHERE parent = ? ORDER BY id LIMIT 1 OFFSET ?");
  if (!st.ok()) return ErrorFromSqlite(st.prepareError());
  st.Bind(1, id);
  st.Bind(2, std::int64_t(index));
  int rc = st.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  std::string bytes = st.Bytes(0);
  return PutName(FromBytes(bytes.data(), bytes.size()), name, nameChars) ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values, DWORD* maxValueNameLen,
                     DWORD* maxValueLen) {
  Session session(StoreOfHandle(key));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  ReadTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  std::int64_t id = 0;
  if (LONG r = LiveKey(s, key, &id); r != ERROR_SUCCESS) return r;
  {
    // The names are blobs, so length counts bytes; two make one UTF-16 unit, and "Run" has 6 bytes
    // and gives 3. coalesce turns the NULL that max gives for no rows into 0.
    Stmt st(s, "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?");
    if (!st.ok()) return ErrorFromSqlite(st.prepareError());
    st.Bind(1, id);
    if (int rc = st.Step(); rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    if (subKeys) *subKeys = DWORD(st.Int(0));
    if (maxSubKeyLen) *maxSubKeyLen = DWORD(st.Int(1) / 2);
  }
  Stmt st(s, "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) FROM vals WHERE key = ?");
  if (!st.ok()) return ErrorFromSqlite(st.prepareError());
  st.Bind(1, id);
  if (int rc = st.Step(); rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  if (values) *values = DWORD(st.Int(0));
  if (maxValueNameLen) *maxValueNameLen = DWORD(st.Int(1) / 2);
  // Data sizes stay in bytes and are not halved, even for strings.
  if (maxValueLen) *maxValueLen = DWORD(st.Int(2));
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char16_t* valueName, DWORD type, const void* data, DWORD dataSize) {
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  std::u16string_view name = View(valueName);
  Session session(StoreOfHandle(key));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  std::int64_t id = 0;
  if (LONG r = ResolveHandle(s, key, &id, nullptr, nullptr); r != ERROR_SUCCESS) return r;
  WriteTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  if (LONG r = KeyExists(s, id); r != ERROR_SUCCESS) return r;
  // Rewriting keeps the value's first-written name and its place in the enumeration.
  {
    // The conflict is found on the folded name: writing "SIZE" over "Size" replaces type and data
    // but leaves the name "Size" and its seq alone. A delete and insert would move the value to
    // the end of the enumeration.
    Stmt st(s,
            "INSERT INTO vals(key, name, name_fold, type, data) VALUES (?, ?, ?, ?, ?) "
            "ON CONFLICT(key, name_fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!st.ok()) return ErrorFromSqlite(st.prepareError());
    st.Bind(1, id);
    st.Bind(2, ToBytes(name));
    st.Bind(3, ToBytes(Fold(name)));
    st.Bind(4, std::int64_t(type));
    // Null data with size 0 makes an empty view, which Bind stores as a zero-length blob; the
    // column does not accept NULL.
    st.Bind(5, std::string_view(static_cast<const char*>(data), dataSize));
    if (int rc = st.Step(); rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  }
  return tx.Commit();
}

namespace {

// Hands a value to a caller's buffers, Windows style (see RegQueryValueEx).
LONG PutValue(DWORD storedType, const std::string& bytes, DWORD* type, void* data, DWORD* dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  if (type) *type = storedType;
  if (!dataSize) return ERROR_SUCCESS;
  // The room is saved before *dataSize is overwritten with the real size. With room for 4 bytes
  // and a value of 8 the caller gets ERROR_MORE_DATA and 8, and can try again with a larger
  // buffer.
  DWORD room = *dataSize;
  *dataSize = DWORD(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (bytes.size() > room) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegQueryValueEx(HKEY key, const char16_t* valueName, DWORD* type, void* data, DWORD* dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  Session session(StoreOfHandle(key));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  ReadTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  std::int64_t id = 0;
  if (LONG r = LiveKey(s, key, &id); r != ERROR_SUCCESS) return r;
  Stmt st(s, "SELECT type, data FROM vals WHERE key = ? AND name_fold = ?");
  if (!st.ok()) return ErrorFromSqlite(st.prepareError());
  st.Bind(1, id);
  st.Bind(2, ToBytes(Fold(View(valueName))));
  int rc = st.Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  return PutValue(DWORD(st.Int(0)), st.Bytes(1), type, data, dataSize);
}

LONG RegDeleteValue(HKEY key, const char16_t* valueName) {
  Session session(StoreOfHandle(key));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  std::int64_t id = 0;
  if (LONG r = ResolveHandle(s, key, &id, nullptr, nullptr); r != ERROR_SUCCESS) return r;
  WriteTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  if (LONG r = KeyExists(s, id); r != ERROR_SUCCESS) return r;
  {
    Stmt st(s, "DELETE FROM vals WHERE key = ? AND name_fold = ?");
    if (!st.ok()) return ErrorFromSqlite(st.prepareError());
    st.Bind(1, id);
    st.Bind(2, ToBytes(Fold(View(valueName))));
    if (int rc = st.Step(); rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    // sqlite3_changes counts the rows removed by the DELETE itself, not those its trigger updated.
    // Returning here leaves the empty transaction to be rolled back, so a missing value does not
    // count as a write.
    if (sqlite3_changes(s.db) == 0) return ERROR_FILE_NOT_FOUND;
  }
  return tx.Commit();
}

LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameChars, DWORD* type, void* data, DWORD* dataSize) {
  if (!nameChars || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  Session session(StoreOfHandle(key));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  ReadTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  std::int64_t id = 0;
  if (LONG r = LiveKey(s, key, &id); r != ERROR_SUCCESS) return r;
  Stmt st(s, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY seq LIMIT 1 OFFSET ?");
  if (!st.ok()) return ErrorFromSqlite(st.prepareError());
  st.Bind(1, id);
  st.Bind(2, std::int64_t(index));
  int rc = st.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  std::string nameBytes = st.Bytes(0);
  // The outcome is held back until PutValue has run, so that one failing call reports both sizes.
  // When just the data is too small, the name has already been copied.
  bool nameFits = PutName(FromBytes(nameBytes.data(), nameBytes.size()), name, nameChars);
  LONG r = PutValue(DWORD(st.Int(1)), st.Bytes(2), type, data, dataSize);
  if (r != ERROR_SUCCESS) return r;
  return nameFits ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

namespace {

// Every row `sql` gives for the key's id, each handed to `row`.
template <class Row>
LONG ReadRows(HKEY key, const char* sql, Row row) {
  // The session keeps the store's mutex while the rows are handed out, so row must not call
  // registry functions: they would wait for the same mutex.
  Session session(StoreOfHandle(key));
  if (session.status() != ERROR_SUCCESS) return session.status();
  Store& s = session.store();
  ReadTx tx(s);
  if (LONG r = tx.status(); r != ERROR_SUCCESS) return r;
  std::int64_t id = 0;
  if (LONG r = LiveKey(s, key, &id); r != ERROR_SUCCESS) return r;
  Stmt st(s, sql);
  if (!st.ok()) return ErrorFromSqlite(st.prepareError());
  st.Bind(1, id);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) row(st);
  // An error in the middle leaves the caller's list with the rows read so far, so the result must
  // be checked before the list is used.
  return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorFromSqlite(rc);
}

}  // namespace

LONG ReadSubKeyNames(HKEY key, std::vector<std::u16string>* names) {
  if (!names) return ERROR_INVALID_PARAMETER;
  names->clear();
  return ReadRows(key, "SELECT name FROM keys WHERE parent = ? ORDER BY id", [names](const Stmt& st) {
    const std::string bytes = st.Bytes(0);
    names->push_back(FromBytes(bytes.data(), bytes.size()));
  });
}

LONG ReadValues(HKEY key, std::vector<NamedValue>* values) {
  if (!values) return ERROR_INVALID_PARAMETER;
  values->clear();
  return ReadRows(key, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY seq", [values](const Stmt& st) {
    const std::string name = st.Bytes(0);
    values->push_back(NamedValue{FromBytes(name.data(), name.size()), DWORD(st.Int(1)), st.Bytes(2)});
  });
}

}  // namespace plat::registry
