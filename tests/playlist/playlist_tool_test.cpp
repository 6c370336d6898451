// The harness prints a playlist file's entries as loaded.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/test_dir.h"
#include "test_paths.h"

namespace playlist_playlist_tool_test {

namespace {

// Runs the tool through the shell and returns what it printed. The arguments go into the command
// as they are, so callers put their own quotes around paths. If the pipe cannot be opened, status
// keeps the caller's value, which is why tests start it at a value they do not expect.
std::string RunTool(const std::string& args, const TestDir& home, int* status, bool withStderr = false,
                    const std::string& folder = ".") {
  // With && a failed cd ends the command with an error instead of running the tool in the wrong
  // folder.
  const std::string command = "cd '" + folder + "' && ORVANTO_HOME='" + home.path() +
                              "' '" ORVANTO_BIN_DIR "/orvanto-tool' playlist " + args +
                              (withStderr ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[4096];
  // The output is read to its end before the pipe is closed, so the tool can finish writing and
  // its exit status is its own. Appending by count keeps any zero bytes.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

TEST(PlaylistTool, PrintsTheEntries) {
  TestDir home;
  int status = -1;
  const std::string fixtures = ORVANTO_FIXTURES "/playlists";
  // The columns are address, title and length in milliseconds. The first entry comes out joined to
  // the folder of the playlist file, while the absolute path and the URL are printed unchanged.
  EXPECT_EQ(RunTool("'" + fixtures + "/mixed.m3u'", home, &status), fixtures +
                                                                        "/music/a.mp3\tSong A\t215000\n"
                                                                        "http://radio.example/live\tRadio\t-1\n"
                                                                        "/abs/c.ogg\t\t-2\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RunTool("'" + fixtures + "/small.pls'", home, &status), "/abs/a.mp3\tA\t61000\n");
  EXPECT_EQ(status, 0);
}

// XML documents with the player's core answering which types play: request lines after a URL print
// as blanks, and entries that lead further end with "more".
TEST(PlaylistTool, PrintsWhatDocumentsAdd) {
  TestDir home;
  int status = -1;
  const std::string fixtures = ORVANTO_FIXTURES "/xml";
  // The last length is the largest 32-bit signed value: a longer time is held there and does not
  // wrap to a negative one.
  EXPECT_EQ(RunTool("'" + fixtures + "/podcast.rss'", home, &status),
            "http://garden.example/ep1.mp3\tRoses\t3723000\n"
            "http://garden.example/ep2.xyz\t(May not play) Tulips\t123000\n"
            "http://garden.example/ep3.mp3\tBulbs 3\t45000\n"
            "http://garden.example/ep4.html\tShow notes only\t-1\tmore\n"
            "http://garden.example/ep5.mp3\tVery long\t2147483647\n");
  EXPECT_EQ(status, 0);
  // The first two lines come from one entry with two references, so they share its author and
  // title.
  EXPECT_EQ(RunTool("'" + fixtures + "/entries.asx'", home, &status),
            "http://media.example/one.wma\tBand - First\t-2\n"
            "mms://media.example/one-b.wma\tBand - First\t-2\n" +
                fixtures + "/music/two.mp3\tSecond\t-2\n" + "http://media.example/three.mp3?a=1&b=2\t\t-2\n");
  // CR and LF each print as one blank, which gives the two blanks on either side of the branch
  // line.
  EXPECT_EQ(RunTool("'" + fixtures + "/radio.opml'", home, &status),
            fixtures + "/radio.opml  X-OPML-Branch: Music  \tMusic\t-1\tmore\n" + "/home/user/secret.mp3\tLocal\t-2\n");
}

TEST(PlaylistTool, UnreadableFileFails) {
  TestDir home;
  int status = 0;
  // Standard error is merged in, so the single line counted below is the error message, with no
  // entries beside it.
  const std::string out = RunTool("'" + home.path() + "/missing.m3u'", home, &status, true);
  EXPECT_NE(status, 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("missing.m3u"), std::string::npos);
  // Naming no file at all is an error too.
  RunTool("", home, &status);
  EXPECT_NE(status, 0);
}

// Relative to the current folder, under a name that is not UTF-8 (Latin-1 bytes, as on an old disk).
TEST(PlaylistTool, TakesRelativeAndLatin1Names) {
  TestDir home;
  // A hexadecimal escape takes in every hex digit that follows it. Here the dot ends it, so the
  // name holds the single byte E9.
  WriteText(home / "caf\xE9.pls", "[playlist]\nFile1=/abs/a.mp3\nTitle1=A\nLength1=61\nNumberOfEntries=1\n");
  int status = -1;
  // The test folder is also the current folder, so the bare name is found. Length1=61 is in
  // seconds and prints as 61000 milliseconds.
  EXPECT_EQ(RunTool("'caf\xE9.pls'", home, &status, true, home.path()), "/abs/a.mp3\tA\t61000\n");
  EXPECT_EQ(status, 0);
  const std::string out = RunTool("'gone.pls'", home, &status, true, home.path());
  EXPECT_NE(status, 0);
  EXPECT_EQ(out, "orvanto-tool: cannot open gone.pls: no such file\n");
}

// Documents as a hostile server or a careless writer makes them, one run of the harness each.
struct HostileDocument {
  const char* name;
  // A function rather than a string, so each document is built only when its own test runs.
  std::string (*bytes)();
  std::string entries;  // the folder of the document stands for "@"
};

class PlaylistToolHostile : public ::testing::TestWithParam<HostileDocument> {};

TEST_P(PlaylistToolHostile, ListsOnlyWhatIsSound) {
  const HostileDocument& c = GetParam();
  TestDir home;
  WriteText(home / c.name, c.bytes());
  std::string entries = c.entries;
  // Only the first "@" is replaced, so an expected text may hold one at most. The folder is not
  // known until the test has made it.
  if (const std::size_t at = entries.find('@'); at != std::string::npos) entries.replace(at, 1, home.path());
  int status = -1;
  // The / binds tighter than +, so the path is joined before the quotes are put around it.
  EXPECT_EQ(RunTool("'" + home / c.name + "'", home, &status), entries);
  EXPECT_EQ(status, 0);
}

// Writes the byte-order mark FE FF and then each unit with its high byte first, so U+00C9 becomes
// 00 C9. Surrogates need no special care, as units are copied one by one.
std::string Utf16Be(std::u16string_view text) {
  std::string out = "\xFE\xFF";
  for (char16_t c : text) out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PlaylistToolHostile,
    ::testing::Values(
        HostileDocument{"be.asx",
                        [] {
                          // The document goes in as UTF-16, but the tool prints UTF-8, which is
                          // what the expected line holds.
                          return Utf16Be(
                              u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<asx version=\"3.0\"><entry><title>"
                              u"\u00c9t\u00e9</title><ref href=\"http://media.example/a.mp3\"/></entry></asx>\n");
                        },
                        "http://media.example/a.mp3\t\u00c9t\u00e9\t-2\n"},
        // Invalid XML, read line by line: each value ends at its own quote.
        HostileDocument{"dup.asx",
                        [] {
                          // An attribute given twice makes the XML ill-formed. The line reader
                          // that takes over keeps the first href of the line and lists nothing for
                          // the second.
                          return std::string("<asx version=\"3.0\">\n<entry>\n<ref href=\"http://x/0\" "
                                             "href=\"http://x/1\"/>\n</entry>\n</asx>\n");
                        },
                        "http://x/0\t\t-2\n"},
        // A URL holding CR or LF is refused, not joined into one address.
        HostileDocument{"crlf.asx",
                        [] {
                          // The break is written as character references, so it appears only once
                          // the XML is decoded. A check on the raw text would not see it. The
                          // entry after it is still listed.
                          return std::string(
                              "<asx version=\"3.0\"><entry><ref href=\"http://x/a.mp3&#13;&#10;Host: evil\"/></entry>"
                              "<entry><ref href=\"http://x/b.mp3\"/></entry></asx>");
                        },
                        "http://x/b.mp3\t\t-2\n"},
        HostileDocument{"crlf.rss",
                        [] {
                          // A lone LF is enough to refuse the address. The whole item goes with
                          // it, so title A is not printed either.
                          return std::string(
                              "<rss><channel><item><title>A</title><enclosure url=\"http://x/a.mp3&#10;Host: evil\" "
                              "type=\"audio/mpeg\"/></item><item><title>B</title><enclosure url=\"http://x/b.mp3\" "
                              "type=\"audio/mpeg\"/></item></channel></rss>");
                        },
                        "http://x/b.mp3\tB\t-2\n"},
        // Deeply nested outlines read in linear time; the one outline of the body is listed as a folder.
        HostileDocument{"nested.opml",
                        [] {
                          std::string nested = "<opml><body>";
                          // 20000 levels would overflow a reader that recursed without limit. Only
                          // the outermost outline is listed, and its children are left to the
                          // branch address.
                          for (int i = 0; i < 20000; ++i) nested += "<outline text=\"a\">";
                          for (int i = 0; i < 20000; ++i) nested += "</outline>";
                          return nested + "</body></opml>";
                        },
                        "@/nested.opml  X-OPML-Branch: a  \ta\t-1\tmore\n"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest allows only letters, digits and underscores in these names, so crlf.asx becomes
      // crlf_asx. Keeping the extension tells it apart from crlf_rss.
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

}  // namespace

}  // namespace playlist_playlist_tool_test
