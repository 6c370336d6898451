// The suite through the real objects: the player core loads gen_suite.so from the program folder
// (orvanto-tool plugins), the start list (browse), and the browser drawn headless (render-browser): the start list, an
// empty level and its hint, the status line, dividing lines, pseudo rows and two-line album-art rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi_test_support.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_tool_test {
namespace {

// Runs orvanto-tool as a separate program and judges it by exit status, printed text or the
// picture it writes. Text must match exactly, order included, while pictures go through a golden
// comparison with a tolerance. A TestDir serves as the program's home, so runs sharing one see
// what earlier runs stored there, such as a scanned library, and a new one starts empty. The
// display is switched off in these runs, and the picture tests choose the screen through the
// device variable.
TEST(GenSuiteTool, ThePlayerLoadsTheRecordsFromTheProgramFolder) {
  TestDir home;
  const ToolRun run = RunTool(home, "plugins", "null", "ORVANTO_DISPLAY=none DBUS_SESSION_BUS_ADDRESS= XDG_RUNTIME_DIR= ");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Quillora Media Browser [gen_suite.so]\n"
            "Legacy Bluetooth Controls Plugin [gen_suite.so]\n"
            "Quillora Media Filter [gen_suite.so]\n"
            "Quillora Podcast Handler [gen_suite.so]\n"
            "Media Tag Helper Plugin [gen_suite.so]\n"
            "Quillora Media Search [gen_suite.so]\n"
            "Bluetooth Headset Plugin [gen_suite.so]\n"
            "Album Artwork Plugin [gen_suite.so]\n"
            "Quillora Lyrics Viewer [gen_suite.so]\n"
            "Plugin Updater 1.1 [gen_suite.so]\n"
            "Downloader Plugin [gen_suite.so]\n"
            "Podcast Subscription Plugin [gen_suite.so]\n"
            "Player State Plugin [gen_suite.so]\n");

  const ToolRun browse = RunTool(home, "browse", "null", "ORVANTO_DISPLAY=none ");
  ASSERT_EQ(browse.status, 0) << browse.err;
  // Each row is its text, a tab and a second column, which is empty for the whole start list.
  EXPECT_EQ(browse.out,
            "Songs\t\nArtist\t\nAlbum\t\nGenre\t\nYear\t\nContributing Artist\t\nVideos\t\nPodcasts\t\n"
            "Playlists\t\nWeb Guide\t\nSearch\t\nNow Playing\t\nSettings\t\n");
}

TEST(GenSuiteTool, DrawsTheBrowserAsTheGoldenPicturesHoldThem) {
  struct Case {
    std::string device;
    std::string arguments;
    std::string golden;
  };
  // The quote opened here is closed after the file name is added in the case list, so that the
  // shell sees one argument even if the path has spaces.
  const std::string rows = std::string(" --rows '") + ORVANTO_FIXTURES "/gen_suite/rows-";
  const std::string hint = " --hint 'Nothing is playing. Choose songs to play from the other views.'";
  std::vector<Case> cases;
  for (const auto& [device, size] : {std::pair{"pocketpc:240x320", "240x320"}, {"pocketpc:480x640,dpi=192", "480x640"}}) {
    // Seven argument sets on two devices make fourteen pictures, named like
    // browser-start-240x320.png. The first set has no arguments and draws the plain start list.
    for (const auto& [arguments, name] :
         std::initializer_list<std::pair<std::string, std::string>>{
             {"", "start"},
             {" --empty", "empty"},
             {hint, "hint"},
             {" --status", "status"},
             {" --set BrowserLineColor1=0xC00000 --set BrowserLineMix=256", "lines"},
             {rows + "pseudo.tsv'", "pseudo"},
             {rows + "art.tsv' --art", "art"}})
      cases.push_back({device, arguments, "browser-" + name + "-" + size + ".png"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // A new home for each picture keeps settings and other stored state of one run out of the
    // next.
    TestDir home;
    const std::string out = home / "browser.png";
    const ToolRun run = RunTool(home, "render-browser '" + out + "'" + c.arguments, "null",
                                "ORVANTO_DISPLAY=none ORVANTO_DEVICE=" + c.device + " ");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(picture) << error;
    gdi_test::ExpectMatchesGolden(*picture, std::string(ORVANTO_FIXTURES "/gen_suite/") + c.golden, 8);
  }
  TestDir home;
  // Each of these must end with an error status instead of drawing something else. The --art
  // switch is valid in the table above, but there it comes with --rows.
  for (const char* wrong : {" --art", " --rows", " --set BrowserLineMix", " --rows /nonexistent.tsv", " --bogus"})
    EXPECT_NE(RunTool(home, std::string("render-browser '") + (home / "x.png") + "'" + wrong, "null",
                      "ORVANTO_DISPLAY=none ").status, 0) << wrong;
  // The output path is required too.
  EXPECT_NE(RunTool(home, "render-browser", "null", "ORVANTO_DISPLAY=none ").status, 0);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_tool_test

namespace gen_suite::testing::gen_suite_tool_test {
namespace {

// A library scanned by the harness from the browse fixtures, walked by name as taps walk it.
TEST(GenSuiteTool, BrowseWalksAScannedLibraryAndDrawsItsLevels) {
  TestDir home;
  const std::string env = "ORVANTO_DISPLAY=none ";
  // The scan leaves its library in home, and the runs below find it there; that is why this test
  // keeps one home throughout.
  ASSERT_EQ(RunTool(home, std::string("scan '") + ORVANTO_FIXTURES "/browse'", "null", env).status, 0);
  struct Case {
    const char* path;
    const char* out;
  };
  // A path names one row per level, separated by slashes, so Artist/Band/All means three choices.
  // The expected text is the list that the last choice opens.
  const Case cases[] = {
      {"Artist", "All\t\nBand\t\nPiper\t\nSolo\t\n"},
      {"Artist/Band/All", "Shuffle All\t\nIntro\t\nEncore\t\nFirst\t\nDuet\t\n"},
      {"Album/Live (Solo)", "Blue\t\n"},
      // Art rows name the album artist too.
      {"Genre/Folk", "All\t\nHills (Piper)\t~~!~Piper\nVales (Piper)\t~~!~Piper\n"},
      {"Playlists", "New Playlist\t+1\nSave Current Playlist...\t+0\n"},
  };
  // Uses EXPECT, so one wrong level does not keep the others from being checked.
  for (const Case& c : cases) {
    const ToolRun run = RunTool(home, std::string("browse --path '") + c.path + "'", "null", env);
    EXPECT_EQ(run.status, 0) << c.path << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.path;
  }
  const ToolRun missing = RunTool(home, "browse --path 'Artist/Nobody'", "null", env);
  EXPECT_NE(missing.status, 0);
  // The message has to name the step that failed, not just report a failure.
  EXPECT_NE(missing.err.find("no row \"Nobody\""), std::string::npos) << missing.err;
  // A tap on a song plays it: the browser closes and lists nothing.
  const ToolRun played = RunTool(home, "browse --path 'Songs/Blue'", "null", env);
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, "");

  for (const auto& [device, size] : {std::pair{"pocketpc:240x320", "240x320"}, {"pocketpc:480x640,dpi=192", "480x640"}}) {
    // The second name goes into the golden file: Album on the small screen is compared with
    // browser-library-album-art-240x320.png.
    for (const auto& [path, name] : {std::pair{"Artist", "artist"}, {"Album", "album-art"}, {"Playlists", "playlists"},
                                   // The search page with nothing found: the start list's last rows do not
                                   // stay where the search box now stands.
                                   {"Search", "search"}}) {
      const std::string golden = std::string("browser-library-") + name + "-" + size + ".png";
      SCOPED_TRACE(golden);
      // The same file is written in each round. The status check below keeps a failed run from
      // being compared by means of the preceding picture.
      const std::string out = home / "browser.png";
      const ToolRun run = RunTool(home, "render-browser '" + out + "' --path '" + path + "'", "null",
                                  env + "ORVANTO_DEVICE=" + device + " ");
      ASSERT_EQ(run.status, 0) << run.err;
      std::string error;
      const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
      ASSERT_TRUE(picture) << error;
      gdi_test::ExpectMatchesGolden(*picture, std::string(ORVANTO_FIXTURES "/gen_suite/") + golden, 8);
    }
  }
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_tool_test
