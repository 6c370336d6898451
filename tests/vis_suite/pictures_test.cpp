// The visualization library as the player shows it, drawn by orvanto-tool against golden pictures: its
// settings dialogs (render-dialog) at both screen sizes.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace {

std::string Golden(const std::string& name) { return std::string(ORVANTO_FIXTURES "/vis_suite/") + name; }

plat::gdi::RgbImage ReadPicture(const std::string& path) {
  std::string error;
  const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(path), &error);
  EXPECT_TRUE(picture) << error;
  return picture ? *picture : plat::gdi::RgbImage{};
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
