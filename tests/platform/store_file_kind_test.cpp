// What stands at a store's path is not always a store: a FIFO or a device there is refused at once by
// every command, reading or writing, and a garbage file where the published state lives is replaced.
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/env_guard.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace regtest::platform_store_file_kind_test {
namespace {

// A hung command ends here instead of holding the suite; the debug output goes to the terminal.
const std::string kBounded = "ORVANTO_DEBUG=1 timeout -s KILL 60 ";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StoreFileKind, AFifoAtEitherStoreIsRefusedByEveryCommandAndLeftAlone) {
#define MP3 "'" ORVANTO_FIXTURES "/mp3/cbr128.mp3'"
  const char* const kRegistry = "registry store ";
  const struct {
    const char* file;
    const char* args;
    int status;        // a command that needs no store answers all the same
    const char* told;  // on standard error
  } cases[] = {
      {"registry.db", "state", 0, kRegistry},
      {"registry.db", "info " MP3, 0, kRegistry},
      {"registry.db", "query --values Artist", 0, kRegistry},
      {"registry.db", "browse", 0, kRegistry},
      {"registry.db", "playlist '" ORVANTO_FIXTURES "/playlists/mixed.m3u'", 0, kRegistry},
      {"registry.db", "settings", 0, kRegistry},
      {"registry.db", "settings uiSpeed=4", 1, "registry store cannot be written"},
      {"metadata.db", "query --values Artist", 1, "library "},
      {"metadata.db", "browse --path Artist", 1, "library "},
      {"metadata.db", "scan '" ORVANTO_FIXTURES "/mp3'", 1, "library "},
      {"metadata.db", "info " MP3, 0, ""},
  };
#undef MP3
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.args);
    TestDir home;
    const std::string fifo = home / c.file;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ToolRun run = RunTool(home, c.args, "null", kBounded);
    ASSERT_TRUE(WIFEXITED(run.status)) << "killed: the command waited on the FIFO";
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << run.out << run.err;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    if (*c.told) {
      EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(fifo + ": cannot open: not a regular file"), std::string::npos) << run.err;
    }
  }
}

using StoreFileKindInProcess = RegistryTest;

// The player's own open, reading or writing, of a registry store that is a FIFO.
TEST_F(StoreFileKindInProcess, AFifoRegistryStoreIsRefusedWithAClearError) {
  Close();
  const std::string fifo = dir_ + "/fifo.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "writes kept in memory" : "writing");
    KeepWritesInMemory(inMemory);
    std::string error;
    EXPECT_EQ(Open(fifo, &error), ERROR_CANTOPEN);
    EXPECT_EQ(error, "registry store " + fifo + ": cannot open: not a regular file");
  }
  KeepWritesInMemory(false);
}

// Not SQLite, or another application's database where the published state lives: the file is kept aside
// and logged, a new store takes its place, and the state stays out of the data folder's store. An empty
// file is set up in place.
TEST(StoreFileKind, AGarbageStateStoreIsKeptAsideAndReplaced) {
  const struct {
    const char* name;
    std::string bytes;
    bool keptAside;
  } cases[] = {
      {"garbage", "not a database at all\n" + std::string(5000, 'x'), true},
      {"empty", "", false},
      {"foreign", "", true},  // made by SQLite below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir home, runtime("/dev/shm");
    EnvGuard env;
    env.Set("XDG_RUNTIME_DIR", runtime.path());
    // The store's place is the one the player's first state write makes: found, then spoiled.
    ToolRun run = RunTool(home, "registry set 'HKCU\\System\\State\\Orvanto' Position dword:1");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string store;
    for (const auto& folder : std::filesystem::directory_iterator(runtime.path()))
      for (const auto& file : std::filesystem::directory_iterator(folder.path()))
        if (file.path().extension() == ".db") store = file.path();
    ASSERT_FALSE(store.empty());
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(store + suffix);
    if (std::string(c.name) == "foreign") {
      std::filesystem::remove(store);
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE songs(title TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    } else {
      std::ofstream(store, std::ios::binary | std::ios::trunc) << c.bytes;
    }
    const std::string spoiled = Slurp(store);
    auto registry = [&] { return Slurp(home / "registry.db") + Slurp(home / "registry.db-wal"); };
    const std::string registryBefore = registry();

    run = RunTool(home, "registry set 'HKCU\\System\\State\\Orvanto' Position dword:7");
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTool(home, "registry get 'HKCU\\System\\State\\Orvanto' Position");
    EXPECT_EQ(run.out, "dword:7\n") << run.err;
    EXPECT_TRUE(registry() == registryBefore) << "the state went to the data folder's store";

    std::string kept;
    for (const auto& file : std::filesystem::directory_iterator(std::filesystem::path(store).parent_path()))
      if (file.path().filename().string().starts_with(std::filesystem::path(store).filename().string() + ".kept-"))
        kept = file.path();
    if (!c.keptAside) {
      EXPECT_EQ(kept, "");
      continue;
    }
    ASSERT_FALSE(kept.empty()) << "the spoiled store was not kept aside";
    EXPECT_TRUE(Slurp(kept) == spoiled);
    const std::string log = Slurp(home / "orvanto.log");
    EXPECT_NE(log.find("kept as " + kept), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace regtest::platform_store_file_kind_test
