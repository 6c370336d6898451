// orvanto-tool render-controls: the sheet of every standard control, compared with its golden images
// (ORVANTO_UPDATE_GOLDEN=1 rewrites them), and an output left alone when the command fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gdi/png.h"
#include "platform/text/utf.h"

namespace {

namespace fs = std::filesystem;

int RenderControls(const std::string& args, std::string* errors) {
  const std::string command = "'" ORVANTO_BIN_DIR "/orvanto-tool' render-controls " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) errors->append(buf, n);
  return pclose(pipe);
}

class ControlsSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanto-controls-sheet-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

}  // namespace

TEST_F(ControlsSheet, MatchesTheGoldenSheetAtBothSizes) {
  for (const char* size : {"240x320", "480x640"}) {
    const std::string out = dir_ + "/sheet-" + size + ".png";
    std::string errors;
    ASSERT_EQ(RenderControls("'" + out + "' --size " + size, &errors), 0) << errors;
    std::string error;
    const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(image) << error;
    const std::string golden = std::string(ORVANTO_FIXTURES "/controls/sheet-") + size + ".png";
    const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
      fs::create_directories(fs::path(golden).parent_path());
      ASSERT_TRUE(plat::gdi::WritePng(plat::text::Utf8ToUtf16(golden), *image, &error)) << error;
      continue;
    }
    const auto expected = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(golden), &error);
    ASSERT_TRUE(expected) << error;
    EXPECT_EQ(plat::gdi::CountDifferentPixels(*image, *expected, 0), 0u) << size;
  }
}

TEST_F(ControlsSheet, AFailedRunLeavesTheOutputAsItWas) {
  const std::string out = dir_ + "/kept.png";
  std::ofstream(out) << "old";
  std::string errors;
  EXPECT_NE(RenderControls("'" + out + "' --size 12x", &errors), 0);
  EXPECT_NE(errors.find("bad size"), std::string::npos) << errors;
  EXPECT_NE(RenderControls("", &errors), 0);
  EXPECT_NE(RenderControls("'" + dir_ + "'", &errors), 0);
  std::ifstream in(out);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}
