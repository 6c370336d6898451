// orvanto-tool render-image decodes a picture as the loaders do and saves it as a PNG.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace skin_render_image_tool_test {

namespace {

std::string Fixture(const std::string& name) { return std::string(ORVANTO_FIXTURES) + "/images/" + name; }

TEST(RenderImageTool, SavesWhatTheLoadersDecode) {
  TestDir dir;
  // One picture per format. Each pass writes to the same out.png, so from the second on the tool
  // replaces an existing file.
  for (const char* file : {"im_rle8.bmp", "progressive.jpg", "transparent.gif"}) {
    const std::string out = dir / "out.png";
    const ToolRun run = RunTool(dir, "render-image '" + Fixture(file) + "' '" + out + "'");
    ASSERT_EQ(run.status, 0) << file << ": " << run.err;
    std::string error;
    const auto saved = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(saved) << error;
    // The reference shares the name up to the first dot: im_rle8.bmp is compared with
    // im_rle8.ref.png.
    const std::string stem = std::string(file).substr(0, std::string(file).find('.'));
    const auto reference = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(Fixture(stem + ".ref.png")), &error);
    ASSERT_TRUE(reference) << error;
    EXPECT_EQ(plat::gdi::CountDifferentPixels(*saved, *reference, 8), 0u) << file;
  }
}

TEST(RenderImageTool, RefusesWhatItCannotDecodeWithOneLine) {
  TestDir dir;
  // The eight signature bytes are right but no chunk follows, so the file is recognised as a PNG
  // and the message has to say so.
  WriteText(dir / "junk.png", "\x89PNG\r\n\x1a\nnot really");
  WriteText(dir / "keep.png", "kept");
  ToolRun run = RunTool(dir, "render-image '" + (dir / "junk.png") + "' '" + (dir / "keep.png") + "'");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("cannot decode"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("PNG"), std::string::npos) << run.err;
  // A failed decode must leave an existing output file as it was.
  EXPECT_EQ(ReadText(dir / "keep.png"), "kept");
  // Input and output are the same fixture here; a tool that went ahead would overwrite it.
  run = RunTool(dir, "render-image '" + Fixture("plain.gif") + "' '" + Fixture("plain.gif") + "'");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("names the input"), std::string::npos) << run.err;
  run = RunTool(dir, "render-image '" + (dir / "missing.gif") + "' '" + (dir / "x.png") + "'");
  EXPECT_NE(run.status, 0);

  // A BMP whose height is the most negative 32-bit number is refused, not negated.
  std::string bmp = "BM";
  // Appends the number low byte first, as BMP stores it: 118 becomes 76 00 00 00 in hex.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // File size 14 + 40 + 64 = 118, the reserved word, and the pixel offset 54.
  put32(14 + 40 + 64), put32(0), put32(14 + 40);
  // The 40-byte info header: width 4, the extreme height, then one plane and 24 bits packed into
  // one word. A negative height means rows stored top-down, and negating -2147483648 overflows 32
  // bits.
  put32(40), put32(4), put32(0x80000000u), put32(1 | (24u << 16)), put32(0), put32(64), put32(0), put32(0), put32(0),
      put32(0);
  bmp += std::string(64, '\x7f');
  WriteText(dir / "tall.bmp", bmp);
  run = RunTool(dir, "render-image '" + (dir / "tall.bmp") + "' '" + (dir / "tall.png") + "'");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("cannot decode"), std::string::npos) << run.err;
  // The undefined-behaviour sanitizer prints this text, so a build with it also catches an
  // overflow that still ends in a refusal.
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
}

}  // namespace

}  // namespace skin_render_image_tool_test
