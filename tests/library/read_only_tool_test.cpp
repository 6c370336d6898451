// The harness's commands that only look leave the data folder as it was, byte for byte, from their first
// run on a folder a scan has just filled (and on one that has nothing yet): the library is read as it
// stands, and the registry values they would write stay in their own process.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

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

}  // namespace
}  // namespace library_read_only_tool_test
