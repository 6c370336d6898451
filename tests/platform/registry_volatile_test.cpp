// The published player state lives in a store in the runtime folder (which is memory): writing it leaves the data folder's
// store untouched, while every other key still goes there, and other processes read the state and hear of
// its changes as before.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/env_guard.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace regtest::platform_registry_volatile_test {
namespace {

const char16_t* const kState = u"System\\State\\Orvanto";

class RegistryVolatile : public ::testing::Test {
 protected:
  RegistryVolatile() {
    env.Set("XDG_RUNTIME_DIR", run.path());
    env.Set("ORVANTO_HOME", home.path());
    std::string error;
    EXPECT_EQ(Open(home / "registry.db", &error), ERROR_SUCCESS) << error;
  }
  ~RegistryVolatile() override { Close(); }

  // The data folder's store as it stands on disk: its change counter and how many values it holds.
  std::pair<std::int64_t, std::int64_t> MainStore() const {
    std::pair<std::int64_t, std::int64_t> out{-1, -1};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((home / "registry.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT (SELECT changes FROM meta), (SELECT count(*) FROM vals)", -1, &st, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        out = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)};
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }
  // The store files the runtime folder holds.
  int RuntimeStores() const {
    int n = 0;
    std::error_code ec;
    for (const auto& folder : std::filesystem::directory_iterator(run.path(), ec))
      for (const auto& file : std::filesystem::directory_iterator(folder.path(), ec))
        n += file.path().extension() == ".db";
    return n;
  }

  TestDir home;
  TestDir run{"/dev/shm"};  // a runtime folder in memory, as the session manager makes it
  EnvGuard env;
};

TEST_F(RegistryVolatile, StateValuesStayOutOfTheDataFoldersStoreAndOtherKeysGoThere) {
  // Keys beside and above the state key are ordinary ones.
  HKEY parent{};
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"System\\State", &parent), ERROR_SUCCESS);
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, u"System\\State\\Phone", u"Status", 1), S_OK);
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, u"System\\State\\OrvantoX", u"State", 1), S_OK);
  const auto before = MainStore();
  ASSERT_EQ(before.second, 2);

  // An hour of position updates in a few hundred writes, through each way the publisher and readers reach
  // the key: the root and a path, a handle of the key, and a handle of its parent with the rest of the path.
  for (DWORD ms = 0; ms < 300; ++ms) ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"Position", ms), S_OK);
  ASSERT_EQ(RegistrySetString(HKEY_CURRENT_USER, u"SYSTEM\\state\\orvanto", u"Title", u"Song"), S_OK);
  HKEY key{};
  ASSERT_EQ(RegOpenKeyEx(parent, u"Orvanto", &key), ERROR_SUCCESS);
  const DWORD state = 0x200000;
  ASSERT_EQ(RegSetValueEx(key, u"State", REG_DWORD, &state, 4), ERROR_SUCCESS);
  HKEY sub{};
  ASSERT_EQ(RegCreateKeyEx(key, u"Deeper", &sub), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(sub, u"Value", REG_DWORD, &state, 4), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
  std::vector<NamedValue> values;
  ASSERT_EQ(ReadValues(key, &values), ERROR_SUCCESS);
  EXPECT_EQ(values.size(), 3u);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
  ASSERT_EQ(RegistryDeleteValue(HKEY_CURRENT_USER, kState, u"Title"), S_OK);

  EXPECT_EQ(MainStore(), before) << "the data folder's store was written";
  EXPECT_EQ(RuntimeStores(), 1);
  DWORD position = 0;
  ASSERT_EQ(RegistryGetDWORD(HKEY_CURRENT_USER, kState, u"Position", &position), S_OK);
  EXPECT_EQ(position, 299u);

  // Another process of the same data folder sees them, the way the Today item and the harness read them.
  const ToolRun shown = RunTool(home, "state");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "State=2097152\nPosition=299\n");

  // Deleting the key takes the values with it; the data folder's store keeps its own keys.
  ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, kState), ERROR_SUCCESS);
  EXPECT_EQ(RegistryGetDWORD(HKEY_CURRENT_USER, kState, u"Position", &position),
            HResultFromWin32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(MainStore(), before);
}

// The runtime folder is memory: the store of a data folder that is gone goes too when another opens.
TEST_F(RegistryVolatile, TheStoreOfAGoneDataFolderIsRemoved) {
  {
    TestDir gone;
    ASSERT_EQ(Open(gone / "registry.db"), ERROR_SUCCESS);
    ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"Position", 1), S_OK);
    Close();
  }
  {
    TestDir kept;
    ASSERT_EQ(Open(kept / "registry.db"), ERROR_SUCCESS);
    ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"Position", 2), S_OK);
    EXPECT_EQ(RuntimeStores(), 1) << "the gone folder's store is still there";
    Close();
  }
  ASSERT_EQ(Open(home / "registry.db"), ERROR_SUCCESS);
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"Position", 3), S_OK);
  EXPECT_EQ(RuntimeStores(), 1);
}

// A data folder's store removed while its player runs does not make the player's state an orphan: another
// process that opens a store leaves it, and readers still see what the player publishes.
TEST_F(RegistryVolatile, TheStoreOfARunningPlayerStaysWhenItsDataFoldersStoreIsRemoved) {
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"Position", 1), S_OK);
  ASSERT_EQ(::unlink((home / "registry.db").c_str()), 0);
  TestDir other;
  const ToolRun elsewhere = RunTool(other, "state");
  ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_EQ(RuntimeStores(), 2) << "the running player's store was removed as an orphan";
  ASSERT_EQ(RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"Position", 2), S_OK);
  const ToolRun shown = RunTool(home, "state");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "Position=2\n");

  // Once the player has closed it, the store of a gone data folder is an orphan again.
  Close();
  const ToolRun after = RunTool(other, "state");
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(RuntimeStores(), 1);
}

TEST_F(RegistryVolatile, AnotherProcessesWritesArriveAsNotifications) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  Close();  // the child must not inherit an open store
  const std::string path = home / "registry.db";
  const pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(1);
    if (Open(path) != ERROR_SUCCESS) _exit(2);
    for (DWORD v = 1; v <= 3; ++v)
      if (RegistrySetDWORD(HKEY_CURRENT_USER, kState, u"State", v) != S_OK) _exit(3);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  close(go[0]);
  ASSERT_EQ(Open(path), ERROR_SUCCESS);
  const auto before = MainStore();
  Inbox<DWORD> inbox;
  HREGNOTIFY watch{};
  ASSERT_EQ(RegistryNotifyCallback(
                HKEY_CURRENT_USER, kState, u"State", [&](const Change& c) { inbox.Put(c.dword); }, nullptr, &watch),
            S_OK);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(inbox.WaitFor([](auto& v) { return !v.empty() && v.back() == 3u; }))
      << "heard " << inbox.Items().size() << " changes";
  EXPECT_EQ(RegistryCloseNotification(watch), S_OK);
  EXPECT_EQ(MainStore(), before);
}

}  // namespace
}  // namespace regtest::platform_registry_volatile_test
