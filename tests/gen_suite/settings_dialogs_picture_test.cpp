// The media search's, the media filter's and the podcast handler's settings dialogs and the pages of the
// browser's settings sheet (the Reposition page with a drag's mark), drawn by orvanto-tool render-dialog at
// both screen sizes, against their golden pictures.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/gdi_test_support.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_settings_dialogs_picture_test {
namespace {

void ExpectGoldenPictures(std::initializer_list<const char*> names) {
  for (const char* size : {"240x320", "480x640"}) {
    for (const char* name : names) {
      SCOPED_TRACE(std::string(name) + " " + size);
      TestDir home;
      const std::string out = home / "dialog.png";
      const ToolRun run = RunTool(home, std::string("render-dialog ") + name + " '" + out + "'", "null",
                                  std::string("ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:") + size + " ");
      ASSERT_EQ(run.status, 0) << run.err;
      std::string error;
      const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
      ASSERT_TRUE(picture) << error;
      gdi_test::ExpectMatchesGolden(*picture, std::string(ORVANTO_FIXTURES "/gen_suite/") + name + "-" + size + ".png", 2);
    }
  }
}

TEST(SettingsDialogPictures, AsTheGoldenPicturesHoldThem) {
  ExpectGoldenPictures({"media-search", "media-filter", "podcasts"});
}

// A case of its own: each case has two minutes, and these are eight runs of the tool.
TEST(SettingsDialogPictures, TheBrowserSheetsPagesAsTheGoldenPicturesHoldThem) {
  ExpectGoldenPictures({"browser-reposition", "browser-general", "browser-subscriptions", "browser-gestures"});
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_settings_dialogs_picture_test
