// orvanto-tool render-skin draws the built-in skin and the default packages as the player fits them,
// reports a skin script's faults with the file and line, and falls back to the built-in skin.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "silent_wave.h"
#include "skin_package_writer.h"
#include "support/bmp_writer.h"
#include "test_paths.h"

namespace skin_render_skin_tool_test {

namespace {

namespace fs = std::filesystem;

class RenderSkinTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanto-render-skin-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool on a device of that size; its exit status, with stdout and stderr in *output.
  int Run(const std::string& device, const std::string& arguments, std::string* output,
          const std::string& subcommand = "render-skin") {
    const std::string command = "ORVANTO_DISPLAY=none ORVANTO_DEVICE=" + device + " ORVANTO_HOME='" + dir_ +
                                "/home' '" ORVANTO_BIN_DIR "/orvanto-tool' " + subcommand + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output->append(buf, n);
    return pclose(pipe);
  }

  plat::gdi::RgbImage Picture(const std::string& path) {
    std::string error;
    auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(path), &error);
    EXPECT_TRUE(image) << error;
    return image ? *image : plat::gdi::RgbImage{};
  }

  std::string dir_;
};

TEST_F(RenderSkinTool, DrawsTheBuiltInSkinAndTheDefaultPackagesAsTheGoldenPicturesHoldThem) {
  struct Case {
    const char* device;
    std::string package;
    const char* golden;
  };
  const Case cases[] = {
      {"pocketpc:240x320", "", "builtin-240x320.png"},
      {"pocketpc:480x640", ORVANTO_BIN_DIR "/default-480x640.osz", "default-480x640.png"},
      {"pocketpc:320x240", ORVANTO_BIN_DIR "/default-320x240.osz", "default-320x240.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string out = dir_ + "/" + c.golden;
    std::string output;
    ASSERT_EQ(Run(c.device, (c.package.empty() ? "" : "'" + c.package + "' ") + "'" + out + "'", &output), 0) << output;
    EXPECT_EQ(output, "");
    gdi_test::ExpectMatchesGolden(Picture(out), std::string(ORVANTO_FIXTURES "/skin/") + c.golden, 8);
  }
}

// The skin's menus as TrackSkinMenu shows them over the built-in skin; a tapped MENU control opens the
// same popup.
TEST_F(RenderSkinTool, DrawsTheSkinMenusAsTheGoldenPicturesHoldThem) {
  struct Case {
    const char* device;
    const char* arguments;
    const char* golden;
  };
  const Case cases[] = {
      {"pocketpc:240x320", "main --hot 2", "popup-menu-main-240x320.png"},
      {"pocketpc:480x640,dpi=192", "main --hot 2", "popup-menu-main-480x640.png"},
      {"pocketpc:240x320", "sample-horizontal --hot 3", "popup-menu-sample-horizontal-240x320.png"},
      {"pocketpc:480x640,dpi=192", "sample-horizontal --hot 3", "popup-menu-sample-horizontal-480x640.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string out = dir_ + "/" + c.golden;
    const std::string name = std::string(c.arguments).substr(0, std::string(c.arguments).find(' '));
    std::string output;
    const std::string rest = std::string(c.arguments).substr(name.size());
    ASSERT_EQ(Run(c.device, name + " '" + out + "'" + rest, &output, "render-menu"), 0) << output;
    gdi_test::ExpectMatchesGolden(Picture(out), std::string(ORVANTO_FIXTURES "/skin/") + c.golden, 8);
  }
}

TEST_F(RenderSkinTool, TapsAControlIntoItsMenuAndRefusesWhatIsNotThere) {
  std::string output;
  const std::string tapped = dir_ + "/tapped.png";
  ASSERT_EQ(Run("pocketpc:240x320", "'" + tapped + "' --tap MENU", &output), 0) << output;
  // The main menu shows over the dimmed skin: the picture is the main menu's at its place.
  gdi_test::ExpectMatchesGolden(Picture(tapped), ORVANTO_FIXTURES "/skin/popup-menu-tapped-240x320.png", 8);
  output.clear();
  EXPECT_NE(Run("pocketpc:240x320", "'" + dir_ + "/none.png' --tap NOSUCHCONTROL", &output), 0);
  EXPECT_NE(output.find("the skin has no control NOSUCHCONTROL"), std::string::npos) << output;
  output.clear();
  EXPECT_NE(Run("pocketpc:240x320", "menus '" + dir_ + "/x.png'", &output, "render-menu"), 0);
  EXPECT_NE(output.find("main, seek, eqpresets, equalizer, play, sample, sample-horizontal"), std::string::npos)
      << output;
}

TEST_F(RenderSkinTool, ReportsScriptFaultsWithFileAndLineAndFallsBackToTheBuiltInSkin) {
  const std::string faulty = dir_ + "/faulty.osz";
  std::ofstream(faulty, std::ios::binary) << skin_test::StoredZip(
      {{"script.txt", "' a skin with two faulty lines\nBUTTON PLAY,101,101\n\nButton STOP\nPRAGMA_VALUE 2 1\n"}});
  std::string output;
  ASSERT_EQ(Run("pocketpc:240x320", "'" + faulty + "' '" + dir_ + "/faulty.png'", &output), 0) << output;
  EXPECT_EQ(output, faulty + ": error parsing REGION, line 2.  Continue processing script?\n" + faulty +
                        ": unknown first token, line 3.  Continue processing script?\n");

  const std::string broken = dir_ + "/broken.osz";
  std::ofstream(broken) << "not a package";
  output.clear();
  const std::string out = dir_ + "/broken.png";
  ASSERT_EQ(Run("pocketpc:240x320", "'" + broken + "' '" + out + "'", &output), 0) << output;
  EXPECT_EQ(output, broken + ": the skin does not load; the built-in skin is shown\n");
  gdi_test::ExpectMatchesGolden(Picture(out), ORVANTO_FIXTURES "/skin/builtin-240x320.png", 8);

  output.clear();
  EXPECT_NE(Run("pocketpc:240x320", "", &output), 0);
  EXPECT_NE(output.find("usage: render-skin [PACKAGE] OUT.png"), std::string::npos) << output;
}

// Numbers at the 32-bit extremes in every kind of line: the skin loads and paints within the screen at
// once (a DIAL with such radii once took a minute of drawing) and nothing spills outside the elements.
TEST_F(RenderSkinTool, LinesWithExtremeNumbersLoadAndPaintOnlyWhatLiesOnTheScreen) {
  const plat::gdi::COLORREF blue = plat::gdi::RGB(0, 0, 200);
  auto bmp = [](int w, int h, plat::gdi::COLORREF c) {
    const std::vector<uint8_t> bytes = bmp_test::EncodeBmp24(w, h, [c](int, int) { return c; });
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string script =
      "BITMAP 100,back.bmp\n"
      "BITMAP 101,face.bmp\n"
      "ALPHA 601,glyphs.bmp,2147483647,2147483647,0\n"
      "BACKGROUND 100\n"
      "LABEL SONGTITLE,100,601,RECT[2147483647;2147483647;-2147483648;-2147483648]\n"
      "LABEL2 TRACKVIEW,100,601,RECT[0;0;10;10],-2147483648,-2147483648,2147483647,2147483647,2147483647,0\n"
      "ONOFF REPEAT,101,101,101,101,RECT[0;0;9;9],2147483647,-2147483648,2147483647,2147483647,-2147483648,"
      "2147483647,1,1,1,1,1,1\n"
      "PANEL EQPANEL,eq.txt,-2147483648,-2147483648,2147483647,2147483647,1,2147483647,-2147483648\n"
      "DIAL BALANCE,100,101,RECT[0;0;100;100],-1,-1,2147483647,-2147483648,1,-2147483648,2147483647,-5,-5\n"
      "DIAL VOLUME,100,101,RECT[0;0;100;100],0,270,0,100,0,1,"
      "POLY[-2147483648;0;2147483647;2147483647;0;-2147483648],-1,2147483647,0000C8\n";
  const std::string package = dir_ + "/extremes.osz";
  std::ofstream(package, std::ios::binary) << skin_test::StoredZip(
      {{"script.txt", script},
       {"back.bmp", bmp(240, 320, blue)},
       {"face.bmp", bmp(64, 64, plat::gdi::RGB(200, 0, 0))},
       {"glyphs.bmp", bmp(64, 8, plat::gdi::RGB(255, 255, 255))},
       {"eq.txt", "BACKGROUND 100\nLABEL X,100,601,RECT[-2147483648;-2147483648;2147483647;2147483647]\n"}});
  const std::string out = dir_ + "/extremes.png";
  std::string output;
  ASSERT_EQ(Run("pocketpc:240x320", "'" + package + "' '" + out + "'", &output), 0) << output;
  EXPECT_EQ(output, "");
  const plat::gdi::RgbImage image = Picture(out);
  ASSERT_EQ(image.width, 240);
  ASSERT_EQ(image.height, 320);
  // Everything below the dials is the background (the second dial's polygon fills it with its colour).
  size_t other = 0;
  for (int y = 101; y < 320; ++y)
    for (int x = 0; x < 240; ++x) {
      const uint8_t* p = &image.rgb[3 * (static_cast<size_t>(y) * 240 + x)];
      if (p[0] > 8 || p[1] > 8 || p[2] < 192) ++other;
    }
  EXPECT_EQ(other, 0u);
}

}  // namespace

// With --play the player core plays the file headless and the skin shows its state: the play/pause
// control of the built-in skin shows playing. Options that cannot be run are refused with the usage.
TEST_F(RenderSkinTool, PlaysAFileIntoTheSkinAndRefusesOptionsItCannotRun) {
  const std::string wave = dir_ + "/song.wav";
  ASSERT_TRUE(skinview_test::WriteSilentWave(wave, 500));
  std::string output;
  ASSERT_EQ(Run("pocketpc:240x320", "'" + dir_ + "/stopped.png'", &output), 0) << output;
  ASSERT_EQ(Run("pocketpc:240x320", "'" + dir_ + "/playing.png' --play '" + wave + "'", &output), 0) << output;
  EXPECT_NE(Picture(dir_ + "/stopped.png"), Picture(dir_ + "/playing.png"));

  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"--at 5", "--at and --pause need --play FILE"},
      {"--vis spectrum", "--vis needs --play FILE"},
      {"--play song.wav --at x", "--at takes seconds: x"},
      {"--loud", "unknown option --loud"},
      {"--play /nonexistent/none.wav", "cannot open"},
  };
  const std::string out = dir_ + "/refused.png";
  for (const Case& c : cases) {
    output.clear();
    EXPECT_NE(Run("pocketpc:240x320", "'" + out + "' " + c.arguments, &output), 0) << c.arguments;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out)) << c.arguments;
  }
}

}  // namespace skin_render_skin_tool_test
