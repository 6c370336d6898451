// The store file: several processes at once, a writer killed mid-loop, damaged files, the default place.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>

#include "support/registry_fixture.h"

namespace regtest::platform_registry_store_test {
namespace {

std::u16string Numbered(const char16_t* prefix, int i) {
  std::u16string s = prefix;
  for (char c : std::to_string(i)) s.push_back(char16_t(c));
  return s;
}

// Runs `body` in a child process with its own connection to the store; returns its pid. The parent's
// store is closed first, as a forked child must not share the parent's connection.
template <typename Body>
pid_t Spawn(const std::string& path, Body body) {
  Close();
  pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    int code = Open(path, &error) == ERROR_SUCCESS ? body() : 100;
    if (code == 100) fprintf(stderr, "child: %s\n", error.c_str());
    _exit(code);
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

using RegistryStore = RegistryTest;

TEST_F(RegistryStore, TwoProcessesCreatingAndWritingAtOnceLoseNothing) {
  constexpr int kEach = 300;
  const std::string fresh = dir_ + "/fresh.db";  // both processes find no store and make it
  auto writeAll = [](const char16_t* prefix) {
    HKEY key{};
    if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Quillora\\Shared", &key) != ERROR_SUCCESS) return 1;
    for (int i = 0; i < kEach; ++i) {
      DWORD v = DWORD(i);
      if (RegSetValueEx(key, Numbered(prefix, i).c_str(), REG_DWORD, &v, 4) != ERROR_SUCCESS) return 2;
    }
    RegCloseKey(key);
    return 0;
  };
  pid_t child = Spawn(fresh, [&] { return writeAll(u"child"); });
  ASSERT_GT(child, 0);
  std::string error;
  ASSERT_EQ(Open(fresh, &error), ERROR_SUCCESS) << error;
  EXPECT_EQ(writeAll(u"parent"), 0);
  ASSERT_EQ(ExitCode(child), 0);

  HKEY key{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Quillora\\Shared", &key), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(values, DWORD(2 * kEach));
  for (const char16_t* prefix : {u"child", u"parent"})
    for (int i = 0; i < kEach; i += 37) {
      DWORD v = 0, size = 4;
      EXPECT_EQ(RegQueryValueEx(key, Numbered(prefix, i).c_str(), nullptr, &v, &size), ERROR_SUCCESS);
      EXPECT_EQ(v, DWORD(i));
    }
  RegCloseKey(key);
  for (const auto& entry : std::filesystem::directory_iterator(dir_))  // no half-made store left behind
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
}

TEST_F(RegistryStore, AWriterKilledMidLoopKeepsEveryCommit) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = Spawn(path_, [&] {
    close(fds[0]);
    std::string payload(2000, 'p');  // spills into more pages, so commits span several writes
    for (int i = 0; i < 1000000; ++i) {
      HKEY key{};
      if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Killed", &key) != ERROR_SUCCESS) return 1;
      DWORD v = DWORD(i);
      if (RegSetValueEx(key, Numbered(u"v", i).c_str(), REG_DWORD, &v, 4) != ERROR_SUCCESS) return 2;
      if (RegSetValueEx(key, Numbered(u"blob", i).c_str(), REG_BINARY, payload.data(), 2000) != ERROR_SUCCESS) return 3;
      RegCloseKey(key);
      if (write(fds[1], &i, sizeof i) != sizeof i) return 4;  // reported only once committed
    }
    return 0;
  });
  ASSERT_GT(child, 0);
  close(fds[1]);
  int last = -1, i = 0;
  while (last < 200 && read(fds[0], &i, sizeof i) == sizeof i) last = i;
  ASSERT_GE(last, 200) << "the writer stopped early";
  kill(child, SIGKILL);
  EXPECT_EQ(ExitCode(child), 200 + SIGKILL);
  while (read(fds[0], &i, sizeof i) == sizeof i) last = i;  // what it reported before dying
  close(fds[0]);

  EXPECT_EQ(IntegrityCheck(path_), "ok");
  std::string error;
  ASSERT_EQ(Open(path_, &error), ERROR_SUCCESS) << error;
  HKEY key{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Killed", &key), ERROR_SUCCESS);
  for (int n = 0; n <= last; ++n) {
    DWORD v = 0, size = 4;
    ASSERT_EQ(RegQueryValueEx(key, Numbered(u"v", n).c_str(), nullptr, &v, &size), ERROR_SUCCESS) << n;
    ASSERT_EQ(v, DWORD(n));
    ASSERT_EQ(RegQueryValueEx(key, Numbered(u"blob", n).c_str(), nullptr, nullptr, &size), ERROR_SUCCESS) << n;
    ASSERT_EQ(size, 2000u);
  }
  DWORD v = 1;
  EXPECT_EQ(RegSetValueEx(key, u"after", REG_DWORD, &v, 4), ERROR_SUCCESS);
  RegCloseKey(key);
}

DWORD ReadDword(const char16_t* sub, const char16_t* name, LONG* result = nullptr) {
  HKEY key{};
  DWORD v = 0, size = 4;
  LONG r = RegOpenKeyEx(HKEY_CURRENT_USER, sub, &key);
  if (r == ERROR_SUCCESS) {
    r = RegQueryValueEx(key, name, nullptr, &v, &size);
    RegCloseKey(key);
  }
  if (result) *result = r;
  return v;
}

LONG WriteDword(const char16_t* sub, const char16_t* name, DWORD v) {
  HKEY key{};
  LONG r = RegCreateKeyEx(HKEY_CURRENT_USER, sub, &key);
  if (r != ERROR_SUCCESS) return r;
  r = RegSetValueEx(key, name, REG_DWORD, &v, 4);
  RegCloseKey(key);
  return r;
}

TEST_F(RegistryStore, TransactionScopeCommitsAllOrNothing) {
  ASSERT_EQ(WriteDword(u"Software\\Tx", u"old", 1), ERROR_SUCCESS);
  std::thread other;
  {
    Transaction tx;
    ASSERT_EQ(tx.status(), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Tx"), ERROR_SUCCESS);
    ASSERT_EQ(WriteDword(u"Software\\Tx", u"new", 2), ERROR_SUCCESS);
    LONG r = 0;
    EXPECT_EQ(ReadDword(u"Software\\Tx", u"new", &r), 2u);  // the scope sees its own writes
    // Another thread waits for the scope instead of seeing half of it.
    other = std::thread([] { EXPECT_EQ(ReadDword(u"Software\\Tx", u"old"), 1u); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }  // left without Commit
  other.join();
  LONG r = 0;
  EXPECT_EQ(ReadDword(u"Software\\Tx", u"old"), 1u);
  ReadDword(u"Software\\Tx", u"new", &r);
  EXPECT_EQ(r, ERROR_FILE_NOT_FOUND);

  {
    Transaction tx;
    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Tx"), ERROR_SUCCESS);
    {
      Transaction inner;
      ASSERT_EQ(WriteDword(u"Software\\Tx", u"new", 3), ERROR_SUCCESS);
      EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(tx.Commit(), ERROR_SUCCESS);
  }
  Reopen();
  EXPECT_EQ(ReadDword(u"Software\\Tx", u"new"), 3u);
  ReadDword(u"Software\\Tx", u"old", &r);
  EXPECT_EQ(r, ERROR_FILE_NOT_FOUND);

  // An inner scope that fails spoils the outer one.
  {
    Transaction tx;
    ASSERT_EQ(WriteDword(u"Software\\Tx", u"new", 4), ERROR_SUCCESS);
    { Transaction inner; }
    EXPECT_NE(tx.Commit(), ERROR_SUCCESS);
  }
  EXPECT_EQ(ReadDword(u"Software\\Tx", u"new"), 3u);
}

TEST_F(RegistryStore, AWriterKilledInsideATransactionLeavesTheOldValues) {
  ASSERT_EQ(WriteDword(u"Software\\Actions", u"Max", 7), ERROR_SUCCESS);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = Spawn(path_, [&] {
    close(fds[0]);
    Transaction tx;
    if (tx.status() != ERROR_SUCCESS) return 1;
    if (RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Actions") != ERROR_SUCCESS) return 2;
    if (WriteDword(u"Software\\Actions", u"Half", 1) != ERROR_SUCCESS) return 3;
    const char done = 1;
    if (write(fds[1], &done, 1) != 1) return 4;
    pause();  // killed here, before the commit
    return 0;
  });
  ASSERT_GT(child, 0);
  close(fds[1]);
  char done = 0;
  ASSERT_EQ(read(fds[0], &done, 1), 1);
  close(fds[0]);
  kill(child, SIGKILL);
  EXPECT_EQ(ExitCode(child), 200 + SIGKILL);
  std::string error;
  ASSERT_EQ(Open(path_, &error), ERROR_SUCCESS) << error;
  EXPECT_EQ(ReadDword(u"Software\\Actions", u"Max"), 7u);
  LONG r = 0;
  ReadDword(u"Software\\Actions", u"Half", &r);
  EXPECT_EQ(r, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, DamagedOrForeignFilesAreRefusedAndLeftAlone) {
  // A registry with enough data to span many pages, then damaged in the middle.
  HKEY key{};
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Quillora", &key), ERROR_SUCCESS);
  std::string big(64 * 1024, 'b');
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(RegSetValueEx(key, Numbered(u"big", i).c_str(), REG_BINARY, big.data(), DWORD(big.size())),
              ERROR_SUCCESS);
  RegCloseKey(key);
  Close();
  std::string damaged = ReadFile(path_);
  ASSERT_GT(damaged.size(), 64u * 1024);
  for (size_t i = 0; i < 4096 * 3; ++i) damaged[4096 + i] = char(i * 131 + 7);
  const std::string garbage = "this is not a database, but somebody's file\n" + std::string(5000, 'g');

  struct Case {
    const char* name;
    std::string bytes;
    bool sqlite;  // build a foreign SQLite database instead
  } cases[] = {
      {"damaged", damaged, false}, {"garbage", garbage, false}, {"tiny", "hi\n", false}, {"foreign", "", true}};
  for (const auto& c : cases) {
    std::string file = dir_ + "/" + c.name + ".db";
    if (c.sqlite) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      sqlite3_exec(db, "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES ('mine')", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    } else {
      std::ofstream(file, std::ios::binary) << c.bytes;
    }
    const std::string before = ReadFile(file);
    std::string error;
    EXPECT_EQ(Open(file, &error), ERROR_BADDB) << c.name;
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(ReadFile(file), before) << c.name;
  }
}

TEST_F(RegistryStore, DefaultPlaceFollowsTheDataFolderAndIsMadeOnFirstUse) {
  struct Env {
    const char* name;
    std::string saved;
    bool had;
  } env[] = {{"ORVANTO_HOME", "", false}, {"XDG_DATA_HOME", "", false}, {"HOME", "", false}};
  for (auto& e : env)
    if (const char* v = getenv(e.name)) e.saved = v, e.had = true;

  struct Case {
    const char* orvantoHome;
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/data/o", "/xdg", "/home/u", "/data/o/registry.db"},
      {nullptr, "/xdg", "/home/u", "/xdg/orvanto/registry.db"},
      {"", "relative", "/home/u", "/home/u/.local/share/orvanto/registry.db"},
  };
  auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
  for (const auto& c : cases) {
    set("ORVANTO_HOME", c.orvantoHome);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(DefaultPath(), c.expected);
  }

  // With nobody calling Open, the first call opens the default store and makes its folder.
  Close();
  std::string home = dir_ + "/not/yet/there";
  setenv("ORVANTO_HOME", home.c_str(), 1);
  HKEY key{};
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", &key), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(home + "/registry.db"));
  RegCloseKey(key);
  Close();

  for (auto& e : env) e.had ? setenv(e.name, e.saved.c_str(), 1) : unsetenv(e.name);
}

// The data folder's store is opened by the first call: a file there that holds no readable store is kept
// aside (never replaced), a new store is used and the log tells where the old one went. A store
// of another version is readable by that version: it is left as it is, and told once.
TEST_F(RegistryStore, AnUnreadableDefaultStoreIsKeptAsideAndLogged) {
  const char* saved = getenv("ORVANTO_HOME");
  const std::string savedHome = saved ? saved : "";
  Close();
  std::string damaged = ReadFile(path_);
  ASSERT_GT(damaged.size(), 4096u);
  for (size_t i = 100; i < damaged.size(); ++i) damaged[i] = char(i * 131 + 7);
  struct Case {
    const char* name;
    std::string bytes;
    const char* sql;  // a database made by SQLite instead
    bool keptAside;
  } cases[] = {
      {"damaged", damaged, nullptr, true},
      {"garbage", "this is not a database, but somebody's file\n" + std::string(5000, 'g'), nullptr, true},
      {"foreign", "", "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES ('mine')", true},
      {"another version", "", "PRAGMA application_id=1331057223; PRAGMA user_version=9; CREATE TABLE t(x)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string home = dir_ + "/" + c.name;
    const std::string file = home + "/registry.db";
    std::filesystem::create_directories(home);
    if (c.sql) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    } else {
      std::ofstream(file, std::ios::binary) << c.bytes;
    }
    const std::string before = ReadFile(file);
    setenv("ORVANTO_HOME", home.c_str(), 1);
    HKEY key{};
    // A process that only looks (its writes kept in memory) leaves the file where and as it is, and
    // starts from an empty store as the player would after keeping the file aside.
    KeepWritesInMemory();
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", &key), c.keptAside ? ERROR_SUCCESS : ERROR_BADDB);
    if (c.keptAside) RegCloseKey(key);
    KeepWritesInMemory(false);
    EXPECT_TRUE(ReadFile(file) == before) << "changed by a reader";
    for (const auto& e : std::filesystem::directory_iterator(home))
      EXPECT_FALSE(e.path().filename().string().starts_with("registry.db.kept-")) << "moved by a reader";
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", &key), c.keptAside ? ERROR_SUCCESS : ERROR_BADDB);
      if (c.keptAside) RegCloseKey(key);
    }
    Close();
    std::vector<std::string> kept;  // the kept file first, any companions after it
    for (const auto& e : std::filesystem::directory_iterator(home))
      if (e.path().filename().string().starts_with("registry.db.kept-")) kept.push_back(e.path().filename());
    std::sort(kept.begin(), kept.end());
    const std::string log = ReadFile(home + "/orvanto.log");
    if (c.keptAside) {
      ASSERT_FALSE(kept.empty()) << log;
      EXPECT_EQ(ReadFile(home + "/" + kept[0]), before);
      EXPECT_EQ(IntegrityCheck(file), "ok");
      EXPECT_NE(log.find("kept as " + home + "/" + kept[0]), std::string::npos) << log;
    } else {
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(ReadFile(file), before);
      EXPECT_NE(log.find(file), std::string::npos) << log;
      EXPECT_EQ(log.find(file), log.rfind(file)) << "told once: " << log;
    }
  }
  saved ? setenv("ORVANTO_HOME", savedHome.c_str(), 1) : unsetenv("ORVANTO_HOME");
}

// Every file of a folder, by name, with its bytes.
std::map<std::string, std::string> FolderFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  return files;
}

LONG SetNumber(const char16_t* name, DWORD value) {
  HKEY key{};
  LONG r = RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Looker", &key);
  if (r == ERROR_SUCCESS) r = RegSetValueEx(key, name, REG_DWORD, &value, sizeof value);
  RegCloseKey(key);
  return r;
}

// The value, or -1 when it cannot be read.
long long Number(const char16_t* name) {
  HKEY key{};
  DWORD value = 0, size = sizeof value, type = 0;
  LONG r = RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Looker", &key);
  if (r == ERROR_SUCCESS) r = RegQueryValueEx(key, name, &type, &value, &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? static_cast<long long>(value) : -1;
}

TEST_F(RegistryStore, WritesKeptInMemoryLeaveTheFileAsItWas) {
  struct Back {
    ~Back() { KeepWritesInMemory(false); }
  } back;
  ASSERT_EQ(SetNumber(u"Kept", 1), ERROR_SUCCESS);
  Close();
  const auto before = FolderFiles(dir_);

  // The process sees its own writes over the file's values; the file and its folder stay as they were.
  KeepWritesInMemory();
  ASSERT_EQ(Open(path_), ERROR_SUCCESS);
  EXPECT_EQ(Number(u"Kept"), 1);
  EXPECT_EQ(SetNumber(u"Kept", 2), ERROR_SUCCESS);
  EXPECT_EQ(SetNumber(u"New", 3), ERROR_SUCCESS);
  EXPECT_EQ(Number(u"Kept"), 2);
  EXPECT_EQ(Number(u"New"), 3);
  Close();
  EXPECT_EQ(FolderFiles(dir_), before);

  // Without a store nothing is made: the process starts from an empty one.
  const std::string none = dir_ + "/none/registry.db";
  ASSERT_EQ(Open(none), ERROR_SUCCESS);
  EXPECT_EQ(SetNumber(u"New", 4), ERROR_SUCCESS);
  EXPECT_EQ(Number(u"Kept"), -1);
  EXPECT_EQ(Number(u"New"), 4);
  Close();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/none"));

  // A writer that has the store open keeps its newest commits in its log: they are read too. The writer
  // holds the store until its pipe closes (so also when an assertion here fails).
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  KeepWritesInMemory(false);
  const pid_t pid = Spawn(path_, [&] {
    close(ready[0]);
    close(done[1]);
    char c = 0;
    if (SetNumber(u"Kept", 5) != ERROR_SUCCESS || write(ready[1], "w", 1) != 1) return 1;
    return read(done[0], &c, 1) >= 0 ? 0 : 1;
  });
  close(ready[1]);
  close(done[0]);
  struct Writer {
    pid_t pid;
    int ready, done;
    ~Writer() {
      close(done);
      close(ready);
      ExitCode(pid);
    }
  } writer{pid, ready[0], done[1]};
  char c = 0;
  ASSERT_EQ(read(writer.ready, &c, 1), 1) << "the writer did not write";
  ASSERT_TRUE(std::filesystem::exists(path_ + "-wal"));
  KeepWritesInMemory();
  ASSERT_EQ(Open(path_), ERROR_SUCCESS);
  EXPECT_EQ(Number(u"Kept"), 5);
  Close();
}

}  // namespace
}  // namespace regtest::platform_registry_store_test
