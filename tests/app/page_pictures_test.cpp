// The pictures of the Options sheet's General, Skins, Buttons and Associations pages and of the About
// sheet's pages, drawn by orvanto-tool render-dialog at both screen sizes, against their golden images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace {

const char* const kNames[] = {"options-general", "options-skins",   "options-buttons",  "options-associations",
                              "about",           "about-version",   "about-logos",      "about-copyrights",
                              "options-library", "monitor-folders", "exclude-folders",  "scan-progress"};

void ExpectPictures(const std::string& size) {
  TestDir dir;
  for (const char* name : kNames) {
    const std::string out = dir / (std::string(name) + ".png");
    const std::string command = "ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:" + size + " ORVANTO_HOME='" +
                                dir.path() + "' '" ORVANTO_BIN_DIR "/orvanto-tool' render-dialog " + name + " '" +
                                out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    std::string error;
    const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(image) << error;
    // "about" is the sheet at its first page.
    const std::string golden = std::string(name) == "about" ? "about-version" : name;
    gdi_test::ExpectMatchesGolden(*image, std::string(ORVANTO_FIXTURES "/app/") + golden + "-" + size + ".png", 2);
  }
}

TEST(PagePictures, At240x320) { ExpectPictures("240x320"); }
TEST(PagePictures, At480x640) { ExpectPictures("480x640"); }

}  // namespace
