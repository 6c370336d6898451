// orvanto-tool query over a library that `orvanto-tool scan` filled: the values of a tag, the items
// that match, their sort and limit, and the refusals.
#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace orv::testing::library_query_tool_test {
namespace {

namespace fs = std::filesystem;

// Runs orvanto-tool as a separate command on a scratch folder and checks its exit status, output
// and error text. The constructor copies three tagged files into the music folder and SetUp has
// the tool scan them, since a query needs a library that an earlier run has filled. Expected
// values mostly come from the tool's tags command instead of being written out, so both commands
// must agree on them.
class QueryTool : public LibraryTest {
 protected:
  QueryTool() {
    fs::create_directories(music);
    fs::copy_file(ORVANTO_FIXTURES "/mp3/tagged.mp3", music + "/a.mp3");
    fs::copy_file(ORVANTO_FIXTURES "/aac/tags.m4a", music + "/b.m4a");
    fs::copy_file(ORVANTO_FIXTURES "/tags/tagged.ogg", music + "/c.ogg");
  }
  void SetUp() override { ASSERT_EQ(RunTool(dir, "scan '" + music + "'").status, 0); }

  // The value of one "Name=value" line that `orvanto-tool tags` prints for the file.
  std::string TagOf(const std::string& file, const std::string& name) {
    std::istringstream lines(RunTool(dir, "tags '" + music + "/" + file + "'").out);
    // Looking for the name with its = at the very start of a line keeps Album from matching a
    // longer name such as Album artist; the first match wins.
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return "";
  }

  std::string music = dir / "music";
};

TEST_F(QueryTool, ListsValuesAndItems) {
  const std::string artist = TagOf("a.mp3", "Artist"), album = TagOf("c.ogg", "Album");
  ASSERT_FALSE(artist.empty());
  ASSERT_FALSE(album.empty());
  // The set drops repeated artists and sorts by byte value, which is the list the tool must print,
  // one line per value.
  std::set<std::string> artists;
  for (const char* file : {"a.mp3", "b.m4a", "c.ogg"}) artists.insert(TagOf(file, "Artist"));
  std::string expected;
  for (const std::string& a : artists) expected += a + "\n";

  ToolRun run = RunTool(dir, "query --values Artist");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);

  // Another file may share the artist, so the album is searched for in the output, not taken as
  // all of it.
  run = RunTool(dir, "query --values Album 'Artist=" + TagOf("c.ogg", "Artist") + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(album + "\n"), std::string::npos) << run.out;

  // Every item, as path<TAB>display title; sorted by title, then only the first by the library's order.
  run = RunTool(dir, "query --sort 'Display title'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, music + "/a.mp3\t" + TagOf("a.mp3", "Display title") + "\n" + music + "/b.m4a\t" +
                         TagOf("b.m4a", "Display title") + "\n" + music + "/c.ogg\t" + TagOf("c.ogg", "Display title") +
                         "\n");
  run = RunTool(dir, "query --limit 1");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);

  run = RunTool(dir, "query 'Album=" + album + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, music + "/c.ogg\t" + TagOf("c.ogg", "Display title") + "\n");

  // A quote in a value is only text.
  run = RunTool(dir, "query \"Artist=x' or '1'='1\"");
  ASSERT_EQ(run.status, 0) << run.err;
  // No match is a success with empty output. Taken as SQL, the or part would be true for every
  // item.
  EXPECT_EQ(run.out, "");
}

TEST_F(QueryTool, Refusals) {
  struct Case {
    const char* args;
    const char* error;
  };
  // The list.ospl cases show an order of checks: the test makes no such file for either, but with
  // --limit the tool complains of the option, not of the file.
  const Case cases[] = {
      {"query --values Nope", "unknown tag \"Nope\""},
      {"query Nope=1", "unknown tag \"Nope\""},
      {"query --limit 0", "--limit takes a count above 0, not \"0\""},
      {"query --limit x", "--limit takes a count above 0, not \"x\""},
      {"query --sort", "--sort needs a value"},
      {"query --values Artist --limit 2", "--sort and --limit list items, not values"},
      {"query list.ospl", "cannot open list.ospl"},
      {"query list.ospl --limit 2", "a smart playlist file stands alone"},
      {"query stray", "usage: orvanto-tool query"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(dir, c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.args << ": " << run.err;
  }
}

}  // namespace
}  // namespace orv::testing::library_query_tool_test
