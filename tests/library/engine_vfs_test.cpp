// The engine's file layer: a renamed rollback journal is found again after a crash and rolled back.
#include <sys/wait.h>

#include <unistd.h>
#include <cstring>

#include "library/engine_vfs.h"
#include "library_fixture.h"
#include "support/ipc_test_support.h"

namespace orv::testing::library_engine_vfs_test {
namespace {

std::string g_journalFolder;
uint32_t g_bufferSize = 0;

int MoveJournals(char* path) {
  const std::string name(path);
  const size_t slash = name.rfind('/');
  if (name.size() < 8 || name.compare(name.size() - 8, 8, "-journal") != 0) return 0;
  const std::string moved = g_journalFolder + "/" + name.substr(slash + 1) + "-A1B2";
  if (moved.size() + 1 > g_bufferSize) return 0;
  std::memcpy(path, moved.c_str(), moved.size() + 1);
  return 1;
}

TEST(EngineVfs, RenamedHotJournalIsFoundAndRolledBack) {
  TestDir dir;
  std::filesystem::create_directory(dir / "journals");
  g_journalFolder = dir / "journals";
  SetTempFileNameCallback(&MoveJournals, &g_bufferSize);
  ASSERT_GT(g_bufferSize, 260u);
  g_bufferSize = 260;
  const std::u16string path = dir.u("j.db");
  const std::string moved = g_journalFolder + "/j.db-journal-A1B2";
  NoSink sink;
  {
    SqliteDatabase db(&sink);
    ASSERT_TRUE(db.Open(path));
    db.Exec("create table t (b INTEGER, v BLOB);");
    db.BeginTransaction();
    for (int i = 0; i < 2000; ++i) db.Exec("insert into t values (1, zeroblob(500));");
    ASSERT_EQ(db.CommitTransaction(), 1);
    EXPECT_FALSE(std::filesystem::exists(moved));  // deleted at commit under its mapped name
  }
  // A writer dies in the middle of a transaction whose pages already went to the file.
  const pid_t child = ipc_test::Spawn([&] {
    SqliteDatabase db(&sink);
    if (!db.Open(path)) return 2;
    db.Exec("PRAGMA cache_size = 10;");
    db.Exec("begin transaction;");
    db.Exec("update t set b = 2, v = zeroblob(600);");
    _exit(0);  // leaves without commit or close
  });
  ASSERT_EQ(ipc_test::Reap(child), 0);
  EXPECT_TRUE(std::filesystem::exists(moved));
  EXPECT_FALSE(std::filesystem::exists(dir / "j.db-journal"));
  {
    SqliteDatabase db(&sink);
    ASSERT_TRUE(db.Open(path));
    EXPECT_EQ(db.QueryInt(u"select sum(b) from t;"), 2000);
    SqliteRowReader check = db.Query(u"PRAGMA integrity_check;");
    EXPECT_EQ(std::u16string(check.GetText(0, u"")), u"ok");
  }
  EXPECT_FALSE(std::filesystem::exists(moved));
  SetTempFileNameCallback(nullptr, nullptr);
  EXPECT_EQ(MappedEngineFileName("/x/j.db-journal"), "/x/j.db-journal");
}

}  // namespace
}  // namespace orv::testing::library_engine_vfs_test
