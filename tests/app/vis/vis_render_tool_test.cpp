// orvanto-tool render-skin --vis: each mode is shown at a time of a playing fixture; an unknown mode is
// refused with the choices. The frame is the one the decoder's samples at that time give, the same on
// every run: golden pictures of the built-in modes, of a classic skin in its VISCOLOR.TXT colours and of a
// drawing plug-in in the large area and full screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/classic_skin_archive.h"
#include "support/program_folder.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace app_vis_vis_render_tool_test {

namespace {

// Two tones, stereo; its decoder stores a block stamped exactly at the sought time.
constexpr char kFixture[] = ORVANTO_FIXTURES "/ogg/stereo.ogg";

TEST(VisRenderTool, ShowsEachModeAndRefusesAnUnknownOne) {
  for (const char* mode : {"off", "oscilloscope", "spectrum", "albumart"}) {
    TestDir home;
    const std::string out = home / "frame.png";
    const ToolRun run = RunTool(home, "render-skin '" + out + "' --play '" ORVANTO_FIXTURES
                                      "/mp3/cbr128.mp3' --at 1 --vis " + mode,
                                "null", "ORVANTO_DISPLAY=none ");
    EXPECT_EQ(run.status, 0) << mode << ": " << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out)) << mode;
  }
  TestDir home;
  const ToolRun bad = RunTool(home, "render-skin '" + (home / "x.png") + "' --play '" ORVANTO_FIXTURES
                                    "/mp3/cbr128.mp3' --vis fireworks");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("--vis takes off, oscilloscope, spectrum, albumart or plugin"), std::string::npos) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(home / "x.png"));
}

class VisRenderGolden : public ::testing::Test {
 protected:
  // Runs the tool of `program` (the build's own when empty) on the device; the picture it wrote.
  plat::gdi::RgbImage Render(const std::string& device, const std::string& arguments, const std::string& program = {}) {
    const std::string out = home_ / "frame.png";
    std::filesystem::remove(out);
    const std::string tool = program.empty() ? std::string(ORVANTO_BIN_DIR) + "/orvanto-tool" : program;
    const std::string command = "ORVANTO_HOME='" + home_.path() + "' ORVANTO_AUDIO=null ORVANTO_DISPLAY=none ORVANTO_DEVICE=" +
                                device + " '" + tool + "' " + arguments + " '" + out + "' --play '" + kFixture +
                                "' --at 0.5 2>'" + (home_ / "err.txt") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(home_ / "err.txt");
    std::string error;
    auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    EXPECT_TRUE(image) << error;
    return image ? *image : plat::gdi::RgbImage{};
  }
  int Tool(const std::string& program, const std::string& arguments) {
    return std::system(("ORVANTO_HOME='" + home_.path() + "' '" + program + "' " + arguments + " >/dev/null").c_str());
  }
  static std::string Golden(const std::string& name) { return ORVANTO_FIXTURES "/app/" + name; }

  TestDir home_;
};

TEST_F(VisRenderGolden, BuiltInModesAtAFixturePosition) {
  TestDir skins;
  const std::string classic = skins / "classic.wsz";
  ASSERT_TRUE(classic_skin_test::WriteClassicArchive(classic, classic_skin_test::WithClassicColours()));
  struct Case {
    const char* device;
    std::string package;  // empty: the built-in skin
    const char* mode;
    const char* golden;
  } cases[] = {
      {"pocketpc:240x320", "", "oscilloscope", "render-vis-oscilloscope-240x320.png"},
      {"pocketpc:480x640", "", "oscilloscope", "render-vis-oscilloscope-480x640.png"},
      {"pocketpc:240x320", "", "spectrum", "render-vis-analyser-240x320.png"},
      {"pocketpc:480x640", "", "spectrum", "render-vis-analyser-480x640.png"},
      // The classic skin's own VISCOLOR.TXT colours the background, dots and analyser.
      {"pocketpc:240x320", classic, "spectrum", "render-vis-classic-analyser-240x320.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string package = c.package.empty() ? "" : "'" + c.package + "' ";
    const plat::gdi::RgbImage image = Render(c.device, "render-skin " + package + "--vis " + c.mode);
    gdi_test::ExpectMatchesGolden(image, Golden(c.golden), 0);
  }
}

TEST_F(VisRenderGolden, DrawingPlugInInTheLargeAreaAndFullScreen) {
  TestDir program;
  ASSERT_TRUE(MakeProgramFolder(program.path(), {"orvanto-tool"}, {ORVANTO_APP_VIS_PLUGINS "/vis_paint.so"}));
  const std::string tool = program / "orvanto-tool";
  ASSERT_EQ(Tool(tool, "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' PluginFile sz:vis_paint.so"), 0);
  struct Case {
    const char* device;
    int fullScreen;
    const char* golden;
  } cases[] = {
      {"pocketpc:240x320", 0, "render-vis-plugin-large-240x320.png"},
      {"pocketpc:480x640", 0, "render-vis-plugin-large-480x640.png"},
      {"pocketpc:240x320", 1, "render-vis-plugin-fullscreen-240x320.png"},
      {"pocketpc:480x640", 1, "render-vis-plugin-fullscreen-480x640.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    ASSERT_EQ(Tool(tool, "settings visFullscreen=" + std::to_string(c.fullScreen)), 0);
    gdi_test::ExpectMatchesGolden(Render(c.device, "render-skin --vis plugin", tool), Golden(c.golden), 0);
  }
}

}  // namespace

}  // namespace app_vis_vis_render_tool_test
