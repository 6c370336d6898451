/*
 * Checks that the image decoder turns small PNG, GIF and JPEG fixtures into the right pixels and
 * refuses oversized or damaged input with a reason. A single case table drives most tests: file
 * bytes go through DecodeImage, the BGRA result is flattened onto white, and the RGB is compared
 * with a reference PNG read by the gdi reader. The remaining tests look at alpha directly or alter
 * bytes in memory, so the fixtures on disk are only read.
 */
#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "test_paths.h"

namespace platform_image_decoders_test {

namespace {

using plat::image::DecodeImage;
using plat::image::Format;
using plat::image::Image;
using plat::image::Limits;

std::string Fixture(const std::string& name) { return std::string(ORVANTO_FIXTURES) + "/images/" + name; }

std::vector<uint8_t> Bytes(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The decoded picture over white, as 8-bit RGB.
plat::gdi::RgbImage OverWhite(const Image& image) {
  plat::gdi::RgbImage out;
  out.width = image.width, out.height = image.height;
  // Channel order is reversed from BGRA to RGB. Adding 127 before dividing rounds to nearest: an
  // opaque 200 stays 200, and black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127.
  for (size_t i = 0; i < image.bgra.size(); i += 4) {
    const unsigned a = image.bgra[i + 3];
    for (int c = 2; c >= 0; --c)
      out.rgb.push_back(static_cast<uint8_t>((image.bgra[i + c] * a + 255 * (255 - a) + 127) / 255));
  }
  return out;
}

// A failed read is recorded as a test failure and yields an empty picture, so the caller can still
// run its comparison.
plat::gdi::RgbImage Reference(const std::string& name) {
  std::string error;
  auto png = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(Fixture(name)), &error);
  EXPECT_TRUE(png) << error;
  return png ? *png : plat::gdi::RgbImage{};
}

struct Case {
  const char* file;
  // Null skips the pixel comparison; the alpha of those files is checked in the left-columns test.
  const char* reference;
  Format format;
  bool transparent;
  // Expected depth as reported by the decoder, not the buffer layout, which is four bytes per
  // pixel throughout.
  int bitsPerPixel;
};

const Case kCases[] = {
    {"palette.png", "palette.png", Format::Png, false, 8},
    {"grey.png", "grey.png", Format::Png, false, 8},
    {"grey_alpha.png", nullptr, Format::Png, true, 32},
    {"alpha.png", nullptr, Format::Png, true, 32},
    {"interlaced.png", "interlaced.png", Format::Png, false, 24},
    {"plain.gif", "plain.ref.png", Format::Gif, false, 8},
    {"interlaced.gif", "interlaced.ref.png", Format::Gif, false, 8},
    {"transparent.gif", "transparent.ref.png", Format::Gif, true, 8},
    {"baseline.jpg", "baseline.ref.png", Format::Jpeg, false, 24},
    {"progressive.jpg", "progressive.ref.png", Format::Jpeg, false, 24},
    {"grey.jpg", "grey.ref.png", Format::Jpeg, false, 8},
};

TEST(ImageDecoders, EveryFixtureDecodesAsItsReference) {
  for (const Case& c : kCases) {
    const std::vector<uint8_t> data = Bytes(c.file);
    EXPECT_EQ(plat::image::SniffFormat(data), c.format) << c.file;
    std::string error;
    const auto image = DecodeImage(data, Limits{}, &error);
    ASSERT_TRUE(image) << c.file << ": " << error;
    EXPECT_EQ(image->transparent, c.transparent) << c.file;
    EXPECT_EQ(image->bitsPerPixel, c.bitsPerPixel) << c.file;
    if (c.reference) {
      EXPECT_EQ(CountDifferentPixels(OverWhite(*image), Reference(c.reference), 0), 0u) << c.file;
    }
  }
}

TEST(ImageDecoders, TransparentPartsAreTheLeftColumns) {
  for (const char* file : {"alpha.png", "grey_alpha.png", "transparent.gif"}) {
    const auto image = DecodeImage(Bytes(file), Limits{}, nullptr);
    ASSERT_TRUE(image) << file;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        ASSERT_EQ(image->bgra[(static_cast<size_t>(y) * image->width + x) * 4 + 3], x < 4 ? 0 : 255)
            << file << " " << x;
      }
  }
}

TEST(ImageDecoders, PicturesOverTheLimitsAreRefused) {
  for (const Case& c : kCases) {
    // Each set makes one bound tight and leaves the others loose: width 12, height 6, or 90
    // pixels, each one below a 13 x 7 picture.
    for (Limits limits : {Limits{12, 100, 1000}, Limits{100, 6, 1000}, Limits{100, 100, 13 * 7 - 1}}) {
      // JPEG bounds are scaled up, so the tight values become 48, 24 and 1800.
      if (c.format == Format::Jpeg) limits = {limits.maxWidth * 4, limits.maxHeight * 4, limits.maxPixels * 20};
      std::string error;
      EXPECT_FALSE(DecodeImage(Bytes(c.file), limits, &error)) << c.file;
      EXPECT_NE(error.find("larger"), std::string::npos) << c.file << ": " << error;
    }
  }
}

TEST(ImageDecoders, DamagedOrCutShortDataIsRefusedWithAReason) {
  for (const Case& c : kCases) {
    const std::vector<uint8_t> full = Bytes(c.file);
    for (size_t n = 0; n < full.size(); ++n) {
      std::string error;
      const auto image = DecodeImage(std::span(full.data(), n), Limits{}, &error);
      // Past the halfway point a cut file may still give a picture, but a refusal must carry a
      // reason.
      if (n < full.size() / 2) {
        EXPECT_FALSE(image) << c.file << " cut at " << n;
      }
      if (!image) {
        EXPECT_FALSE(error.empty()) << c.file << " cut at " << n;
      }
    }
    // Scrambled bytes after the signature never crash.
    std::vector<uint8_t> bad = full;
    // An odd constant added to 31 times the byte changes every byte it touches. The outcome is
    // left unchecked, since damaged data may still decode.
    for (size_t i = 16; i < bad.size(); i += 7) bad[i] = static_cast<uint8_t>(bad[i] * 31 + 17);
    DecodeImage(bad, Limits{}, nullptr);
  }
  std::string error;
  EXPECT_FALSE(DecodeImage(std::vector<uint8_t>{'B', 'M', 0, 0}, Limits{}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(ImageDecoders, HugeJpegDimensionsAreRefusedBeforeDecoding) {
  std::vector<uint8_t> data = Bytes("progressive.jpg");
  // FF C2 starts a progressive frame header, with big-endian height at offset 5 and width at
  // offset 7. The loop bound keeps offset 8 inside the data.
  for (size_t i = 0; i + 8 < data.size(); ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xC2) {
      data[i + 5] = data[i + 7] = 0x4E;  // 20000 x 20000
      data[i + 6] = data[i + 8] = 0x20;
      break;
    }
  std::string error;
  EXPECT_FALSE(DecodeImage(data, Limits{}, &error));
  EXPECT_NE(error.find("larger"), std::string::npos) << error;
}

}  // namespace

}  // namespace platform_image_decoders_test
