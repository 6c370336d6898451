// The visualization library as the player shows it, drawn by orvanto-tool against golden pictures: every
// module in the real panel of the harness's player (render-skin --vis plugin --plugin) at both screen
// sizes, the feedback effects after 60 frames from a fresh data folder, the album art from a track with a
// cover and tags, also full screen; and the settings dialogs (render-dialog).
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace vis_suite_pictures_test {

namespace {

std::string Golden(const std::string& name) { return std::string(ORVANTO_FIXTURES "/vis_suite/") + name; }

plat::gdi::RgbImage ReadPicture(const std::string& path) {
  std::string error;
  const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(path), &error);
  EXPECT_TRUE(picture) << error;
  return picture ? *picture : plat::gdi::RgbImage{};
}

// Two tones whose decoder stores a block stamped at the sought time; the album art's track has a cover
// and tags.
constexpr char kTones[] = "'" ORVANTO_FIXTURES "/ogg/stereo.ogg' --at 0.5";
constexpr char kCoverTrack[] = "'" ORVANTO_FIXTURES "/vis_suite/cover_track.mp3' --at 1.5";

struct Frame {
  int index;
  int frames;
  bool fullScreen;
  const char* name;
};

// Draws each frame at the screen size, each in a data folder of its own (the effects' frame count starts
// at 0), and compares it with its golden picture.
void ExpectFrames(const char* size, std::span<const Frame> frames) {
  for (const Frame& f : frames) {
    const std::string golden = std::string("render-") + f.name + "-" + size + ".png";
    SCOPED_TRACE(golden);
    TestDir home;
    const std::string device = std::string("ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:") + size + " ";
    if (f.fullScreen) {
      ASSERT_EQ(RunTool(home, "settings visFullscreen=1", "null", device).status, 0);
    }
    const std::string out = home / "frame.png";
    const ToolRun run = RunTool(home,
                                "render-skin '" + out + "' --play " + (f.index == 0 ? kCoverTrack : kTones) +
                                    " --vis plugin --plugin vis_suite.so," + std::to_string(f.index) + " --frames " +
                                    std::to_string(f.frames),
                                "null", device);
    ASSERT_EQ(run.status, 0) << run.err;
    gdi_test::ExpectMatchesGolden(ReadPicture(out), Golden(golden), 0);
  }
}

constexpr Frame kAlbumArt[] = {{0, 1, false, "albumart"}, {0, 1, true, "albumart-fullscreen"}};
constexpr Frame kEffects[] = {{1, 60, false, "randomization"}, {2, 60, false, "warp"}, {3, 60, false, "xtwirl"},
                              {4, 60, false, "waterfall"},     {5, 60, false, "spiral"}};
constexpr Frame kClassic[] = {{6, 1, false, "oscilloscope"}, {7, 1, false, "analyser"},
                              {8, 8, false, "vu-print"},     {9, 8, false, "oscillozoom"},
                              {10, 8, false, "oscillo-print"}};

TEST(VisSuiteAlbumArtPictures, InThePanelAndFullScreenAt240x320) { ExpectFrames("240x320", kAlbumArt); }
TEST(VisSuiteAlbumArtPictures, InThePanelAndFullScreenAt480x640) { ExpectFrames("480x640", kAlbumArt); }
TEST(VisSuiteFxPictures, AfterSixtyFramesAt240x320) { ExpectFrames("240x320", kEffects); }
TEST(VisSuiteFxPictures, AfterSixtyFramesAt480x640) { ExpectFrames("480x640", kEffects); }
TEST(VisSuiteClassicPictures, AfterAFewFramesAt240x320) { ExpectFrames("240x320", kClassic); }
TEST(VisSuiteClassicPictures, AfterAFewFramesAt480x640) { ExpectFrames("480x640", kClassic); }

// A track without a picture shows the "No Artwork" picture: whole in the tall panel and in the short
// panel of the landscape screen, where the text wraps or shrinks to fit the small square.
TEST(VisSuiteAlbumArtPictures, NoArtworkIsWholeInTallAndShortPanels) {
  for (const char* size : {"240x320", "320x240"}) {
    const std::string golden = std::string("render-noartwork-") + size + ".png";
    SCOPED_TRACE(golden);
    TestDir home;
    const std::string out = home / "frame.png";
    const ToolRun run = RunTool(home, "render-skin '" + out + "' --play " + kTones + " --vis plugin --plugin vis_suite.so,0 --frames 1",
                                "null", std::string("ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:") + size + " ");
    ASSERT_EQ(run.status, 0) << run.err;
    gdi_test::ExpectMatchesGolden(ReadPicture(out), Golden(golden), 0);
  }
}

TEST(VisSuitePictures, RenderSkinRefusesMalformedPluginAndFrameOptions) {
  const struct {
    const char* options;
    const char* error;
  } cases[] = {{"--vis spectrum --plugin vis_suite.so,1", "--plugin needs --vis plugin"},
               {"--vis plugin --plugin vis_suite.so", "--plugin takes FILE,INDEX"},
               {"--vis plugin --plugin ../vis_suite.so,1", "--plugin takes FILE,INDEX"},
               {"--vis plugin --plugin vis_suite.so,-2", "--plugin takes FILE,INDEX"},
               {"--vis plugin --frames 0", "--frames takes a number of ticks"},
               {"--frames 5", "--plugin and --frames need --vis"}};
  for (const auto& c : cases) {
    TestDir home;
    const ToolRun run = RunTool(home, "render-skin '" + (home / "x.png") + "' --play " + kTones + " " + c.options);
    EXPECT_NE(run.status, 0) << c.options;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.options << ": " << run.err;
  }
}

TEST(VisSuitePictures, SettingsDialogs) {
  for (const char* size : {"240x320", "480x640"}) {
    for (const char* name : {"vis-fx", "vis-albumart"}) {
      SCOPED_TRACE(std::string(name) + " " + size);
      TestDir home;
      const std::string out = home / "dialog.png";
      const ToolRun run = RunTool(home, std::string("render-dialog ") + name + " '" + out + "'", "null",
                                  std::string("ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:") + size + " ");
      ASSERT_EQ(run.status, 0) << run.err;
      gdi_test::ExpectMatchesGolden(ReadPicture(out), Golden(std::string(name) + "-" + size + ".png"), 2);
    }
  }
}

}  // namespace

}  // namespace vis_suite_pictures_test
