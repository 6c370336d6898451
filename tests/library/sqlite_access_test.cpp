// The SQLite access layer on a real file: transactions, statements, readers and error reports.
#include <sqlite3.h>

#include "library/sqlite_access.h"
#include "library_fixture.h"

namespace orv::testing::library_sqlite_access_test {
namespace {

// Both overloads push the bare code into one list, in order of arrival, so a test can check how
// many reports came and which codes they carried, whichever text width was used.
class CountingSink final : public LibraryErrorSink {
 public:
  void OnError(int code, std::u16string_view, const char16_t*) override { codes.push_back(code); }
  void OnErrorNarrow(int code, std::string_view, const char*) override { codes.push_back(code); }
  std::vector<int> codes;
};

class SqliteAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.Open(dir.u("a.db")));
    // For SQLITE_TRACE_STMT the last callback argument is the statement's SQL text. Only texts
    // containing "transaction" are kept, so the list shows what really reached SQLite, not how
    // often the C++ methods were called.
    sqlite3_trace_v2(
        db.Handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* self, void*, void* x) {
          const char* sql = static_cast<const char*>(x);
          if (sql && std::string(sql).find("transaction") != std::string::npos)
            static_cast<SqliteAccess*>(self)->transactionStatements.push_back(sql);
          return 0;
        },
        this);
    ASSERT_EQ(db.Exec("create table t (a INTEGER UNIQUE, b);"), 0);
  }
  // The order of the members matters: dir and sink are declared before db, so they are destroyed
  // after it, and the connection closes while its file and its sink still exist.
  TestDir dir;
  CountingSink sink;
  SqliteDatabase db{&sink};
  std::vector<std::string> transactionStatements;
};

TEST_F(SqliteAccess, NestedTransactionsRunOneBeginAndOneCommit) {
  db.BeginTransaction();
  db.BeginTransaction();
  EXPECT_EQ(db.Exec("insert into t values (1, 'x');"), 1);
  EXPECT_EQ(db.CommitTransaction(), 1);  // still nested
  EXPECT_EQ(db.CommitTransaction(), 1);
  // Four calls produced two statements: the inner begin and the first commit only changed the
  // nesting depth.
  EXPECT_EQ(transactionStatements, (std::vector<std::string>{"begin transaction;", "commit transaction;"}));
  EXPECT_EQ(db.QueryInt(u"select count(*) from t;"), 1);
}

TEST_F(SqliteAccess, RollbackMakesTheClosingCommitANoOp) {
  db.BeginTransaction();
  db.BeginTransaction();
  db.Exec("insert into t values (1, 'x');");
  EXPECT_GE(db.RollbackTransaction(), 0);
  // The rollback undid both levels, so this commit has nothing to write and returns 0, where a
  // real commit returns 1.
  EXPECT_EQ(db.CommitTransaction(), 0);
  EXPECT_EQ(db.QueryInt(u"select count(*) from t;"), 0);
  EXPECT_EQ(db.Nesting(), 0);
}

// A read-only connection (the harness beside a running player) holds the file's read lock only while a
// statement runs, inside its own transactions too: another connection's write commits between them.
TEST_F(SqliteAccess, AReadOnlyConnectionLeavesTheFileToAWriterBetweenStatements) {
  ASSERT_EQ(db.Exec("insert into t values (1, 'x');"), 1);
  SqliteDatabase reader(&sink);
  ASSERT_TRUE(reader.Open(dir.u("a.db"), true));
  reader.BeginTransaction();
  EXPECT_EQ(reader.QueryInt(u"select count(*) from t;"), 1);
  // With no busy timeout the write fails at once if the reader still holds its lock, so the 1
  // below cannot come from waiting the lock out.
  sqlite3_busy_timeout(db.Handle(), 0);
  EXPECT_EQ(db.Exec("insert into t values (2, 'y');"), 1);
  // The reader's transaction is still open here and yet sees the second row, so no snapshot is
  // held between statements.
  EXPECT_EQ(reader.QueryInt(u"select count(*) from t;"), 2);
  EXPECT_EQ(reader.CommitTransaction(), 1);
  EXPECT_EQ(reader.Nesting(), 0);
  EXPECT_EQ(sink.codes, std::vector<int>());
}

TEST_F(SqliteAccess, ExecuteCountsRowsAndReportsAFailureOnce) {
  // No row has a = 99. An update that matches nothing returns 0, which stays distinct from the
  // negative result of a failure.
  SqliteStatement update = db.Prepare(u"update t set b = 2 where a = 99;");
  EXPECT_EQ(update.Execute(), 0);
  SqliteStatement insert = db.Prepare(u"insert into t values (?, ?);");
  insert.BindInt(1, 5);
  insert.BindText(2, u"five");
  EXPECT_EQ(insert.Execute(), 1);
  // The statement can be used again after Execute. Column a is UNIQUE, so a second 5 breaks the
  // constraint.
  insert.BindInt(1, 5);
  EXPECT_LT(insert.Execute(), 0);
  EXPECT_EQ(sink.codes, std::vector<int>{SQLITE_CONSTRAINT});
  // A statement that does not prepare is empty and reports once more.
  SqliteStatement bad = db.Prepare(u"select nothing from nowhere;");
  EXPECT_TRUE(bad.IsEmpty());
  EXPECT_EQ(sink.codes.size(), 2u);
  EXPECT_EQ(bad.Execute(), -SQLITE_ERROR);
}

TEST_F(SqliteAccess, ReaderOutlivesItsStatementAndReadsDefaultsForNull) {
  db.Exec("insert into t values (1, NULL); insert into t values (2, 'two');");
  SqliteRowReader reader;
  {
    SqliteStatement select = db.Prepare(u"select a, b from t order by a;");
    // Step returns a reader that already stands on the first row. The block then destroys the
    // statement object, and the reader must go on working without it.
    reader = select.Step();
  }
  ASSERT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.GetInt(1, -7), -7);
  EXPECT_EQ(std::u16string(reader.GetText(1, u"none")), u"none");
  // The select has two columns, so column 5 does not exist; its type reads as NULL.
  EXPECT_EQ(reader.GetType(5), SQLITE_NULL);
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(std::u16string(reader.GetText(1, u"")), u"two");
  EXPECT_FALSE(reader.Next());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(db.TableExists(u"t"));
  // The quotes belong to the name being looked up. Pasted into SQL text they would make the
  // condition true for every row.
  EXPECT_FALSE(db.TableExists(u"t' or '1'='1"));
}

TEST_F(SqliteAccess, BlobHandleReadsAndWritesInPlace) {
  // Blob handles cannot change a value's size, so zeroblob(8) reserves the room first.
  db.Exec("create table b (v BLOB); insert into b values (zeroblob(8));");
  auto blob = db.OpenBlob(true, "b", "v", 1);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->GetSize(), 8);
  // Four bytes from offset 2 fill bytes 2 to 5, which is why the check below starts at out + 2.
  EXPECT_EQ(blob->Write("abcd", 4, 2), 4);
  char out[8] = {};
  EXPECT_EQ(blob->Read(out, 8, 0), 8);
  EXPECT_EQ(std::string(out + 2, 4), "abcd");
  EXPECT_EQ(blob->Read(out, 8, 4), 0);  // past the end: reported, nothing read
  blob->Close();
  EXPECT_EQ(blob->GetSize(), 0);
  // There is no row 99, so no handle comes back.
  EXPECT_FALSE(db.OpenBlob(false, "b", "v", 99));
}

}  // namespace
}  // namespace orv::testing::library_sqlite_access_test
