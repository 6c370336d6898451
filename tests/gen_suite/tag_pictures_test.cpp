// The Tags dialog, its Artwork page and the lyrics view over a sample item, drawn by orvanto-tool
// render-dialog at both screen sizes, against their golden pictures.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_tag_pictures_test {
namespace {

TEST(TagHelperPictures, TagsArtworkAndLyricsAtBothSizes) {
  TestDir home;
  for (const char* size : {"240x320", "480x640"}) {
    for (const char* name : {"tags", "artwork", "lyrics"}) {
      const std::string picture = std::string(name) + "-" + size + ".png";
      SCOPED_TRACE(picture);
      const std::string out = home / picture;
      const ToolRun run = RunTool(home, "render-dialog " + std::string(name) + " '" + out + "'", "null",
                                  "ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:" + std::string(size) + " ");
      ASSERT_EQ(run.status, 0) << run.err;
      std::string error;
      const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
      ASSERT_TRUE(image) << error;
      gdi_test::ExpectMatchesGolden(*image, std::string(ORVANTO_FIXTURES "/gen_suite/") + picture, 2);
    }
  }
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_tag_pictures_test
