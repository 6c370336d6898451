// The pictures of the Options sheet's General, Skins, Buttons and Associations pages and of the About
// sheet's pages, drawn by orvanto-tool render-dialog at both screen sizes, against their golden images;
// and the Skins page's preview under a colour adjustment.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace app_page_pictures_test {

namespace {

const char* const kNames[] = {"options-general", "options-skins",   "options-buttons",  "options-associations",
                              "about",           "about-version",   "about-logos",      "about-copyrights",
                              "options-library", "monitor-folders", "exclude-folders",  "scan-progress"};

std::optional<plat::gdi::RgbImage> RenderDialog(const TestDir& dir, const std::string& name, const std::string& size,
                                                std::string* error) {
  const std::string out = dir / (name + ".png");
  const std::string command = "ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:" + size + " ORVANTO_HOME='" +
                              dir.path() + "' '" ORVANTO_BIN_DIR "/orvanto-tool' render-dialog " + name + " '" + out +
                              "' 2>&1";
  if (std::system(command.c_str()) != 0) {
    *error = "render-dialog " + name + " failed";
    return std::nullopt;
  }
  return plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), error);
}

void ExpectPictures(const std::string& size) {
  TestDir dir;
  for (const char* name : kNames) {
    std::string error;
    const auto image = RenderDialog(dir, name, size, &error);
    ASSERT_TRUE(image) << name << ": " << error;
    // "about" is the sheet at its first page.
    const std::string golden = std::string(name) == "about" ? "about-version" : name;
    gdi_test::ExpectMatchesGolden(*image, std::string(ORVANTO_FIXTURES "/app/") + golden + "-" + size + ".png", 2);
  }
}

TEST(PagePictures, At240x320) { ExpectPictures("240x320"); }
TEST(PagePictures, At480x640) { ExpectPictures("480x640"); }

// The preview's pixels (inside its frame) in the 240 x 320 picture of the Skins page.
plat::gdi::RgbImage PreviewOf(const plat::gdi::RgbImage& page) {
  constexpr int kLeft = 10, kTop = 82, kWidth = 128, kHeight = 210;
  plat::gdi::RgbImage part{kWidth, kHeight, {}};
  for (int y = kTop; y < kTop + kHeight; ++y) {
    const auto row = page.rgb.begin() + (static_cast<ptrdiff_t>(y) * page.width + kLeft) * 3;
    part.rgb.insert(part.rgb.end(), row, row + kWidth * 3);
  }
  return part;
}

// The default skin's preview shows the skin, and the hue bar's setting tints it.
TEST(PagePictures, SkinsPreviewShowsTheSkinInTheAdjustedColours) {
  TestDir dir;
  std::string error;
  const auto plain = RenderDialog(dir, "options-skins", "240x320", &error);
  ASSERT_TRUE(plain) << error;
  const plat::gdi::RgbImage white{128, 210, std::vector<uint8_t>(128 * 210 * 3, 0xFF)};
  EXPECT_GT(plat::gdi::CountDifferentPixels(PreviewOf(*plain), white, 8), 128u * 210 / 2) << "the preview is blank";

  const std::string key = "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' ";
  for (const char* value : {"adjustColors dword:1", "adjustColorsHue dword:120"})
    ASSERT_EQ(RunTool(dir, key + value).status, 0) << value;
  const auto tinted = RenderDialog(dir, "options-skins", "240x320", &error);
  ASSERT_TRUE(tinted) << error;
  EXPECT_GT(plat::gdi::CountDifferentPixels(PreviewOf(*tinted), PreviewOf(*plain), 8), 1000u)
      << "the hue left the preview alone";
  gdi_test::ExpectMatchesGolden(*tinted, ORVANTO_FIXTURES "/app/options-skins-hue-240x320.png", 2);
}

}  // namespace

}  // namespace app_page_pictures_test
