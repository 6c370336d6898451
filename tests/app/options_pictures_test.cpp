// orvanto-tool render-dialog draws the Options sheet at its tree pages and the library move's progress
// window, headless at both device screens (the large one also at the desktop's scale) with the default
// settings of a fresh data folder; the pictures must match the golden images.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace app_options_pictures_test {

namespace {

TEST(OptionsPictures, TheTreePagesAndTheMoveWindowMatchTheGoldenImagesAtBothScreens) {
  // The small screen, the large one, and the large one at the desktop's doubled scale.
  for (const auto& [device, size] :
       {std::pair{"240x320", "240x320"}, {"480x640", "480x640"}, {"480x640,dpi=192", "480x640-dpi192"}}) {
    for (const char* name : {"options-vis", "options-advanced", "library-move"}) {
      const std::string tag = std::string(name) + "-" + size;
      SCOPED_TRACE(tag);
      TestDir dir;
      const std::string out = dir / (tag + ".png");
      const ToolRun run = RunTool(dir, "render-dialog " + std::string(name) + " '" + out + "'", "null",
                                  "ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:" + std::string(device) + " ");
      ASSERT_EQ(run.status, 0) << run.err;
      std::string error;
      const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
      ASSERT_TRUE(image) << error;
      gdi_test::ExpectMatchesGolden(*image, std::string(ORVANTO_FIXTURES "/app/") + tag + ".png", 8);
    }
  }
}

TEST(OptionsPictures, TheFirstPageDrawsAndAnUnknownNameListsTheNames) {
  TestDir dir;
  EXPECT_EQ(RunTool(dir, "render-dialog options '" + dir / "options.png" + "'").status, 0);
  const ToolRun unknown = RunTool(dir, "render-dialog options-nothing '" + dir / "x.png" + "'");
  EXPECT_NE(unknown.status, 0);
  EXPECT_NE(unknown.err.find("options-advanced"), std::string::npos) << unknown.err;
}

}  // namespace

}  // namespace app_options_pictures_test
