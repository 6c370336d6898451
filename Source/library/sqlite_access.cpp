/*
 * Wraps SQLite connections, statements, rows and blobs so that callers get counts, fallbacks or
 * empty objects instead of engine codes. A database compiles text into a StatementHandle shared by
 * a statement and its readers, so stepping or resetting through one moves the other too. A new
 * reader already stands on its first row: callers read, then call Next, until AtEnd. Failures go
 * to an optional sink, and the object handed back is empty, so later calls on it do nothing.
 * Transactions are counted per connection, and a rollback flag, also set by the engine's own hook,
 * tells the outermost commit that nothing is left to commit.
 */
#include "library/sqlite_access.h"

#include "library/engine_vfs.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"

namespace orv {
namespace {

// The view points into memory the engine owns and may overwrite on the next call on this
// connection, so a sink that keeps the message must copy it.
std::u16string_view EngineMessage16(sqlite3* db) {
  const void* message = db ? sqlite3_errmsg16(db) : nullptr;
  return message ? std::u16string_view(static_cast<const char16_t*>(message)) : std::u16string_view(u"out of memory");
}

void ReportTo(LibraryErrorSink* sink, sqlite3* db, int code, const char16_t* text) {
  if (sink) sink->OnError(code, EngineMessage16(db), text);
}

}  // namespace

// --- SqliteRowReader ---

SqliteRowReader::SqliteRowReader(sqlite3* db, StatementRef statement, LibraryErrorSink* sink, bool atEnd)
    : db_(db),
      statement_(std::move(statement)),
      sink_(sink),
      atEnd_(atEnd) {
  // Cached so the getters can reject a bad column themselves; the engine's result for an
  // out-of-range column is undefined.
  columns_ = statement_ ? sqlite3_column_count(statement_->stmt) : 0;
}

// The members' default initializers run first, so the Close inside the assignment finds no
// statement to reset.
SqliteRowReader::SqliteRowReader(SqliteRowReader&& other) noexcept { *this = std::move(other); }

SqliteRowReader& SqliteRowReader::operator=(SqliteRowReader&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = other.db_;
    statement_ = std::move(other.statement_);
    sink_ = other.sink_;
    atEnd_ = other.atEnd_;
    columns_ = other.columns_;
    other.atEnd_ = true;
    other.columns_ = 0;
  }
  return *this;
}

// An error drops the statement, so AtEnd becomes true and the error is not reported again by later
// calls. A caller cannot tell this from a normal end except through the sink.
bool SqliteRowReader::Next() {
  if (!statement_) return false;
  const int rc = sqlite3_step(statement_->stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    atEnd_ = true;
    return false;
  }
  ReportTo(sink_, db_, rc, nullptr);
  sqlite3_reset(statement_->stmt);
  statement_.reset();
  return false;
}

int SqliteRowReader::GetType(int column) const {
  // With 3 columns, column 3 or -1 answers SQLITE_NULL, as does an empty or finished reader. The
  // number and text getters rely on this to return their fallback, and they ask before converting,
  // because the engine's type answer is undefined after a conversion.
  if (!statement_ || atEnd_ || column < 0 || column >= columns_) return SQLITE_NULL;
  return sqlite3_column_type(statement_->stmt, column);
}

int32_t SqliteRowReader::GetInt(int column, int32_t fallback) const {
  return GetType(column) == SQLITE_NULL ? fallback : sqlite3_column_int(statement_->stmt, column);
}

int64_t SqliteRowReader::GetInt64(int column, int64_t fallback) const {
  return GetType(column) == SQLITE_NULL ? fallback : sqlite3_column_int64(statement_->stmt, column);
}

double SqliteRowReader::GetDouble(int column, double fallback) const {
  return GetType(column) == SQLITE_NULL ? fallback : sqlite3_column_double(statement_->stmt, column);
}

const char16_t* SqliteRowReader::GetText(int column, const char16_t* fallback) const {
  if (GetType(column) == SQLITE_NULL) return fallback;
  // The engine owns this buffer; Close, or another conversion of the same column, can invalidate
  // it as well.
  const void* text = sqlite3_column_text16(statement_->stmt, column);
  return text ? static_cast<const char16_t*>(text) : fallback;
}

const void* SqliteRowReader::GetBlob(int column, int* bytes) const {
  if (!statement_ || atEnd_ || column < 0 || column >= columns_) return nullptr;
  // The pointer is fetched before the size, so the size describes the value in its blob form. A
  // zero-length blob gives a null pointer with 0 bytes, while the early return above leaves the
  // caller's size untouched.
  const void* data = sqlite3_column_blob(statement_->stmt, column);
  if (bytes) *bytes = sqlite3_column_bytes(statement_->stmt, column);
  return data;
}

void SqliteRowReader::Close() {
  // The statement object may still share this handle, so dropping our reference need not finalize
  // it. The reset ends the run, which releases its read lock and lets new values be bound.
  if (statement_) sqlite3_reset(statement_->stmt);
  statement_.reset();
}

// --- SqliteStatement ---

void SqliteStatement::Report(int code) const { ReportTo(sink_, db_, code, nullptr); }

bool SqliteStatement::BindText(int index, std::u16string_view text) {
  if (!statement_) return false;
  // The length is in bytes: 3 UTF-16 units pass 6. SQLITE_TRANSIENT makes the engine copy the
  // text, so the view may die after the call. Indexes start at 1, and binding to a statement in
  // the middle of a run fails until it is reset.
  const int rc =
      sqlite3_bind_text16(statement_->stmt, index, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) Report(rc);
  return rc == SQLITE_OK;
}

bool SqliteStatement::BindInt(int index, int32_t value) {
  if (!statement_) return false;
  const int rc = sqlite3_bind_int(statement_->stmt, index, value);
  if (rc != SQLITE_OK) Report(rc);
  return rc == SQLITE_OK;
}

bool SqliteStatement::BindInt64(int index, int64_t value) {
  if (!statement_) return false;
  const int rc = sqlite3_bind_int64(statement_->stmt, index, value);
  if (rc != SQLITE_OK) Report(rc);
  return rc == SQLITE_OK;
}

bool SqliteStatement::BindDouble(int index, double value) {
  if (!statement_) return false;
  const int rc = sqlite3_bind_double(statement_->stmt, index, value);
  if (rc != SQLITE_OK) Report(rc);
  return rc == SQLITE_OK;
}

bool SqliteStatement::BindBlob(int index, const void* data, int bytes) {
  if (!statement_) return false;
  const int rc = sqlite3_bind_blob(statement_->stmt, index, data, bytes, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) Report(rc);
  return rc == SQLITE_OK;
}

int SqliteStatement::Execute() {
  if (!statement_) {
    Report(SQLITE_ERROR);
    return -SQLITE_ERROR;
  }
  const int rc = sqlite3_step(statement_->stmt);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
    // Read before the reset and before any other statement can replace the connection's change
    // count.
    const int changed = sqlite3_changes(db_);
    const int reset = sqlite3_reset(statement_->stmt);
    if (reset != SQLITE_OK) Report(reset);
    return changed;
  }
  Report(rc);
  const int reset = sqlite3_reset(statement_->stmt);
  // Reset normally repeats the code of the failed step; the step's own code is used when it does
  // not. A constraint failure (19) comes back as -19.
  return -(reset != SQLITE_OK ? reset : rc);
}

void SqliteStatement::Reset() {
  if (!statement_) return;
  const int rc = sqlite3_reset(statement_->stmt);
  if (rc != SQLITE_OK) Report(rc);
}

// Runs to the first row and hands the position to the reader. A statement that yields no rows
// still gives a reader, already at its end, and its work is done by then.
SqliteRowReader SqliteStatement::Step() {
  if (!statement_) return {};
  const int rc = sqlite3_step(statement_->stmt);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return SqliteRowReader(db_, statement_, sink_, rc == SQLITE_DONE);
  Report(rc);
  sqlite3_reset(statement_->stmt);
  return {};
}

// --- SqliteBlobHandle ---

SqliteBlobHandle::SqliteBlobHandle(sqlite3* db, sqlite3_blob* blob, int64_t rowId, LibraryErrorSink* sink)
    : rowId_(rowId),
      db_(db),
      blob_(blob),
      sink_(sink) {
  size_ = blob_ ? sqlite3_blob_bytes(blob_) : 0;
}

void SqliteBlobHandle::Report(int code) const { ReportTo(sink_, db_, code, nullptr); }

// All or nothing: the result is count or 0. For a 100-byte blob, 20 bytes at offset 90 is an error
// and returns 0.
int SqliteBlobHandle::Read(void* buffer, int count, int offset) {
  if (!blob_) return 0;
  const int rc = sqlite3_blob_read(blob_, buffer, count, offset);
  if (rc != SQLITE_OK) {
    Report(rc);
    return 0;
  }
  return count;
}

// Writes in place and cannot grow the blob, so a range past its end fails as in Read.
int SqliteBlobHandle::Write(const void* data, int count, int offset) {
  if (!blob_) return 0;
  const int rc = sqlite3_blob_write(blob_, data, count, offset);
  if (rc != SQLITE_OK) {
    Report(rc);
    return 0;
  }
  return count;
}

void SqliteBlobHandle::Close() {
  if (!blob_) return;
  const int rc = sqlite3_blob_close(blob_);
  // The engine releases the handle even when closing reports an error, so the pointer is cleared
  // in either case and a second Close does nothing.
  blob_ = nullptr;
  if (rc != SQLITE_OK) Report(rc);
}

// --- SqliteDatabase ---

void SqliteDatabase::Report(int code, const char16_t* text) const { ReportTo(sink_, db_, code, text); }

bool SqliteDatabase::Open(std::u16string_view path, bool readOnly) {
  // The old connection goes first, so a failed open leaves the object closed rather than on the
  // previous file.
  Close();
  // The engine's open of a FIFO or a device waits for a writer that may never come.
  if (path != u":memory:" && plat::files::IsSpecialFile(path)) {
    const std::u16string file(path);
    plat::debug::OutputDebugString(u"library " + file + u": cannot open: not a regular file");
    if (sink_) sink_->OnError(SQLITE_CANTOPEN, u"not a regular file", file.c_str());
    return false;
  }
  const std::string utf8 = plat::text::Utf16ToUtf8(path);
  sqlite3* db = nullptr;
  const int access = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // SQLITE_OPEN_NOMUTEX drops the engine's per-connection lock, so two threads must not use this
  // connection at the same time.
  const int rc = sqlite3_open_v2(utf8.c_str(), &db, access | SQLITE_OPEN_NOMUTEX, LibraryVfsName());
  if (rc != SQLITE_OK) {
    const std::u16string file(path);
    if (sink_) sink_->OnError(rc, db ? EngineMessage16(db) : std::u16string_view(u"cannot open file"), file.c_str());
    // A failed open usually still yields a handle, which holds the message and must be closed
    // after it is read; closing null is harmless.
    sqlite3_close(db);
    return false;
  }
  // Must be set before Adopt, which picks the busy policy from it.
  sharedReader_ = readOnly && path != u":memory:";
  readerWaitedMs_.store(0);
  Adopt(db);
  return true;
}

void SqliteDatabase::Adopt(sqlite3* db) {
  db_ = db;
  // The hook also fires when the engine rolls back by itself after an error. It keeps a pointer to
  // this object, which therefore has to stay at one address while connected.
  sqlite3_rollback_hook(
      db_, [](void* self) { static_cast<SqliteDatabase*>(self)->rolledBack_.store(true); }, this);
  if (sharedReader_)
    sqlite3_busy_handler(db_, &SqliteDatabase::ReaderBusy, this);
  else
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

int SqliteDatabase::ReaderBusy(void* self, int) {
  constexpr int kStepMs = 10;
  auto* db = static_cast<SqliteDatabase*>(self);
  // The total spans statements and starts again only in Open: 100 sleeps of 10 ms use up the 1000
  // ms, after which any further lock fails at once. Returning 0 makes the engine give up with a
  // busy error; 1 makes it try again.
  if (db->readerWaitedMs_.load() >= kReaderBusyTimeoutMs) return 0;
  sqlite3_sleep(kStepMs);
  db->readerWaitedMs_.fetch_add(kStepMs);
  return 1;
}

bool SqliteDatabase::CopyIntoMemory() {
  if (!db_) return false;
  sqlite3* copy = nullptr;
  int rc = sqlite3_open_v2(":memory:", &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           LibraryVfsName());
  if (rc == SQLITE_OK) {
    // One step copies the whole file under one read lock, so the copy is a state the file really had.
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main");
    rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(copy);
    const int finished = backup ? sqlite3_backup_finish(backup) : rc;
    // A full copy ends with SQLITE_DONE, and then the finish code decides. Any other step code is
    // kept, because finish can return OK after a busy or locked source.
    if (rc == SQLITE_DONE) rc = finished;
  }
  if (rc != SQLITE_OK) {
    if (sink_) sink_->OnError(rc, copy ? EngineMessage16(copy) : std::u16string_view(u"out of memory"), u"backup");
    sqlite3_close(copy);
    return false;
  }
  // Close also clears sharedReader_, so the copy gets the long timeout and real transactions even
  // if the source was read-only.
  Close();
  Adopt(copy);
  return true;
}

void SqliteDatabase::Close() {
  // A statement still held elsewhere keeps the connection until it is finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  sharedReader_ = false;
  nesting_.store(0);
}

int SqliteDatabase::Exec(const char* sql, int (*callback)(void*, int, char**, char**), void* context) {
  if (!db_) return -1;
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, callback, context, &message);
  if (rc != SQLITE_OK) {
    // A callback that stops the run yields SQLITE_ABORT, which is not reported but still returns
    // -4.
    if (!(rc == SQLITE_ABORT && callback) && sink_)
      sink_->OnErrorNarrow(rc, message ? message : sqlite3_errmsg(db_), sql);
    sqlite3_free(message);
    return -rc;
  }
  return sqlite3_changes(db_);
}

void SqliteDatabase::BeginTransaction() {
  if (!db_) return;
  // Only the outermost begin reaches the engine; inner ones just raise the count.
  if (nesting_.fetch_add(1) == 0) {
    rolledBack_.store(false);
    if (!sharedReader_) Exec("begin transaction;");
  }
}

int SqliteDatabase::CommitTransaction() {
  if (!db_) return 0;
  // After two begins, the first commit lowers 2 to 1 and returns 1 without touching the engine;
  // the second reaches 0 and commits.
  if (nesting_.fetch_sub(1) - 1 > 0) return 1;
  nesting_.store(0);  // an unmatched commit never leaves the count below zero
  // The engine has no transaction left after a rollback, so a commit sent now would only raise an
  // error.
  if (rolledBack_.load()) return 0;
  if (sharedReader_) return 1;
  const int rc = Exec("commit transaction;");
  return rc < 0 ? rc : 1;
}

int SqliteDatabase::RollbackTransaction() {
  if (!db_) return -1;
  if (nesting_.fetch_sub(1) - 1 < 0) nesting_.store(0);
  // Set here as well as by the hook, since a shared reader has no engine transaction whose
  // rollback would fire it.
  rolledBack_.store(true);
  // Only an open transaction can be rolled back; a second rollback from an outer level is quiet.
  if (sqlite3_get_autocommit(db_)) return 0;
  return Exec("rollback transaction;");
}

sqlite3_stmt* SqliteDatabase::PrepareRaw(std::u16string_view sql) {
  // The copy supplies the terminating zero that length -1 relies on. Only the first statement in
  // the text is compiled; blank text or a lone comment gives null without an error.
  const std::u16string text(sql);
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare16_v2(db_, text.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    Report(rc, text.c_str());
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

SqliteStatement SqliteDatabase::Prepare(std::u16string_view sql) {
  if (!db_) return {};
  sqlite3_stmt* stmt = PrepareRaw(sql);
  if (!stmt) return {};
  return SqliteStatement(db_, std::make_shared<StatementHandle>(stmt), sink_);
}

SqliteRowReader SqliteDatabase::Query(std::u16string_view sql) {
  if (!db_) return {};
  sqlite3_stmt* stmt = PrepareRaw(sql);
  if (!stmt) return {};
  // Owned before the step, so the failure path below finalizes it too.
  auto handle = std::make_shared<StatementHandle>(stmt);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return SqliteRowReader(db_, std::move(handle), sink_, rc == SQLITE_DONE);
  const std::u16string text(sql);
  Report(rc, text.c_str());
  return {};
}

// When the text does not compile, Prepare has reported it and returns a statement without a sink,
// so Execute gives -1 with no second report.
int SqliteDatabase::Run(std::u16string_view sql) {
  SqliteStatement statement = Prepare(sql);
  return statement.Execute();
}

int32_t SqliteDatabase::QueryInt(std::u16string_view sql) {
  SqliteRowReader reader = Query(sql);
  if (reader.AtEnd()) return -1;
  // A NULL value also gives -1, as max() over an empty table does.
  return reader.GetInt(0, -1);
}

// The match is case-sensitive, and views and temporary tables do not count. A failed prepare or
// step passes an empty reader down and ends as false.
bool SqliteDatabase::TableExists(std::u16string_view table) {
  if (!db_) return false;
  // The name is bound, never spliced into the text.
  SqliteStatement statement = Prepare(u"select count(*) from sqlite_master where type='table' and name=?;");
  statement.BindText(1, table);
  SqliteRowReader reader = statement.Step();
  return !reader.AtEnd() && reader.GetInt(0, 0) > 0;
}

std::unique_ptr<SqliteBlobHandle> SqliteDatabase::OpenBlob(bool writable, const char* table, const char* column,
                                                           int32_t rowId) {
  if (!db_) return nullptr;
  sqlite3_blob* blob = nullptr;
  // The handle expires if its row is later updated or deleted, after which reads and writes
  // through it fail.
  const int rc = sqlite3_blob_open(db_, "main", table, column, rowId, writable ? 1 : 0, &blob);
  if (rc != SQLITE_OK) {
    Report(rc, nullptr);
    sqlite3_blob_close(blob);
    return nullptr;
  }
  return std::make_unique<SqliteBlobHandle>(db_, blob, rowId, sink_);
}

}  // namespace orv
