// The pictures of the Library page, the two folder lists and the scan's progress, drawn by orvanto-tool
// render-dialog at both screen sizes, against their golden images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"

namespace {

void ExpectPictures(const std::string& size) {
  TestDir dir;
  for (const char* name : {"options-library", "monitor-folders", "exclude-folders", "scan-progress"}) {
    const std::string out = dir / (std::string(name) + ".png");
    const std::string command = "ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:" + size + " ORVANTO_HOME='" +
                                dir.path() + "' '" ORVANTO_BIN_DIR "/orvanto-tool' render-dialog " + name + " '" +
                                out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    std::string error;
    const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(image) << error;
    gdi_test::ExpectMatchesGolden(*image, std::string(ORVANTO_FIXTURES "/app/") + name + "-" + size + ".png", 2);
  }
}

TEST(LibraryPictures, At240x320) { ExpectPictures("240x320"); }
TEST(LibraryPictures, At480x640) { ExpectPictures("480x640"); }

}  // namespace
