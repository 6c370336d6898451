// orvanto-tool render-test draws the test scene for the device profile's screen into a PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "test_paths.h"

namespace platform_gdi_render_tool_test {

namespace {

namespace fs = std::filesystem;

// Returns the raw wait status from pclose, so 0 means a clean exit and -1 that the pipe could not
// be opened. Both paths sit inside single quotes in a shell command, so neither argument may
// contain one.
int RunRenderTest(const std::string& device, const std::string& out, std::string* errors) {
  const std::string command =
      "ORVANTO_DEVICE='" + device + "' '" ORVANTO_BIN_DIR "/orvanto-tool' render-test '" + out + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  // Reads to end of file before pclose, so the tool never blocks on a full pipe.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) errors->append(buf, n);
  return pclose(pipe);
}

}  // namespace

TEST(GdiRenderTool, DrawsForTheProfileScreenAndRefusesAFolder) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/orvanto-render-test-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string out = dir + "/scene.png";
  std::string errors;
  ASSERT_EQ(RunRenderTest("pocketpc:480x640", out, &errors), 0) << errors;
  std::string error;
  const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 480);
  EXPECT_EQ(image->height, 640);
  // Nothing but the output is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // RunRenderTest appends, so text from the first run would upset the one-line check.
  errors.clear();
  EXPECT_NE(RunRenderTest("pocketpc:240x320", dir, &errors), 0);
  EXPECT_NE(errors.find("is a folder"), std::string::npos) << errors;
  // Empty output would pass here too, as both sides become npos; the search above rules that out.
  EXPECT_EQ(errors.find('\n'), errors.size() - 1);  // one line
  fs::remove_all(dir);
}

}  // namespace platform_gdi_render_tool_test
