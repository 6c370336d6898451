// Pictures made by Debian's tools (scripts/fixtures/images.sh), decoded by the BMP reader and the image
// loaders, against the same pictures as ImageMagick or djpeg decode them.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf.h"
#include "skin/dib.h"
#include "skin/image_loaders.h"
#include "skin_test_support.h"
#include "test_paths.h"

namespace skin_image_fixtures_test {

namespace {

using namespace skin_test;

std::string Fixture(const std::string& name) { return std::string(ORVANTO_FIXTURES) + "/images/" + name; }
std::u16string Fixture16(const std::string& name) { return plat::text::Utf8ToUtf16(Fixture(name)); }

// A reference that cannot be read records a failure and gives an empty picture. EXPECT is used
// because a fatal gtest assertion needs a function returning void.
RgbImage Reference(const std::string& name) {
  std::string error;
  auto png = ReadPng(Fixture16(name), &error);
  EXPECT_TRUE(png) << error;
  return png ? *png : RgbImage{};
}

TEST(ImageFixtures, BmpsOfDebianToolsMatchTheirReference) {
  // Each name stands for a pair: the .bmp to load and the .ref.png holding the expected pixels.
  for (const char* name : {"im_1bit", "im_4bit", "im_8bit", "im_rle8", "im_24bit", "im_32bit", "pbm_8bit",
                           "pbm_core_4bit", "pbm_core_24bit"}) {
    const std::string n = name;
    const std::u16string path = Fixture16(n + ".bmp");
    HBITMAP own = orv::LoadDibFile(path.c_str(), &orv::FileDibSource());
    ASSERT_NE(own, nullptr) << n;
    const RgbImage expected = Reference(n + ".ref.png");
    // No tolerance: BMP pixels are stored without loss, and both loads below and above must keep
    // them exactly.
    EXPECT_EQ(CountDifferentPixels(Pixels(own), expected, 0), 0u) << n;
    DeleteObject(own);
    // The same file again through the general loader. It must give the same pixels as the direct
    // call, so a BMP is not reduced to 5-6-5 on the way.
    HBITMAP loaded = orv::LoadImageFileToBitmap(nullptr, path.c_str(), false);
    ASSERT_NE(loaded, nullptr) << n;
    EXPECT_EQ(CountDifferentPixels(Pixels(loaded), expected, 0), 0u) << n;
    DeleteObject(loaded);
  }
}

TEST(ImageFixtures, PngGifAndJpegThroughTheFileLoader) {
  struct Case {
    const char* file;
    const char* reference;
    // A 5-bit channel drops the low three bits, a difference of up to 7 when they are simply cut
    // off. For the JPEG files, differences between the two decoders must fit into the same 8.
    int tolerance;  // the screen-compatible bitmap is 5-6-5
  } cases[] = {{"palette.png", "palette.png", 8},
               {"grey.png", "grey.png", 8},
               {"interlaced.png", "interlaced.png", 8},
               {"plain.gif", "plain.ref.png", 8},
               {"interlaced.gif", "interlaced.ref.png", 8},
               {"transparent.gif", "transparent.ref.png", 8},
               {"baseline.jpg", "baseline.ref.png", 8},
               {"progressive.jpg", "progressive.ref.png", 8},
               {"grey.jpg", "grey.ref.png", 8}};
  for (const Case& c : cases) {
    HBITMAP b = orv::LoadImageFileToBitmap(nullptr, Fixture16(c.file).c_str(), true);
    ASSERT_NE(b, nullptr) << c.file;
    EXPECT_EQ(CountDifferentPixels(Pixels(b), Reference(c.reference), c.tolerance), 0u) << c.file;
    DeleteObject(b);
  }
}

}  // namespace

}  // namespace skin_image_fixtures_test
