// orvanto-tool render-skin --vis: each mode is shown at a time of a playing fixture; an unknown mode is
// refused with the choices.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_dir.h"
#include "support/tool_run.h"

namespace {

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

}  // namespace
