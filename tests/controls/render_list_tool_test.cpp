// orvanto-tool render-list draws the sample list headless; the pictures match the golden images.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace controls_render_list_tool_test {

namespace {

TEST(RenderListTool, DrawsTheGoldenListsAtBothScreenSizes) {
  struct Case {
    const char* device;
    const char* args;
    const char* golden;
  };
  // Each list is drawn at 96 dpi on 240x320 and at 192 dpi on 480x640, so size and scale double
  // together. The golden name also serves as the name of the output file.
  const Case cases[] = {
      {"pocketpc:240x320,dpi=96", "--select 2", "uber-list-240x320.png"},
      {"pocketpc:480x640,dpi=192", "--select 2", "uber-list-480x640.png"},
      {"pocketpc:240x320,dpi=96", "--alphabet --rows 60 --select 8 --offset 200", "uber-list-alphabet-240x320.png"},
      {"pocketpc:480x640,dpi=192", "--alphabet --rows 60 --select 8 --offset 200", "uber-list-alphabet-480x640.png"},
  };
  TestDir dir;
  for (const Case& c : cases) {
    // Names the golden picture in each failure message, since all four cases share the same
    // assertions.
    SCOPED_TRACE(c.golden);
    const std::string out = dir / c.golden;
    const ToolRun run = RunTool(dir, "render-list '" + out + "' " + c.args, "null",
                                std::string("ORVANTO_DISPLAY=none ORVANTO_DEVICE='") + c.device + "' ");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    const auto golden =
        plat::gdi::ReadPng(plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES "/controls/") + c.golden), &error);
    // Stops the test when either picture could not be read, because both are dereferenced next.
    ASSERT_TRUE(image && golden) << error;
    EXPECT_EQ(plat::gdi::CountDifferentPixels(*image, *golden, 0), 0u);
  }
  // The word many is not a count, so the tool must fail with this one message and must do so
  // before it creates the output file.
  const ToolRun bad = RunTool(dir, "render-list '" + (dir / "x.png") + "' --rows many", "null", "ORVANTO_DISPLAY=none ");
  EXPECT_NE(bad.status, 0);
  EXPECT_EQ(bad.err, "orvanto-tool: --rows takes a count from 0 to 100000\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace

}  // namespace controls_render_list_tool_test
