// The Podcasts list with its download progress row and a Web Guide level, drawn by the real browser
// dialog headless (render-browser) from the rows the views build (their tests check those rows).
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi_test_support.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_web_views_picture_test {
namespace {

TEST(WebViewPictures, PodcastsWithProgressAndAWebGuideLevelAsTheGoldenPicturesHoldThem) {
  for (const auto& [device, size] : {std::pair{"pocketpc:240x320", "240x320"}, {"pocketpc:480x640,dpi=192", "480x640"}}) {
    for (const std::string view : {"podcasts", "webguide"}) {
      const std::string golden = "browser-" + view + "-" + size + ".png";
      SCOPED_TRACE(golden);
      TestDir home;
      const std::string out = home / "browser.png";
      const ToolRun run = RunTool(home,
                                  "render-browser '" + out + "' --rows '" ORVANTO_FIXTURES "/gen_suite/rows-" + view +
                                      ".tsv'",
                                  "null", std::string("ORVANTO_DISPLAY=none ORVANTO_DEVICE=") + device + " ");
      ASSERT_EQ(run.status, 0) << run.err;
      std::string error;
      const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
      ASSERT_TRUE(picture) << error;
      gdi_test::ExpectMatchesGolden(*picture, std::string(ORVANTO_FIXTURES "/gen_suite/") + golden, 8);
    }
  }
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_web_views_picture_test
