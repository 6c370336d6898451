// orvanto-tool render-controls: the sheet of every standard control, drawn through the function the
// command calls and compared with its golden images (ORVANTO_UPDATE_GOLDEN=1 rewrites them; then look at
// them), and an output left alone when the command fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "controls_sheet.h"
#include "gdi_test_support.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "test_paths.h"

namespace platform_controls_sheet_test {

namespace {

namespace fs = std::filesystem;
namespace gdi = plat::gdi;

void ExpectGoldenSheet(int width, int height) {
  gdi::RgbImage image;
  std::string error;
  ASSERT_TRUE(tool::sheet::RenderControlsSheet(width, height, &image, &error)) << error;
  // Whole panels of the screen's size, side by side.
  ASSERT_EQ(image.height, height);
  ASSERT_GT(image.width, width);
  EXPECT_EQ(image.width % width, 0);
  gdi_test::ExpectMatchesGolden(image, std::string(ORVANTO_FIXTURES "/controls/sheet-") + std::to_string(width) + "x" +
                                           std::to_string(height) + ".png");
}

TEST(ControlsSheet, MatchesTheGoldenSheetAt240x320) { ExpectGoldenSheet(240, 320); }

TEST(ControlsSheet, MatchesTheGoldenSheetAt480x640) { ExpectGoldenSheet(480, 640); }

int RenderControls(const std::string& args, std::string* errors) {
  const std::string command = "'" ORVANTO_BIN_DIR "/orvanto-tool' render-controls " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) errors->append(buf, n);
  return pclose(pipe);
}

TEST(ControlsSheetCommand, WritesTheSheetAndLeavesTheOutputAsItWasWhenItFails) {
  char tmpl[] = "/tmp/orvanto-controls-sheet-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string out = dir + "/kept.png";
  std::ofstream(out) << "old";
  std::string errors;
  EXPECT_NE(RenderControls("'" + out + "' --size 12x", &errors), 0);
  EXPECT_NE(errors.find("bad size"), std::string::npos) << errors;
  EXPECT_NE(RenderControls("", &errors), 0);
  EXPECT_NE(RenderControls("'" + dir + "'", &errors), 0);
  std::ifstream in(out);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A run that works replaces the file with the sheet (the default size), and leaves nothing beside it.
  errors.clear();
  ASSERT_EQ(RenderControls("'" + out + "'", &errors), 0) << errors;
  std::string error;
  const auto image = gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
  ASSERT_TRUE(image) << error;
  gdi::RgbImage drawn;
  ASSERT_TRUE(tool::sheet::RenderControlsSheet(240, 320, &drawn, &error)) << error;
  EXPECT_EQ(gdi::CountDifferentPixels(*image, drawn, 0), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace

}  // namespace platform_controls_sheet_test
