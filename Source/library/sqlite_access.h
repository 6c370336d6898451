#pragma once
// The library's only way to the SQLite engine: a connection, prepared statements, row readers and
// incremental blobs. Engine codes become plain results; every engine error is reported once to the
// error sink with its message and the statement text or file name.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

class LibraryErrorSink {
 public:
  virtual ~LibraryErrorSink() = default;
  virtual void OnError(int code, std::u16string_view message, const char16_t* text) = 0;
  virtual void OnErrorNarrow(int code, std::string_view message, const char* text) = 0;
};

// A prepared statement shared by the statement object and the readers made from it; the last owner
// finalizes it.
struct StatementHandle {
  explicit StatementHandle(sqlite3_stmt* s) : stmt(s) {}
  ~StatementHandle() { sqlite3_finalize(stmt); }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  sqlite3_stmt* stmt;
};
using StatementRef = std::shared_ptr<StatementHandle>;

class SqliteRowReader {
 public:
  SqliteRowReader() = default;
  SqliteRowReader(sqlite3* db, StatementRef statement, LibraryErrorSink* sink, bool atEnd);
  SqliteRowReader(SqliteRowReader&& other) noexcept;
  SqliteRowReader& operator=(SqliteRowReader&& other) noexcept;
  virtual ~SqliteRowReader() { Close(); }

  bool AtEnd() const { return !statement_ || atEnd_; }
  bool Next();
  int GetType(int column) const;
  int32_t GetInt(int column, int32_t fallback) const;
  int64_t GetInt64(int column, int64_t fallback) const;
  double GetDouble(int column, double fallback) const;
  // Valid until the next step.
  const char16_t* GetText(int column, const char16_t* fallback) const;
  const void* GetBlob(int column, int* bytes) const;
  void Close();

 private:
  sqlite3* db_ = nullptr;
  StatementRef statement_;
  LibraryErrorSink* sink_ = nullptr;
  bool atEnd_ = true;
  int columns_ = 0;
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(sqlite3* db, StatementRef statement, LibraryErrorSink* sink)
      : db_(db),
        statement_(std::move(statement)),
        sink_(sink) {}
  SqliteStatement(SqliteStatement&&) noexcept = default;
  SqliteStatement& operator=(SqliteStatement&&) noexcept = default;
  virtual ~SqliteStatement() = default;

  bool IsEmpty() const { return !statement_; }
  bool BindText(int index, std::u16string_view text);
  bool BindInt(int index, int32_t value);
  bool BindInt64(int index, int64_t value);
  bool BindDouble(int index, double value);
  bool BindBlob(int index, const void* data, int bytes);
  // Rows changed, or minus the engine code.
  int Execute();
  void Reset();
  SqliteRowReader Step();
  bool DetachSink() {
    const bool had = sink_ != nullptr;
    sink_ = nullptr;
    return had;
  }
  void ReleaseHandle() { statement_.reset(); }

 private:
  void Report(int code) const;

  sqlite3* db_ = nullptr;
  StatementRef statement_;
  LibraryErrorSink* sink_ = nullptr;
};

class SqliteBlobHandle {
 public:
  SqliteBlobHandle(sqlite3* db, sqlite3_blob* blob, int64_t rowId, LibraryErrorSink* sink);
  virtual ~SqliteBlobHandle() { Close(); }
  SqliteBlobHandle(const SqliteBlobHandle&) = delete;
  SqliteBlobHandle& operator=(const SqliteBlobHandle&) = delete;

  int Read(void* buffer, int count, int offset);
  int Write(const void* data, int count, int offset);
  int64_t GetRowId() const { return rowId_; }
  int GetSize() const { return blob_ ? size_ : 0; }
  void Close();

 private:
  void Report(int code) const;

  int64_t rowId_;
  int size_ = 0;
  sqlite3* db_;
  sqlite3_blob* blob_;
  LibraryErrorSink* sink_;
};

class SqliteDatabase {
 public:
  static constexpr int kBusyTimeoutMs = 60000;
  // A reader of a file another process writes (the harness beside a running player) waits this long in
  // all, over every statement, and then fails, rather than the minute a writer's connection may wait.
  static constexpr int kReaderBusyTimeoutMs = 1000;

  explicit SqliteDatabase(LibraryErrorSink* sink) : sink_(sink) {}
  virtual ~SqliteDatabase() { Close(); }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Opens (creating when missing) through the library's file-system layer.
  // Read-only: the file must exist, and nothing is ever written to it or made beside it; its busy wait is
  // the reader's, and its transactions take no lock, so each statement holds the file's read lock only
  // while it runs (a writer's commit in another process never waits for this connection's callers).
  bool Open(std::u16string_view path, bool readOnly = false);
  void Close();
  // Replaces the connection by one to an in-memory copy of its main database, which may then be changed
  // without touching the file. False, with the connection as it was, when no copy could be made.
  bool CopyIntoMemory();
  bool IsOpen() const { return db_ != nullptr; }
  sqlite3* Handle() const { return db_; }

  // Rows changed by the last statement, -1 without a connection, or minus the engine code. A callback
  // that answers nonzero stops the run quietly.
  int Exec(const char* sql, int (*callback)(void*, int, char**, char**) = nullptr, void* context = nullptr);
  void BeginTransaction();
  // 1 committed or still nested, 0 without a connection or after a rollback, minus the code on failure.
  int CommitTransaction();
  int RollbackTransaction();
  int32_t Nesting() const { return nesting_.load(); }

  SqliteStatement Prepare(std::u16string_view sql);
  SqliteRowReader Query(std::u16string_view sql);
  int Run(std::u16string_view sql);
  // The first column of the first row as a number; -1 when no row came back.
  int32_t QueryInt(std::u16string_view sql);
  bool TableExists(std::u16string_view table);
  int64_t LastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }
  std::unique_ptr<SqliteBlobHandle> OpenBlob(bool writable, const char* table, const char* column, int32_t rowId);

  LibraryErrorSink* Sink() const { return sink_; }

 private:
  void Adopt(sqlite3* db);
  static int ReaderBusy(void* self, int count);
  sqlite3_stmt* PrepareRaw(std::u16string_view sql);
  void Report(int code, const char16_t* text) const;

  sqlite3* db_ = nullptr;
  bool sharedReader_ = false;
  std::atomic<int> readerWaitedMs_{0};
  std::atomic<int32_t> nesting_{0};
  std::atomic<bool> rolledBack_{false};
  LibraryErrorSink* sink_;
};

}  // namespace orv
