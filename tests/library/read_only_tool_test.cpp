// The harness's commands that only look leave the data folder as it was, byte for byte, from their first
// run on a folder a scan has just filled (and on one that has nothing yet): the library is read as it
// stands, and the registry values they would write stay in their own process. A library an older
// version wrote is read as the player would read it once upgraded, and a file this program cannot
// read is refused; neither is changed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/event_names.h"
#include "library/library_sql.h"
#include "platform/ipc/named_event.h"
#include "support/env_guard.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace library_read_only_tool_test {
namespace {

namespace fs = std::filesystem;

// Every file below the folder, by its path there, with its bytes.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    files[fs::relative(it->path(), folder).string() + (it->is_directory() ? "/" : "")] =
        it->is_directory() ? "" : ReadText(it->path().string());
  return files;
}

// The names that differ between two looks at a folder.
std::string Changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    if (it == after.end())
      changes += " removed " + name;
    else if (it->second != bytes)
      changes += " changed " + name;
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) changes += " added " + name;
  return changes;
}

// Runs each command once on a data folder of its own (after a scan of a few tagged files when
// `scanned`): each leaves every file there as it was.
void LookWithEachCommand(bool scanned) {
  TestDir dir;
  const std::string data = dir / "data", music = dir / "music";
  fs::create_directories(data);
  fs::create_directories(music);
  fs::copy_file(ORVANTO_FIXTURES "/mp3/tagged.mp3", music + "/a.mp3");
  fs::copy_file(ORVANTO_FIXTURES "/aac/tags.m4a", music + "/b.m4a");
  fs::copy_file(ORVANTO_FIXTURES "/tags/tagged.ogg", music + "/c.ogg");
  fs::copy_file(ORVANTO_FIXTURES "/playlists/mixed.m3u", dir / "mixed.m3u");
  fs::copy_file(ORVANTO_FIXTURES "/xml/three.ospl", dir / "three.ospl");
  // The data folder is a folder of its own, apart from the runs' standard error.
  const std::string home = "env ORVANTO_HOME='" + data + "' ";
  if (scanned) ASSERT_EQ(RunTool(dir, "scan '" + music + "'", "null", home).status, 0);
  struct Case {
    std::string args;
    bool prints;  // gives lines from the scanned library
  };
  const Case cases[] = {
      {"info '" + music + "/a.mp3'", true},
      {"tags '" + music + "/b.m4a'", true},
      {"query --values Artist", true},
      {"query --sort Title", true},
      {"query '" + dir / "three.ospl" + "'", false},
      {"browse", true},
      {"state", false},
      {"playlist '" + dir / "mixed.m3u" + "'", true},
      {"playlist '" + dir / "three.ospl" + "'", false},
      {"list-folder '" + music + "'", true},
  };
  for (const Case& c : cases) {
    const auto before = Files(data);
    const ToolRun run = RunTool(dir, c.args, "null", home);
    EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
    if (scanned && c.prints) EXPECT_NE(run.out, "") << c.args;
    EXPECT_EQ(Changes(before, Files(data)), "") << c.args;
  }
}

TEST(ReadOnlyTool, LookingLeavesAScannedDataFolderAsItWas) { LookWithEachCommand(true); }

TEST(ReadOnlyTool, LookingMakesNothingInAnEmptyDataFolder) { LookWithEachCommand(false); }

// Beside a player that holds its library for writing (its commit under way), a look waits about a second
// in all, then says why it cannot answer; once the player is done, it answers. Bounded by the answered
// look's own time (a sanitized run on a loaded machine takes seconds) and a few seconds more, well below
// the minute a writer's connection waits.
TEST(ReadOnlyTool, LookingBesideAPlayerWritingTheLibraryGivesUpSoonAndSaysWhy) {
  constexpr double kAllowanceSeconds = 5.0;
  TestDir dir;
  const std::string data = dir / "data", music = dir / "music";
  fs::create_directories(data);
  fs::create_directories(music);
  fs::copy_file(ORVANTO_FIXTURES "/mp3/tagged.mp3", music + "/a.mp3");
  const std::string home = "env ORVANTO_HOME='" + data + "' ";
  ASSERT_EQ(RunTool(dir, "scan '" + music + "'", "null", home).status, 0);
  const auto look = [&](double* seconds) {
    const auto started = std::chrono::steady_clock::now();
    const ToolRun run = RunTool(dir, "query --values Artist", "null", home + "timeout -k 1 20 ");
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return run;
  };
  // A player runs for the data folder (it holds its instance event) and holds the library file.
  EnvGuard env;
  env.Set("ORVANTO_HOME", data);
  plat::ipc::NamedEvent instance = plat::ipc::NamedEvent::Create(orv::kEventInstance, true, true);
  ASSERT_TRUE(instance.valid());
  sqlite3* player = nullptr;
  ASSERT_EQ(sqlite3_open((data + "/metadata.db").c_str(), &player), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(player, "begin exclusive transaction;", nullptr, nullptr, nullptr), SQLITE_OK);

  double held = 0, after = 0;
  ToolRun run = look(&held);
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
  EXPECT_NE(run.err.find("the player running for this data folder is writing it; try again"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");

  EXPECT_EQ(sqlite3_exec(player, "commit transaction;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(player);
  run = look(&after);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Orvanto Tests\n");
  EXPECT_LT(held, after + kAllowanceSeconds) << "the look waited " << held << " s for the player; " << after
                                              << " s once it was done";
}

// Runs SQL on the library file as another program would, with the library's collation and functions.
void ChangeLibrary(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_TRUE(orv::RegisterLibrarySqlFunctions(db, nullptr, nullptr));
  char* message = nullptr;
  const int rc =
      sqlite3_exec(db, ("begin transaction;" + sql + "commit transaction;").c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

int64_t QueryInt(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  int64_t value = -1;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
    value = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// What schema 28 added to schema 27, taken out again; the tag indexes narrowed as older files had them.
constexpr char kSchema27[] =
    "drop index media_coll_idx; drop index media_type_idx; drop index media_subt_idx;"
    "alter table media drop column collection; alter table media drop column mediatype;"
    "alter table media drop column mediasubtype;"
    "drop index int_tag_idx; create index int_tag_idx on int_tags(tag);"
    "drop index date_tag_idx; create index date_tag_idx on date_tags(tag);"
    "drop index str_tag_idx; create index str_tag_idx on str_tags(tag);"
    "update config set value = 27 where name = 'schema';";
constexpr char kSchema26[] =
    "alter table media drop column configuration; update config set value = 26 where name = 'schema';";
constexpr char kOldConfiguration[] = "update config set value = 7 where name = 'version';";
// str_data as it was before its hash column: a unique index kept a second copy of every text.
constexpr char kNoStringHashes[] =
    "create table str_unhashed (strid INTEGER PRIMARY KEY AUTOINCREMENT, slen INTEGER, value VARCHAR,"
    " UNIQUE(slen, value));"
    "insert into str_unhashed (strid, slen, value) select strid, slen, value from str_data;"
    "drop table str_data; alter table str_unhashed rename to str_data;"
    "create index str_len_idx on str_data(slen);";

// A data folder a scan of three tagged files filled, and the look-only commands that answer from its
// library with what they answered there.
class OlderLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(music);
    fs::copy_file(ORVANTO_FIXTURES "/mp3/tagged.mp3", music + "/a.mp3");
    fs::copy_file(ORVANTO_FIXTURES "/aac/tags.m4a", music + "/b.m4a");
    fs::copy_file(ORVANTO_FIXTURES "/tags/tagged.ogg", music + "/c.ogg");
    fs::create_directories(scanned);
    ASSERT_EQ(RunTool(dir, "scan '" + music + "'", "null", Home(scanned)).status, 0);
    for (const std::string& args : commands) {
      const ToolRun run = RunTool(dir, args, "null", Home(scanned));
      ASSERT_EQ(run.status, 0) << args << ": " << run.err;
      ASSERT_NE(run.out, "") << args;
      answers[args] = run.out;
    }
  }

  static std::string Home(const std::string& data) { return "env ORVANTO_HOME='" + data + "' "; }

  // A copy of the scanned data folder whose library `change` made over.
  std::string DataFolder(const std::string& name, const std::function<void(const std::string&)>& change) {
    const std::string data = dir / name;
    fs::copy(scanned, data, fs::copy_options::recursive);
    change(data + "/metadata.db");
    return data;
  }

  TestDir dir;
  const std::string music = dir / "music", scanned = dir / "scanned";
  const std::vector<std::string> commands = {"query --values Artist", "query --sort Title",
                                             "query Album='Fixture Album'", "browse --path Artist",
                                             "browse --path Album"};
  std::map<std::string, std::string> answers;
};

TEST_F(OlderLibraryTest, LookingReadsALibraryOfAnOlderFormAndLeavesItAsItWas) {
  const struct {
    const char* name;
    std::string sql;
  } forms[] = {
      {"schema 27", kSchema27},
      {"schema 26, older configuration, no string hashes",
       std::string(kSchema27) + kSchema26 + kOldConfiguration + kNoStringHashes},
      {"older configuration version", kOldConfiguration},
      {"str_data without its hash column", kNoStringHashes},
  };
  int n = 0;
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const std::string data =
        DataFolder("older" + std::to_string(n++), [&](const std::string& file) { ChangeLibrary(file, form.sql); });
    const auto before = Files(data);
    for (const std::string& args : commands) {
      const ToolRun run = RunTool(dir, args, "null", Home(data));
      EXPECT_EQ(run.status, 0) << args << ": " << run.err;
      EXPECT_EQ(run.out, answers[args]) << args;
      EXPECT_EQ(Changes(before, Files(data)), "") << args;
    }
  }
}

// A file this program cannot read is refused plainly, and neither changed nor put aside as the
// player would put it aside.
TEST_F(OlderLibraryTest, LookingRefusesALibraryItCannotReadAndLeavesItAsItWas) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
  } forms[] = {
      {"newer schema",
       [](const std::string& file) { ChangeLibrary(file, "update config set value = 29 where name = 'schema';"); }},
      {"newer schema needing an older upgrade",
       [](const std::string& file) {
         ChangeLibrary(file, std::string(kNoStringHashes) + "update config set value = 29 where name = 'schema';");
       }},
      {"header smashed",
       [](const std::string& file) {
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         f.write("garbage garbage!", 16);
       }},
      // Only the upgrade reads the table: the damage is found in the copy.
      {"schema 26 with its media table smashed",
       [](const std::string& file) {
         ChangeLibrary(file, std::string(kSchema27) + kSchema26);
         const int64_t at = (QueryInt(file, "select rootpage from sqlite_master where name='media';") - 1) *
                            QueryInt(file, "pragma page_size;");
         ASSERT_GT(at, 0);
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(at);
         f.write("garbage garbage!", 16);
       }},
  };
  int n = 0;
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const std::string data = DataFolder("unreadable" + std::to_string(n++), form.change);
    const auto before = Files(data);
    for (const std::string& args : {"query --values Artist", "browse --path Artist"}) {
      const ToolRun run = RunTool(dir, args, "null", Home(data));
      EXPECT_NE(run.status, 0) << args << ": " << run.out;
      EXPECT_NE(run.err.find("the library in the data folder cannot be opened"), std::string::npos)
          << args << ": " << run.err;
      EXPECT_EQ(run.out, "") << args;
      EXPECT_EQ(Changes(before, Files(data)), "") << args;
    }
  }
}

}  // namespace
}  // namespace library_read_only_tool_test
